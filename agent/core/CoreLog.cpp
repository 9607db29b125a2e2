#include "agent/core/CoreLog.h"

#include <cstdarg>

// FIXME: forward to CLog (g_pLog) once shared/log is on main.
void CoreLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_end(args);
}
