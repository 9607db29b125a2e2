#include "shared/log/Log.h"

#include "platform/system/Files.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace {

constexpr size_t kPrefixMax = 259;
constexpr size_t kHeaderMax = 259;
constexpr size_t kLineMax = 0x80000;     // the whole line, header and CR LF included
constexpr size_t kMessageMax = 0x7FEF4;  // the formatted message, its terminator included

// A retry after a failed reopen at a day change happens at most this often. It is timed by the
// tick, so a wall clock set back meanwhile does not hold the retries off.
constexpr uint32_t kRetryMs = 5000;

bool IsAscii(const char* text) {
    for (; *text != '\0'; ++text) {
        if (static_cast<unsigned char>(*text) >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

CLog* g_pLog = nullptr;
CLog* g_pRawDataLog = nullptr;

CLog::CLog(Layout layout, const os::Clock& clock) : m_layout(layout), m_clock(clock) {}

CLog::~CLog() {
    Close();
}

BOOL CLog::Open(const char* prefix) {
    std::lock_guard lock(m_lock);
    m_reopenFailed = false;
    return OpenLocked(Kind::Main, prefix);
}

BOOL CLog::OpenRawData(const char* prefix) {
    std::lock_guard lock(m_lock);
    m_reopenFailed = false;
    return OpenLocked(Kind::RawData, prefix);
}

BOOL CLog::OpenLocked(Kind kind, const char* prefix) {
    if (prefix != m_prefix.c_str()) {
        m_prefix.assign(prefix ? prefix : "", prefix ? strnlen(prefix, kPrefixMax) : 0);
    }
    CloseLocked();

    const os::LocalTime now = m_clock.Now();
    const char* pattern = kind == Kind::RawData         ? "RawDataLog_%s_%04d%02d%02d.txt"
                          : m_layout == Layout::Updater ? "log/Log_%s_%04d%02d%02d.txt"
                                                        : "Log_%s_%04d%02d%02d.txt";
    char name[kPrefixMax + 64];
    std::snprintf(name, sizeof name, pattern, m_prefix.c_str(), now.year, now.month, now.day);

    // The lines hold phone numbers and whole receipts: a new file is the owner's alone, and no
    // program started meanwhile inherits it.
    m_file = os::OpenForAppend(name, 0600);
    if (m_file != nullptr) {
        m_fileName = name;
    }
    return m_file != nullptr;
}

void CLog::Write(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLine(Kind::Main, format, args);
    va_end(args);
}

void CLog::WriteRawData(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLine(Kind::RawData, format, args);
    va_end(args);
}

void CLog::WriteV(const char* format, va_list args) {
    WriteLine(Kind::Main, format, args);
}

void LogWrite(const char* format, ...) {
    if (CLog* log = g_pLog) {
        va_list args;
        va_start(args, format);
        log->WriteV(format, args);
        va_end(args);
    }
}

void LogWriteUtf8(const char* utf8Format, ...) {
    CLog* log = g_pLog;
    if (log == nullptr || utf8Format == nullptr) {
        return;
    }
    // Code page 949 keeps ASCII as it is, and no byte of a converted Korean character is '%',
    // so the conversions of the format stay those the compiler checked.
    const std::string format = IsAscii(utf8Format) ? std::string(utf8Format) : text::Ansi(utf8Format);
    va_list args;
    va_start(args, utf8Format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    log->WriteV(format.c_str(), args);
#pragma GCC diagnostic pop
    va_end(args);
}

bool LogEnabled() {
    return g_pLog != nullptr;
}

void CLog::WriteLine(Kind kind, const char* format, va_list args) {
    if (format == nullptr) {
        return;
    }
    std::lock_guard lock(m_lock);
    const os::LocalTime now = m_clock.Now();

    if (m_file == nullptr) {
        // A day change whose new file did not open is retried now and then, so one passing
        // failure at midnight does not silence the log for the rest of a long run.
        const uint32_t tick = m_clock.TickMs();
        if (!m_reopenFailed || static_cast<uint32_t>(tick - m_lastRetry) < kRetryMs) {
            return;
        }
        m_lastRetry = tick;
        if (!OpenLocked(kind, m_prefix.c_str())) {
            return;
        }
        m_reopenFailed = false;
        m_day = now.day;
    }

    char header[kHeaderMax + 1];
    int headerLength = std::snprintf(header, sizeof header, "[%04d/%02d/%02d %02d:%02d:%02d] :: ", now.year,
                                     now.month, now.day, now.hour, now.minute, now.second);
    if (std::strlen(format) >= kLineMax - static_cast<size_t>(headerLength)) {
        return;
    }

    if (!m_message) m_message.reset(new char[kMessageMax]);
    char* message = m_message.get();
    int written = std::vsnprintf(message, kMessageMax, format, args);
    size_t messageLength = written < 0 ? 0 : std::min(static_cast<size_t>(written), kMessageMax - 1);

    if (m_day == -1) {
        m_day = now.day;
    }
    if (now.day != m_day) {
        m_day = now.day;
        if (!OpenLocked(kind, m_prefix.c_str())) {
            m_reopenFailed = true;
            m_lastRetry = m_clock.TickMs();
            return;
        }
    }

    std::fwrite(header, 1, headerLength, m_file);
    std::fwrite(message, 1, messageLength, m_file);
    std::fwrite("\r\n", 1, 2, m_file);
    std::fflush(m_file);
}

void CLog::Close() {
    std::lock_guard lock(m_lock);
    m_reopenFailed = false;
    CloseLocked();
}

void CLog::CloseLocked() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_fileName.clear();
}

std::string CLog::FileName() const {
    std::lock_guard lock(m_lock);
    return m_fileName;
}
