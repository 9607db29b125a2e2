#include "platform/system/Profile.h"

#include "platform/system/AtomicFile.h"
#include "platform/text/Text.h"

#include <mutex>
#include <optional>
#include <vector>

namespace os {
namespace {

// One line of the file as bytes: [begin, contentEnd) is the text, [contentEnd, end) its line end.
struct Line {
    size_t begin;
    size_t contentEnd;
    size_t end;
};

std::vector<Line> SplitLines(std::string_view data) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t newline = data.find_first_of("\r\n", pos);
        if (newline == std::string_view::npos) {
            lines.push_back({pos, data.size(), data.size()});
            break;
        }
        size_t end = newline + 1;
        if (data[newline] == '\r' && end < data.size() && data[end] == '\n') {
            ++end;
        }
        lines.push_back({pos, newline, end});
        pos = end;
    }
    return lines;
}

// Blanks are ASCII; in code page 949 no byte of a two-byte character is a blank, "=", "[", "]"
// or a quote, so the line can be cut into its parts byte by byte.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

std::wstring_view TrimWide(std::wstring_view s) {
    while (!s.empty() && (s.front() == L' ' || s.front() == L'\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == L' ' || s.back() == L'\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// Names are compared as wide text: folding the bytes would also fold the ASCII letters that
// occur as second bytes of Korean characters.
bool NameEquals(std::string_view fileName, std::wstring_view wanted) {
    std::wstring name = text::Cp949ToWide(fileName);
    wanted = TrimWide(wanted);
    if (name.size() != wanted.size()) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        wchar_t a = name[i];
        wchar_t b = wanted[i];
        if (a >= L'A' && a <= L'Z') {
            a = a - L'A' + L'a';
        }
        if (b >= L'A' && b <= L'Z') {
            b = b - L'A' + L'a';
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

struct Parsed {
    enum class Kind { Blank, Section, Entry } kind = Kind::Blank;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // entries only: trimmed, quotes not yet removed
};

Parsed ParseLine(std::string_view line) {
    Parsed parsed;
    std::string_view s = Trim(line);
    if (s.empty()) {
        return parsed;
    }
    if (s.front() == '[') {
        size_t close = s.find(']');
        parsed.kind = Parsed::Kind::Section;
        parsed.name = Trim(s.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return parsed;
    }
    parsed.kind = Parsed::Kind::Entry;
    size_t equals = s.find('=');
    parsed.name = Trim(s.substr(0, equals));
    if (equals != std::string_view::npos) {
        parsed.value = Trim(s.substr(equals + 1));
    }
    return parsed;
}

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Where a key sits in the file: the line of the key, or where a new key of the section goes.
struct Location {
    std::optional<size_t> sectionLine;    // the first section of that name
    std::optional<size_t> keyLine;        // the first matching key inside it
    std::optional<size_t> lastEntryLine;  // the section's last non-blank line
};

Location Find(std::string_view data, const std::vector<Line>& lines, std::wstring_view section, std::wstring_view key) {
    Location where;
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        Parsed parsed = ParseLine(data.substr(lines[i].begin, lines[i].contentEnd - lines[i].begin));
        if (parsed.kind == Parsed::Kind::Section) {
            if (inSection) {
                break;  // the key goes into the first section of the name
            }
            inSection = NameEquals(parsed.name, section);
            if (inSection) {
                where.sectionLine = i;
                where.lastEntryLine = i;
            }
            continue;
        }
        if (!inSection || parsed.kind == Parsed::Kind::Blank) {
            continue;
        }
        where.lastEntryLine = i;
        if (!where.keyLine && NameEquals(parsed.name, key)) {
            where.keyLine = i;
        }
    }
    return where;
}

std::mutex& WriteLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

size_t GetProfileString(const std::string& path, std::wstring_view section, std::wstring_view key,
                        std::wstring_view defaultValue, std::wstring& out, size_t bufferChars) {
    out.clear();
    if (bufferChars == 0) {
        return 0;
    }
    std::wstring value(defaultValue);
    std::string data;
    if (ReadWholeFile(path, data) == ReadStatus::Ok) {
        std::vector<Line> lines = SplitLines(data);
        Location where = Find(data, lines, section, key);
        if (where.keyLine) {
            const Line& line = lines[*where.keyLine];
            Parsed parsed = ParseLine(std::string_view(data).substr(line.begin, line.contentEnd - line.begin));
            value = text::Cp949ToWide(Unquote(parsed.value));
        }
    }
    if (value.size() > bufferChars - 1) {
        value.resize(bufferChars - 1);
    }
    out = std::move(value);
    return out.size();
}

bool WriteProfileString(const std::string& path, std::wstring_view section, std::wstring_view key,
                        std::wstring_view value) {
    std::lock_guard guard(WriteLock());
    std::string data;
    if (ReadWholeFile(path, data) == ReadStatus::Failed) {
        return false;
    }
    std::vector<Line> lines = SplitLines(data);
    Location where = Find(data, lines, section, key);
    const std::string newEntry = text::WideToCp949(TrimWide(key)) + "=" + text::WideToCp949(value) + "\r\n";

    std::string updated;
    updated.reserve(data.size() + newEntry.size() + section.size() + 8);
    if (where.keyLine) {
        // Keep the key's spelling as the file has it.
        const Line& line = lines[*where.keyLine];
        Parsed parsed = ParseLine(std::string_view(data).substr(line.begin, line.contentEnd - line.begin));
        updated.append(data, 0, line.begin);
        updated.append(parsed.name);
        updated.append("=");
        updated.append(text::WideToCp949(value));
        updated.append("\r\n");
        updated.append(data, line.end, std::string::npos);
    } else if (where.sectionLine) {
        const Line& after = lines[*where.lastEntryLine];
        updated.append(data, 0, after.end);
        if (after.end == after.contentEnd) {
            updated.append("\r\n");  // the section's last line was the file's unterminated last line
        }
        updated.append(newEntry);
        updated.append(data, after.end, std::string::npos);
    } else {
        updated = data;
        if (!updated.empty() && updated.back() != '\n' && updated.back() != '\r') {
            updated.append("\r\n");
        }
        updated.append("[" + text::WideToCp949(TrimWide(section)) + "]\r\n");
        updated.append(newEntry);
    }
    return WriteFileAtomically(path, updated);
}

}  // namespace os
