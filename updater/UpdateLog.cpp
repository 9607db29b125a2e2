/*
 * Formats a log line in code page 949 by measuring it first and then printing it into a string of
 * that size.
 */
#include "updater/UpdateLog.h"

#include "platform/text/Text.h"
#include "shared/log/Log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr size_t kMaxLine = 524288;

bool IsAscii(const char* text) {
    for (; *text != '\0'; ++text)
        if (static_cast<unsigned char>(*text) >= 0x80) return false;
    return true;
}

}  // namespace

void ULog(const char* utf8Format, ...) {
    if (g_pLog == nullptr || utf8Format == nullptr) return;
    // ASCII bytes are the same in both encodings, so only other formats need converting.
    const std::string format = IsAscii(utf8Format) ? std::string(utf8Format) : text::Ansi(utf8Format);
    va_list args;
    va_start(args, utf8Format);
    // vsnprintf uses up its argument list, so measuring takes a copy.
    va_list measure;
    va_copy(measure, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::vsnprintf(nullptr, 0, format.c_str(), measure);
    va_end(measure);
    std::string line;
    if (length > 0) {
        // A 10-character line gets 11 bytes, the last for the terminator that pop_back drops;
        // longer lines are cut at kMaxLine - 1 characters.
        line.resize(std::min(static_cast<size_t>(length), kMaxLine - 1) + 1);
        std::vsnprintf(line.data(), line.size(), format.c_str(), args);
        line.pop_back();
    }
#pragma GCC diagnostic pop
    va_end(args);
    g_pLog->Write("%s", line.c_str());
}

std::string Ansi(const std::wstring& wide) { return text::WideToCp949(wide); }
