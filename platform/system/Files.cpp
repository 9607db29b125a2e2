/*
 * Answers questions about paths and creates folders and files through direct system calls, which
 * report failure by their return value. The two functions that open streams choose the open flags
 * themselves and pass the descriptor to StreamOver, which turns it into a stdio stream or closes
 * it. WriteUnbuffered and StartWriteBack go the other way and work on the descriptor beneath an
 * existing stream.
 */
#include "platform/system/Files.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

// A stream over fd, which it then owns; null with errno set (fd closed) when none can be made.
std::FILE* StreamOver(int fd, const char* mode) {
    // A failed open can be passed straight in; its errno is left as it was.
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, mode);
    if (stream == nullptr) {
        const int cause = errno;
        ::close(fd);
        errno = cause;
    }
    return stream;
}

}  // namespace

bool FileExists(const std::string& path) {
    if (path.empty() || path.back() == '/') return false;
    const size_t slash = path.find_last_of('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.find_first_of("*?") == std::string::npos) {
        // stat follows links, so a link whose target is gone counts as not existing.
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0;
    }
    // The slash is kept so that "/a*" searches "/" and not an empty name.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (::fnmatch(last.c_str(), entry->d_name, FNM_PERIOD) == 0) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

bool IsExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

std::optional<long long> RegularFileSize(const std::string& path) {
    // Opening the file, rather than only asking for its status, makes the right to read part of
    // the answer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular) return std::nullopt;
    return static_cast<long long>(info.st_size);
}

bool MakeFolder(const std::string& path, mode_t mode, Umask umask) {
    if (::mkdir(path.c_str(), mode) != 0) return false;
    // mkdir takes the umask off the mode, for example 0777 to 0755 with umask 022; chmod then sets
    // the full mode.
    return umask == Umask::Applies || ::chmod(path.c_str(), mode) == 0;
}

std::FILE* CreateFreshFile(const std::string& path, mode_t mode) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return nullptr;
    // O_EXCL makes the open fail if another entry appeared under the name since the unlink.
    return StreamOver(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode), "wb");
}

std::FILE* OpenForAppend(const std::string& path, mode_t mode) {
    // The "ab+" stream also reads, so the descriptor needs O_RDWR and not just O_WRONLY.
    return StreamOver(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, mode), "ab+");
}

bool WriteUnbuffered(std::FILE* stream, const char* data, std::size_t size) {
    const int fd = ::fileno(stream);
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as a failure, since repeating it could loop forever.
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void StartWriteBack(std::FILE* stream, long long from, long long length) {
    ::sync_file_range(::fileno(stream), from, length, SYNC_FILE_RANGE_WRITE);
}

}  // namespace os
