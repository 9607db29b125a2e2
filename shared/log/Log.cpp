#include "shared/log/Log.h"

#include "platform/system/Files.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include <sys/types.h>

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

char* PutDigits(char* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) {
        out[i] = static_cast<char>('0' + value % 10);
    }
    return out + width;
}

// Writes "[YYYY/MM/DD hh:mm:ss] :: " into out (kHeaderMax + 1 bytes) and returns its length.
// A clock's time always has fields of these widths; anything else goes through snprintf, which
// gives the same bytes for all of them.
size_t FormatHeader(const os::LocalTime& t, char* out) {
    const auto within = [](int value, int bound) { return value >= 0 && value < bound; };
    if (!within(t.year, 10000) || !within(t.month, 100) || !within(t.day, 100) || !within(t.hour, 100) ||
        !within(t.minute, 100) || !within(t.second, 100)) {
        const int length = std::snprintf(out, kHeaderMax + 1, "[%04d/%02d/%02d %02d:%02d:%02d] :: ", t.year, t.month,
                                         t.day, t.hour, t.minute, t.second);
        return std::min(static_cast<size_t>(std::max(length, 0)), kHeaderMax);
    }
    char* p = out;
    *p++ = '[';
    p = PutDigits(p, t.year, 4);
    *p++ = '/';
    p = PutDigits(p, t.month, 2);
    *p++ = '/';
    p = PutDigits(p, t.day, 2);
    *p++ = ' ';
    p = PutDigits(p, t.hour, 2);
    *p++ = ':';
    p = PutDigits(p, t.minute, 2);
    *p++ = ':';
    p = PutDigits(p, t.second, 2);
    std::memcpy(p, "] :: ", 5);
    return static_cast<size_t>(p + 5 - out);
}

// Writes magnitude in decimal, a '-' before it when negative, so that it ends at end (21 bytes
// at most), and returns where it begins.
char* DecimalInto(unsigned long long magnitude, bool negative, char* end) {
    char* p = end;
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) *--p = '-';
    return p;
}

// A conversion of an integer without flags, width or precision: "%d", "%i", "%u", each also
// with "l", "ll" or "z" before it.
struct IntegerSpec {
    enum class Size { Int, Long, LongLong, SizeT } size = Size::Int;
    bool isSigned = false;
    std::size_t length = 0;  // of the conversion after '%'; 0: not such a conversion
};

IntegerSpec ReadIntegerSpec(const char* spec) {
    IntegerSpec integer;
    const char* p = spec;
    if (*p == 'l') {
        ++p;
        integer.size = IntegerSpec::Size::Long;
        if (*p == 'l') {
            ++p;
            integer.size = IntegerSpec::Size::LongLong;
        }
    } else if (*p == 'z') {
        ++p;
        integer.size = IntegerSpec::Size::SizeT;
    }
    integer.isSigned = *p == 'd' || *p == 'i';
    if (integer.isSigned || *p == 'u') integer.length = static_cast<std::size_t>(p + 1 - spec);
    return integer;
}

// Formats a message whose format holds nothing but text, "%%", "%s", "%.*s" and plain integer
// conversions (most of the system's lines: names of functions, texts passed whole, counts) by
// copying, which is what vsnprintf would write, without its set-up for every line. Returns
// false, with args partly read, for any other conversion and for a null text, which vsnprintf
// then formats from a fresh copy of the arguments. On true, *length is the message's length,
// cut at capacity - 1 bytes as vsnprintf cuts.
bool FormatPlain(const char* format, va_list args, char* out, size_t capacity, size_t* length) {
    size_t used = 0;
    const size_t room = capacity - 1;
    const auto put = [&](const char* text, size_t size) {
        const size_t taken = std::min(size, room - used);
        std::memcpy(out + used, text, taken);
        used += taken;
    };
    for (const char* p = format;;) {
        const char* percent = std::strchr(p, '%');
        if (percent == nullptr) {
            put(p, std::strlen(p));
            break;
        }
        put(p, static_cast<size_t>(percent - p));
        if (percent[1] == '%') {
            put("%", 1);
            p = percent + 2;
        } else if (percent[1] == 's') {
            const char* text = va_arg(args, const char*);
            if (text == nullptr) return false;
            put(text, std::strlen(text));
            p = percent + 2;
        } else if (percent[1] == '.' && percent[2] == '*' && percent[3] == 's') {
            const int precision = va_arg(args, int);
            const char* text = va_arg(args, const char*);
            if (text == nullptr) return false;
            // A negative precision counts as none.
            put(text, precision < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(precision)));
            p = percent + 4;
        } else {
            const IntegerSpec integer = ReadIntegerSpec(percent + 1);
            if (integer.length == 0) return false;
            using Size = IntegerSpec::Size;
            char digits[24];
            char* const end = digits + sizeof digits;
            const char* begin;
            if (integer.isSigned) {
                long long value;
                switch (integer.size) {
                case Size::Int: value = va_arg(args, int); break;
                case Size::Long: value = va_arg(args, long); break;
                case Size::LongLong: value = va_arg(args, long long); break;
                default: value = va_arg(args, ssize_t); break;
                }
                // The magnitude in unsigned arithmetic, so that the most negative value has one.
                const auto bits = static_cast<unsigned long long>(value);
                begin = DecimalInto(value < 0 ? 0ull - bits : bits, value < 0, end);
            } else {
                unsigned long long value;
                switch (integer.size) {
                case Size::Int: value = va_arg(args, unsigned); break;
                case Size::Long: value = va_arg(args, unsigned long); break;
                case Size::LongLong: value = va_arg(args, unsigned long long); break;
                default: value = va_arg(args, size_t); break;
                }
                begin = DecimalInto(value, false, end);
            }
            put(begin, static_cast<size_t>(end - begin));
            p = percent + 1 + integer.length;
        }
    }
    out[used] = '\0';
    *length = used;
    return true;
}

size_t FormatMessage(const char* format, va_list args, char* out, size_t capacity) {
    va_list plain;
    va_copy(plain, args);
    size_t length = 0;
    const bool copied = FormatPlain(format, plain, out, capacity, &length);
    va_end(plain);
    if (copied) return length;
    const int written = std::vsnprintf(out, capacity, format, args);
    return written < 0 ? 0 : std::min(static_cast<size_t>(written), capacity - 1);
}

// The code page 949 form of the UTF-8 formats of LogWriteUtf8, made once for each: the program's
// Korean log texts are a few hundred literals, so past that bound a format is converted afresh
// each time instead of kept. Entries are never removed, so a reference stays valid without the
// lock. Safe from any thread.
class Cp949Formats {
public:
    const std::string* Find(std::string_view utf8) {
        std::lock_guard lock(m_lock);
        if (auto found = m_formats.find(utf8); found != m_formats.end()) return &found->second;
        if (m_formats.size() >= kMaxFormats) return nullptr;
        return &m_formats.emplace(std::string(utf8), text::Ansi(utf8)).first->second;
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    static constexpr size_t kMaxFormats = 1024;
    std::mutex m_lock;
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> m_formats;
};

}  // namespace

CLog* g_pLog = nullptr;
CLog* g_pRawDataLog = nullptr;

CLog::CLog(Layout layout, const os::Clock& clock) : m_layout(layout), m_clock(clock) {}

CLog::~CLog() { Close(); }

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
        // Unbuffered, so that each line goes to the file in a single write of its own: a line
        // longer than a stream buffer is never split into pieces that another writer of the
        // file could come between, and nothing waits in memory for a crash to lose.
        std::setvbuf(m_file, nullptr, _IONBF, 0);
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

void CLog::WriteV(const char* format, va_list args) { WriteLine(Kind::Main, format, args); }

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
    static Cp949Formats formats;
    const char* format = utf8Format;
    std::string converted;
    if (!IsAscii(utf8Format)) {
        if (const std::string* known = formats.Find(utf8Format)) {
            format = known->c_str();
        } else {
            converted = text::Ansi(utf8Format);
            format = converted.c_str();
        }
    }
    va_list args;
    va_start(args, utf8Format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    log->WriteV(format, args);
#pragma GCC diagnostic pop
    va_end(args);
}

bool LogEnabled() { return g_pLog != nullptr; }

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

    // The line is formed whole in one buffer and written with one call, so that it reaches the
    // file in one piece, whatever its length:
    //     [ header (<= kHeaderMax) | message (< kMessageMax) | CR LF ]
    if (!m_line) m_line.reset(new char[kHeaderMax + 1 + kMessageMax + 2]);
    char* const line = m_line.get();
    const size_t headerLength = FormatHeader(now, line);
    if (std::strlen(format) >= kLineMax - headerLength) {
        return;
    }
    const size_t messageLength = FormatMessage(format, args, line + headerLength, kMessageMax);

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

    char* const end = line + headerLength + messageLength;
    end[0] = '\r';
    end[1] = '\n';
    // The stream is unbuffered: this is one write of the whole line, done before it returns,
    // made by the system's write itself (the stream's layer adds nothing to an unbuffered one).
    os::WriteUnbuffered(m_file, line, static_cast<size_t>(end + 2 - line));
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
