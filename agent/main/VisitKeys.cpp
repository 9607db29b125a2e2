#include "agent/main/VisitKeys.h"

#include "agent/core/records/MemberParam.h"

#include <cinttypes>
#include <cstdio>

std::string VisitKeys::Next(const std::string& loginId, long long seconds) {
    if (seconds <= m_llLastVisitSeconds) seconds = m_llLastVisitSeconds + 1;
    m_llLastVisitSeconds = seconds;
    char date[32];
    std::snprintf(date, sizeof date, "%" PRId64, static_cast<std::int64_t>(seconds));
    return loginId + "-" + date;
}

const std::string& VisitKeys::KeptFor(const std::string& phone) const {
    static const std::string kNone;
    if (m_strRetryVisitKey.empty() || PhoneDigits(phone) != m_strRetryPhone) return kNone;
    return m_strRetryVisitKey;
}

void VisitKeys::Keep(const std::string& key, const std::string& phone) {
    m_strRetryVisitKey = key;
    // By its digits: the look-up answered the number dashed, the retry may type it plain.
    m_strRetryPhone = PhoneDigits(phone);
}

void VisitKeys::Forget() {
    m_strRetryVisitKey.clear();
    m_strRetryPhone.clear();
}
