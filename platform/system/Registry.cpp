/*
 * Turns a key path into a chain of lower-case folders and keeps the key's values as escaped,
 * tab-separated lines in one file inside the last folder. Open and Create resolve the path to that
 * folder, and the key object holds nothing else, so each query reads and parses the file afresh.
 * The setters encode their value and meet in SetRaw, which locks the key, reads the file, rebuilds
 * it with one value changed and replaces it. Queries take no lock and rely on that replacement
 * being atomic.
 */
#include "platform/system/Registry.h"

#include "platform/system/AtomicFile.h"
#include "platform/system/Paths.h"
#include "platform/text/Text.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

constexpr const char* kValuesFile = ".values";
constexpr const char* kLockFile = ".lock";
constexpr std::chrono::milliseconds kLockWait{2000};
constexpr std::chrono::milliseconds kLockRetry{2};

// Folding single bytes works on UTF-8 because every byte of a multi-byte character is 0x80 or
// above and never falls in A to Z. Non-ASCII letters keep their case and so stay distinct.
std::string FoldAscii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

// The folders of a key path, one per name; nullopt for a path that is not a key path.
std::optional<std::vector<std::string>> SplitKeyPath(std::wstring_view path) {
    std::vector<std::string> parts;
    while (!path.empty() && path.front() == L'\\') {
        path.remove_prefix(1);
    }
    while (!path.empty() && path.back() == L'\\') {
        path.remove_suffix(1);
    }
    if (path.empty()) {
        return std::nullopt;
    }
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L'\\', start);
        std::wstring_view name = path.substr(start, end == std::wstring_view::npos ? end : end - start);
        std::string folder = FoldAscii(text::WideToUtf8(name));
        // Each name becomes a folder name as it is, so one that would climb out of the root, add a
        // level or collide with the key's own two files is refused. The test follows the folding,
        // so .VALUES is refused too.
        if (folder.empty() || folder == "." || folder == ".." || folder == kValuesFile || folder == kLockFile ||
            folder.find('/') != std::string::npos || folder.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        parts.push_back(std::move(folder));
        if (end == std::wstring_view::npos) {
            break;
        }
        start = end + 1;
    }
    return parts;
}

std::string RootFolder(RootKey root) {
    return InstallRoot() + (root == RootKey::LocalMachine ? "/registry/hklm" : "/registry/hkcu");
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir reports EEXIST for a plain file of that name as well, so true does not prove that a folder
// is there.
bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

std::string Escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Scans left to right so that an escaped backslash is used up before the character after it: the
// stored \\t gives a backslash and a t, not a tab. A lone backslash at the end is kept.
std::string Unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char next = s[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

struct Entry {
    std::string type;   // "dword", "sz", or a type a later version wrote (kept as it is)
    std::string name;   // UTF-8, unescaped
    std::string value;  // escaped, as stored
};

std::vector<Entry> ParseValues(std::string_view data) {
    std::vector<Entry> entries;
    while (!data.empty()) {
        size_t newline = data.find('\n');
        std::string_view line = data.substr(0, newline);
        data = newline == std::string_view::npos ? std::string_view() : data.substr(newline + 1);
        size_t tab1 = line.find('\t');
        size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) {
            continue;  // not a value line
        }
        // The name is unescaped for comparing, but the value stays as stored, so that SetRaw can
        // write it back without escaping it a second time.
        entries.push_back({std::string(line.substr(0, tab1)), Unescape(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                           std::string(line.substr(tab2 + 1))});
    }
    return entries;
}

const char* TypeName(bool dword) { return dword ? "dword" : "sz"; }

// Holds the key's lock file exclusively for one read-modify-write. Another writer holds it only
// for the moment of its own write, so the wait is short; it is bounded all the same, so that a
// stopped or hung writer costs a failed write and never the caller's thread.
class KeyLock {
public:
    // The lock sits on a file of its own because each write replaces the values file, and a lock
    // on that would stay with the replaced one. Each object opens its own descriptor, so flock
    // also keeps threads of one process apart.
    explicit KeyLock(const std::string& folder) {
        std::string path = folder + "/" + kLockFile;
        // With O_CLOEXEC a program started meanwhile does not inherit the descriptor, which would
        // keep the lock held after the close here.
        m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + kLockWait;
        while (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
                close(m_fd);
                m_fd = -1;
                return;
            }
            std::this_thread::sleep_for(kLockRetry);
        }
    }
    ~KeyLock() {
        if (m_fd >= 0) {
            close(m_fd);  // releases the lock
        }
    }
    KeyLock(const KeyLock&) = delete;
    KeyLock& operator=(const KeyLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace

std::optional<RegistryKey> RegistryKey::Open(RootKey root, std::wstring_view path) {
    auto parts = SplitKeyPath(path);
    if (!parts) {
        return std::nullopt;
    }
    std::string folder = RootFolder(root);
    for (const std::string& part : *parts) {
        folder += "/" + part;
    }
    if (!IsFolder(folder)) {
        return std::nullopt;
    }
    return RegistryKey(std::move(folder));
}

std::optional<RegistryKey> RegistryKey::Create(RootKey root, std::wstring_view path) {
    auto parts = SplitKeyPath(path);
    if (!parts) {
        return std::nullopt;
    }
    // mkdir makes one level at a time, so the folders above the key are made first, from the top
    // down. The install root itself must already exist.
    std::string folder = InstallRoot() + "/registry";
    if (!MakeFolder(folder)) {
        return std::nullopt;
    }
    folder = RootFolder(root);
    if (!MakeFolder(folder)) {
        return std::nullopt;
    }
    for (const std::string& part : *parts) {
        folder += "/" + part;
        if (!MakeFolder(folder)) {
            return std::nullopt;
        }
    }
    // Catches a plain file in place of the last folder, which MakeFolder lets through.
    if (!IsFolder(folder)) {
        return std::nullopt;
    }
    return RegistryKey(std::move(folder));
}

std::optional<std::string> RegistryKey::QueryRaw(std::wstring_view name, Type type) const {
    std::string data;
    if (ReadWholeFile(m_folder + "/" + kValuesFile, data) != ReadStatus::Ok) {
        return std::nullopt;
    }
    std::string wanted = FoldAscii(text::WideToUtf8(name));
    for (Entry& entry : ParseValues(data)) {
        if (FoldAscii(entry.name) == wanted) {
            // The first entry of the name decides: with another type the value counts as missing,
            // and the search does not go on.
            if (entry.type != TypeName(type == Type::Dword)) {
                return std::nullopt;
            }
            return Unescape(entry.value);
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> RegistryKey::QueryDword(std::wstring_view name) const {
    std::optional<std::string> raw = QueryRaw(name, Type::Dword);
    if (!raw) {
        return std::nullopt;
    }
    uint32_t value = 0;
    // The whole text must be a decimal number that fits 32 bits: 12x, -1, 4294967296 and an empty
    // value all give nullopt.
    auto [end, error] = std::from_chars(raw->data(), raw->data() + raw->size(), value);
    if (error != std::errc() || end != raw->data() + raw->size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<int32_t> RegistryKey::QuerySignedDword(std::wstring_view name) const {
    std::optional<uint32_t> value = QueryDword(name);
    if (!value) {
        return std::nullopt;
    }
    // Takes the same 32 bits as two's complement, so a stored 4294967196 reads as -100.
    return static_cast<int32_t>(*value);
}

std::optional<std::wstring> RegistryKey::QueryString(std::wstring_view name) const {
    std::optional<std::string> raw = QueryRaw(name, Type::String);
    if (!raw) {
        return std::nullopt;
    }
    return text::Utf8ToWide(*raw);
}

bool RegistryKey::SetDword(std::wstring_view name, uint32_t value) {
    // Decimal digits contain nothing to escape, so the text can go to SetRaw directly.
    return SetRaw(name, Type::Dword, std::to_string(value));
}

bool RegistryKey::SetString(std::wstring_view name, std::wstring_view value) {
    return SetRaw(name, Type::String, Escape(text::WideToUtf8(value)));
}

bool RegistryKey::SetRaw(std::wstring_view name, Type type, const std::string& encoded) {
    // Taken before the read and held until the function returns, so no other writer's change can
    // fall between the read and the replacement.
    KeyLock lock(m_folder);
    if (!lock.Held()) {
        return false;
    }
    const std::string path = m_folder + "/" + kValuesFile;
    std::string data;
    // Only a failed read stops here; going on with empty data would drop the key's other values. A
    // file that does not exist yet counts as having no entries.
    if (ReadWholeFile(path, data) == ReadStatus::Failed) {
        return false;
    }
    std::string utf8Name = text::WideToUtf8(name);
    std::string wanted = FoldAscii(utf8Name);
    std::string updated;
    bool replaced = false;
    // Escapes the name but not the value, which must arrive already escaped.
    auto append = [&updated](std::string_view type, std::string_view name, std::string_view value) {
        updated.append(type).append("\t").append(Escape(name)).append("\t").append(value).append("\n");
    };
    for (const Entry& entry : ParseValues(data)) {
        // The new value takes the place of the first match, with the caller's spelling and type;
        // further entries of the same name are dropped.
        if (FoldAscii(entry.name) == wanted) {
            if (!replaced) {
                append(TypeName(type == Type::Dword), utf8Name, encoded);
                replaced = true;
            }
            continue;
        }
        append(entry.type, entry.name, entry.value);
    }
    if (!replaced) {
        append(TypeName(type == Type::Dword), utf8Name, encoded);
    }
    return WriteFileAtomically(path, updated, 0644);
}

}  // namespace os
