/*
 * Parses an environment override as decimal, falling back instead of reporting an error.
 */
#include "agent/controller/LinkPort.h"

#include <cstdlib>

unsigned LinkPort(const char* variable, unsigned fallback) {
    const char* value = std::getenv(variable);
    if (value && *value) {
        char* end = nullptr;
        const unsigned long port = std::strtoul(value, &end, 10);
        // The end check rejects "80x"; an overflowing value becomes ULONG_MAX, which the upper
        // bound rejects.
        if (end && *end == '\0' && port > 0 && port <= 0xFFFF) return static_cast<unsigned>(port);
    }
    return fallback;
}
