#pragma once

// CLog: a daily text log. Each line is
//     "[YYYY/MM/DD hh:mm:ss] :: " message CR LF
// appended to a file of the day, in the current folder (every program makes the install folder
// its current folder before it opens a log):
//     main log       Log_<prefix>_YYYYMMDD.txt
//     raw-data log   RawDataLog_<prefix>_YYYYMMDD.txt
//     updater log    log/Log_<prefix>_YYYYMMDD.txt (the folder is not created)
// A file is created for its owner alone (mode 0600: the lines hold phone numbers and receipts)
// and is never inherited by a program the process starts.
// A new file begins with the first line written on a later day of the month; when that file
// cannot be opened the line is lost and later lines try again, at most every 5 s, so one
// passing failure at midnight does not silence a log for the rest of the run. Every line goes
// to the file in one write of its own before Write returns, so a line is never lost with the
// process, whatever ends it right after. All members are safe from any thread: one lock per log
// is held over a write, the day test and any reopen, so lines never interleave.
//
// Messages are printf-style; text from outside (receipts, server answers) is always passed as a
// "%s" argument, never as the format.

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "platform/system/Clock.h"

using BOOL = int;

class CLog {
public:
    // Where Open puts the main log: the agent's files beside the program, the updater's in "log".
    enum class Layout { Agent, Updater };

    explicit CLog(Layout layout = Layout::Agent, const os::Clock& clock = os::GetSystemClock());
    ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // Remembers the prefix (at most 259 characters), closes an open file and opens today's
    // main-log file for appending, creating it. TRUE when the file is open; FALSE with errno
    // set by the failed open.
    BOOL Open(const char* prefix);
    // The same with the raw-data file name.
    BOOL OpenRawData(const char* prefix);

    // Appends one line to the file opened by Open (Write) or OpenRawData (WriteRawData).
    // Does nothing without an open file or with a null format. A format whose own length
    // reaches the line bound (512 KB less the header) drops the line; a formatted message
    // longer than 524,019 bytes is cut there.
    void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void WriteRawData(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Write with the arguments already gathered, for wrappers of their own.
    void WriteV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    // Closes the file; a later Open opens again.
    void Close();

    // The path of the open file, empty while closed. For log lines and tests.
    std::string FileName() const;

private:
    enum class Kind { Main, RawData };

    BOOL OpenLocked(Kind kind, const char* prefix);
    void WriteLine(Kind kind, const char* format, va_list args);
    void CloseLocked();

    const Layout m_layout;
    const os::Clock& m_clock;
    mutable std::recursive_mutex m_lock;
    std::FILE* m_file = nullptr;
    std::string m_fileName;
    std::string m_prefix;
    int m_day = -1;               // day of the month of the last line, -1 before the first
    bool m_reopenFailed = false;  // a day change could not open the new file: retry later
    uint32_t m_lastRetry = 0;     // tick of the last failed open after a day change
    // The buffer a line is formed in, header and CR LF included (whole receipt prints are
    // logged, so it is large): one per log, made at its first line and used under m_lock, so a
    // short-lived thread that writes a line does not allocate and fault in one of its own.
    std::unique_ptr<char[]> m_line;
};

// The program's two logs, alive for the whole run; either may be null before start-up
// (and in tests of code that logs).
extern CLog* g_pLog;
extern CLog* g_pRawDataLog;

// Writes one line to g_pLog, or nothing while there is none. Safe from any thread.
void LogWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));

// LogWrite for a format written as a UTF-8 literal of the source (the Korean log texts): the
// format is turned into code page 949 before the line is formed, so its arguments, code page
// 949 data already, pass unchanged. Safe from any thread.
void LogWriteUtf8(const char* utf8Format, ...) __attribute__((format(printf, 1, 2)));

// Whether LogWrite writes anywhere; a caller checks it before building an expensive line.
bool LogEnabled();
