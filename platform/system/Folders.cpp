/*
 * Creates a chain of folders by stepping from one open folder descriptor to the next, and checks a
 * single file by its lstat data. MakeOwnFolders does each mkdirat and openat relative to the
 * folder just opened, so parts already passed are not looked up by path again. Fd closes the
 * previous descriptor at each step and keeps errno across the close, since its destructor also
 * runs on the failing returns.
 */
#include "platform/system/Folders.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(-1); }
    int Get() const { return m_fd; }
    void Reset(int fd) {
        if (m_fd >= 0) {
            const int saved = errno;
            ::close(m_fd);
            errno = saved;
        }
        m_fd = fd;
    }

private:
    int m_fd;
};

}  // namespace

bool MakeOwnFolders(const std::string& base, const std::string& relative, mode_t mode) {
    Fd folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) return false;
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string name = relative.substr(start, end - start);
        // Steps past the slash; after the last part this is size + 1, which ends the loop. "a//b"
        // gives "a", "" and "b".
        start = end + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            errno = EINVAL;
            return false;
        }
        if (::mkdirat(folder.Get(), name.c_str(), mode) != 0 && errno != EEXIST) return false;
        // O_NOFOLLOW: a link planted in place of a folder is refused, not walked.
        const int next = ::openat(folder.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            if (errno == ELOOP) errno = ENOTDIR;
            return false;
        }
        folder.Reset(next);
        struct stat info {};
        if (::fstat(folder.Get(), &info) != 0) return false;
        // Checked before the fchmod, so that another user's folder keeps its mode even when this
        // process could change it.
        if (info.st_uid != ::geteuid()) {
            errno = EPERM;
            return false;
        }
        // mkdirat's mode passed through the umask; fchmod sets it exactly.
        if ((info.st_mode & 07777) != mode && ::fchmod(folder.Get(), mode) != 0) return false;
    }
    return true;
}

bool IsOwnFile(const std::string& path, long long maxSize, long long& size) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    // Set before the tests below, so size is also filled in when the answer is false.
    size = info.st_size;
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
           info.st_size <= maxSize;
}

}  // namespace os
