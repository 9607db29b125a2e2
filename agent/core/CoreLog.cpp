/*
 * Formats a printf-style line into a string of exactly the needed size and passes it to the global
 * log.
 */
#include "agent/core/CoreLog.h"

#include "shared/log/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void CoreLog(const char* format, ...) {
    CLog* log = g_pLog;
    if (log == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    // Measuring uses up an argument list, so it runs on a copy and args stays fresh for the second
    // pass.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length >= 0) {
        std::string line(static_cast<std::size_t>(length), '\0');
        std::vsnprintf(line.data(), line.size() + 1, format, args);
        log->Write("%s", line.c_str());
    }
    va_end(args);
}

bool CoreLogEnabled() {
    return g_pLog != nullptr;
}
