/*
 * Decides where a received file may land and then puts it there. ConfineTarget tests the path in
 * two forms, as written and with its links resolved, against the same allowed folders before it
 * derives the temporary path. ReplaceTarget later moves that temporary file over the target.
 */
#include "updater/TargetPath.h"

#include "platform/system/AtomicFile.h"
#include "platform/system/Paths.h"
#include "platform/text/Text.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Compares whole parts between either kind of slash, so "a/../b" and "a\.." match while "a..b"
// does not.
bool HasDotDot(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

// The path with its links resolved as far as it exists; lexical beyond that.
fs::path Resolved(const std::string& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::path(path), error);
    return error ? fs::path(path).lexically_normal() : resolved;
}

// Works on the text of the paths alone: "/r/bin/a" below "/r" gives "bin/a" and passes, "/etc/a"
// gives "../etc/a" and fails, and the folder itself gives "." and fails.
bool IsStrictlyInside(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

std::vector<fs::path> AllowedFolders() {
    return {Resolved(os::InstallRoot()), Resolved(os::SystemFolder()), Resolved(os::WindowsFolder()),
            Resolved(os::ProgramFilesFolder())};
}

bool InsideAny(const fs::path& path) {
    for (const fs::path& folder : AllowedFolders())
        if (IsStrictlyInside(path, folder)) return true;
    return false;
}

}  // namespace

bool IsInsideAllowedFolders(const std::string& mappedPath) {
    // The ".." test has to come before lexically_normal, which would fold such parts away unseen.
    if (HasDotDot(mappedPath) || mappedPath.empty() || mappedPath.front() != '/') return false;
    return InsideAny(fs::path(mappedPath).lexically_normal()) && InsideAny(Resolved(mappedPath));
}

std::optional<UpdateTarget> ConfineTarget(const std::wstring& resolvedPath, std::string& why) {
    const std::string windowsPath = text::WideToCp949(resolvedPath);
    if (windowsPath.empty()) {
        why = "empty path";
        return std::nullopt;
    }
    if (HasDotDot(windowsPath)) {
        why = "the path climbs with \"..\"";
        return std::nullopt;
    }
    const std::string mapped = os::MapPath(windowsPath);
    // The empty test comes first because front() and back() need at least one character.
    if (mapped.empty() || mapped.front() != '/' || mapped.back() == '/') {
        why = "not a file path";
        return std::nullopt;
    }
    if (!InsideAny(fs::path(mapped).lexically_normal())) {
        why = "outside the install folder and the system folders";
        return std::nullopt;
    }
    // The written form has passed by now, so a failure here comes from resolving links.
    if (!InsideAny(Resolved(mapped))) {
        why = "a link leads out of the install folder and the system folders";
        return std::nullopt;
    }

    UpdateTarget target;
    target.path = fs::path(mapped).lexically_normal().string();
    const fs::path root = fs::path(os::InstallRoot()).lexically_normal();
    const fs::path relative = fs::path(target.path).lexically_relative(root);
    // With root /r, /r/bin/a.dll is received as /r/temp/bin/a.dll, while /s/a.dll outside the root
    // gets /s/.a.dll.update.
    if (!relative.empty() && *relative.begin() != "..") {
        target.temp = (root / "temp" / relative).string();
        // The temp folder may itself be a link, so the derived path is resolved and tested too.
        if (!IsStrictlyInside(Resolved(target.temp), Resolved(root.string()))) {
            why = "the temporary folder leads out of the install folder";
            return std::nullopt;
        }
    } else {
        const fs::path path(target.path);
        target.temp = (path.parent_path() / ("." + path.filename().string() + ".update")).string();
    }
    return target;
}

bool ReplaceTarget(const std::string& temp, const std::string& target) {
    if (os::MoveFileDurably(temp, target)) return true;
    // Only a move across file systems is worth a copy; any other failure returns with errno
    // untouched.
    if (errno != EXDEV) return false;
    // Different file systems: copy beside the target first, so the replacement stays one step.
    const fs::path path(target);
    const std::string sibling = (path.parent_path() / ("." + path.filename().string() + ".update")).string();
    std::error_code error;
    // Overwriting lets a sibling left by an interrupted run be reused.
    fs::copy_file(temp, sibling, fs::copy_options::overwrite_existing, error);
    if (error) {
        errno = error.value();
    } else if (os::MoveFileDurably(sibling, target)) {
        // The target is already replaced, so a failed removal does not change the result.
        fs::remove(temp, error);
        return true;
    }
    // Removing the sibling can change errno, so the cause is kept and put back for the caller.
    const int cause = errno;
    std::error_code ignored;
    fs::remove(sibling, ignored);
    errno = cause;
    return false;
}
