/*
 * Translates Windows-style paths into paths below one install root and finds the executable file
 * that a program name stands for. MapPath works on the text alone and takes the root from
 * InstallRoot; the folder functions build on it. ResolveProgram sends a path through MapPath, or
 * tries a bare name in the root and then along PATH, and leaves the search of each folder to
 * FindInFolder.
 */
#include "platform/system/Paths.h"

#include <cstdlib>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

constexpr std::string_view kDefaultRoot = "/opt/mervane";
constexpr std::string_view kInstallFolder = "mervane";  // the folder of "C:\Mervane"

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// Leading slashes of rest are dropped, so it lands below base even when it looks absolute. An
// empty rest returns base with no slash added.
std::string JoinPath(std::string base, std::string_view rest) {
    while (!rest.empty() && rest.front() == '/') {
        rest.remove_prefix(1);
    }
    if (rest.empty()) {
        return base;
    }
    if (base.empty() || base.back() != '/') {
        base += '/';
    }
    base += rest;
    return base;
}

bool IsExecutableFile(const std::string& path) {
    // stat follows links, so a link to a program counts. The regular-file test is needed because
    // folders usually pass X_OK too.
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program `name` inside `folder`: exactly, then without ".exe", then any entry that matches
// it as a module name (other letter case).
std::optional<std::string> FindInFolder(const std::string& folder, std::string_view name) {
    std::string exact = JoinPath(folder, name);
    if (IsExecutableFile(exact)) {
        return exact;
    }
    std::string_view stripped = StripExe(name);
    if (stripped.size() != name.size()) {
        std::string candidate = JoinPath(folder, stripped);
        if (IsExecutableFile(candidate)) {
            return candidate;
        }
    }
    // The two direct tries come first, so folder order decides only between names that differ in
    // case or in an added ".exe".
    DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    while (dirent* entry = readdir(dir)) {
        if (ModuleNameMatches(name, entry->d_name)) {
            std::string candidate = JoinPath(folder, entry->d_name);
            if (IsExecutableFile(candidate)) {
                found = std::move(candidate);
                break;
            }
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

std::string InstallRoot() {
    const char* value = std::getenv("MERVANE_ROOT");
    std::string root = (value != nullptr && *value != '\0') ? value : std::string(kDefaultRoot);
    // Stops at one character, so that a root of "/" stays "/".
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    return root;
}

std::string MapPath(std::string_view path) {
    std::string slashed(path);
    for (char& c : slashed) {
        if (c == '\\') {
            c = '/';
        }
    }
    std::string_view p = slashed;
    // Only the letter and colon count: "C:x.txt" is handled like "C:\x.txt".
    bool hasDrive = p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
    if (!hasDrive) {
        if (!p.empty() && p.front() == '/') {
            return slashed;
        }
        return JoinPath(InstallRoot(), p);
    }
    char drive = AsciiLower(p[0]);
    std::string_view rest = p.substr(2);
    while (!rest.empty() && rest.front() == '/') {
        rest.remove_prefix(1);
    }
    if (drive == 'c') {
        // For "C:\Mervane\server.ini" rest is "Mervane/server.ini", end is 7 and inside is
        // "/server.ini", whose slash JoinPath drops. For "C:\Mervane" alone end is npos, inside is
        // empty and the result is the root itself.
        size_t end = rest.find('/');
        std::string_view first = rest.substr(0, end);
        if (EqualsNoCase(first, kInstallFolder)) {
            std::string_view inside = end == std::string_view::npos ? std::string_view() : rest.substr(end);
            return JoinPath(InstallRoot(), inside);
        }
    }
    // The lower-cased letter becomes a folder, so "D:\a.txt" and "d:\a.txt" both give
    // <root>/d/a.txt.
    return JoinPath(JoinPath(InstallRoot(), std::string(1, drive)), rest);
}

bool ChangeToRoot() { return chdir(InstallRoot().c_str()) == 0; }

std::string WindowsFolder() { return MapPath("C:\\Windows"); }
std::string SystemFolder() { return MapPath("C:\\Windows\\System32"); }
std::string ProgramFilesFolder() { return MapPath("C:\\Program Files"); }

std::string_view StripExe(std::string_view name) {
    constexpr std::string_view kExe = ".exe";
    // Strictly longer, so a name that is just ".exe" stays whole and the result is empty only for
    // an empty name.
    if (name.size() > kExe.size() && EqualsNoCase(name.substr(name.size() - kExe.size()), kExe)) {
        name.remove_suffix(kExe.size());
    }
    return name;
}

bool ModuleNameMatches(std::string_view moduleName, std::string_view fileName) {
    return !moduleName.empty() && EqualsNoCase(StripExe(moduleName), StripExe(fileName));
}

std::optional<std::string> ResolveProgram(std::string_view program) {
    if (program.empty()) {
        return std::nullopt;
    }
    if (program.find_first_of("/\\") != std::string_view::npos) {
        std::string mapped = MapPath(program);
        size_t slash = mapped.rfind('/');
        // For "/tool" the slash is at 0 and the part before it would be empty, so the folder is
        // given as "/".
        std::string folder = slash == 0 ? std::string("/") : mapped.substr(0, slash);
        return FindInFolder(folder, std::string_view(mapped).substr(slash + 1));
    }
    if (auto found = FindInFolder(InstallRoot(), program)) {
        return found;
    }
    const char* searchPath = std::getenv("PATH");
    // The fixed list stands in only when PATH is unset; a PATH set to nothing searches no folder.
    std::string_view dirs = searchPath != nullptr ? searchPath : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        // Moves on before the test below, so that its continue cannot see the same entry again.
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (dir.empty() || dir.front() != '/') {
            continue;  // a relative PATH entry would depend on the current folder
        }
        if (auto found = FindInFolder(std::string(dir), program)) {
            return found;
        }
    }
    return std::nullopt;
}

std::string ModulePath() {
    std::vector<char> buffer(4096);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        return {};
    }
    // readlink writes no terminating NUL, so the returned length bounds the string.
    return std::string(buffer.data(), static_cast<size_t>(length));
}

}  // namespace os
