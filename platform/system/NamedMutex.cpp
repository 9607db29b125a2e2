/*
 * Turns a name into a lock file below the install root and holds an exclusive flock on it while
 * the descriptor stays open. TryAcquire makes the folder and the file when missing; Release, also
 * run by the destructor, closes the descriptor and leaves the file in place.
 */
#include "platform/system/NamedMutex.h"

#include "platform/system/Paths.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

NamedMutex::NamedMutex(std::string_view name) : m_name(name) {}

NamedMutex::~NamedMutex() { Release(); }

NamedMutex::Result NamedMutex::TryAcquire() {
    if (m_fd >= 0) {
        return Result::Acquired;
    }
    // The name becomes a single file name: a separator would point into another folder, and a NUL
    // would cut the path short at open.
    if (m_name.empty() || m_name == "." || m_name == ".." || m_name.find_first_of("/\\") != std::string::npos ||
        m_name.find('\0') != std::string::npos) {
        return Result::Failed;
    }
    std::string folder = InstallRoot() + "/locks";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return Result::Failed;
    }
    std::string path = folder + "/" + m_name + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return Result::Failed;
    }
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Read before close, which may change errno.
        bool busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? Result::HeldElsewhere : Result::Failed;
    }
    m_fd = fd;
    return Result::Acquired;
}

void NamedMutex::Release() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

}  // namespace os
