/*
 * Makes every key's second later than the last one handed out, even when the clock stalls or steps
 * back.
 */
#include "agent/main/VisitKeys.h"

#include <cinttypes>
#include <cstdio>

std::string VisitKeys::Next(const std::string& loginId, long long seconds) {
    if (seconds <= m_llLastVisitSeconds) seconds = m_llLastVisitSeconds + 1;
    m_llLastVisitSeconds = seconds;
    char date[32];
    std::snprintf(date, sizeof date, "%" PRId64, static_cast<std::int64_t>(seconds));
    return loginId + "-" + date;
}
