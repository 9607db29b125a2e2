/*
 * Reads, replaces and appends to files through raw descriptors, retrying interrupted reads and
 * writes. WriteFileAtomically is a single Write and Commit on an AtomicFileWriter, which gathers
 * small pieces in memory, sends them to its temporary file and finally gives that file the
 * target's name. The writer's m_fd and m_temp record what its destructor still has to close and
 * remove, so Commit resets them as it goes. AppendDurably works on the file in place instead and
 * cuts it back to its old length on failure.
 */
#include "platform/system/AtomicFile.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A write may take less than it was offered: when 4096 of 10000 bytes go in, the next
        // round offers the remaining 5904.
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// "a/b" gives "a", a bare "b" gives ".", and "/b" gives "/", because cutting at the slash would
// leave nothing.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Closes fd and gives errno back the value it had before.
void CloseKeepingErrno(int fd) {
    const int error = errno;
    close(fd);
    errno = error;
}

// Flushes the entries of the folder that holds path, so that a rename into it survives a power
// cut. false with errno set.
bool SyncFolderOf(const std::string& path) {
    const int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return false;
    }
    const bool synced = fsync(dir) == 0;
    CloseKeepingErrno(dir);
    return synced;
}

}  // namespace

ReadStatus ReadWholeFile(const std::string& path, std::string& data) {
    data.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist
        // either.
        return (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Failed;
    }
    struct stat info {};
    // The size only saves reallocations. The loop below reads to the end whatever fstat said, so a
    // file that grows or reports size 0 is still read whole.
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        data.reserve(static_cast<size_t>(info.st_size));
    }
    char buffer[16384];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            close(fd);
            data.clear();
            return ReadStatus::Failed;
        }
        if (got == 0) {
            break;
        }
        data.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return ReadStatus::Ok;
}

bool WriteFileAtomically(const std::string& path, std::string_view data, mode_t newMode, IfExists ifExists) {
    AtomicFileWriter writer(path, newMode, ifExists);
    return writer.Write(data) && writer.Commit();
}

bool MoveFileDurably(const std::string& from, const std::string& to) {
    const int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = fsync(fd) == 0;
    CloseKeepingErrno(fd);
    // When the flush failed the rename is not tried, so the target keeps its old content.
    if (!synced || rename(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    return SyncFolderOf(to);
}

namespace {

constexpr size_t kWriterBuffer = 64 * 1024;

}  // namespace

AtomicFileWriter::AtomicFileWriter(const std::string& path, mode_t newMode, IfExists ifExists)
    : m_path(path), m_ifExists(ifExists) {
    std::string temp = path + ".tmpXXXXXX";
    // mkostemp writes the chosen letters over the six X's, so it needs a writable, zero-terminated
    // copy.
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    m_fd = mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0) {
        return;
    }
    // Set only once the file exists, so the destructor never unlinks a name that this writer did
    // not create.
    m_temp = name.data();
    struct stat old {};
    // The mask drops the file type bits: 0100644 becomes 0644. fchmod is needed because mkostemp
    // creates the file as 0600, and it is not subject to the umask.
    const mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : newMode;
    m_ok = fchmod(m_fd, mode) == 0;
}

AtomicFileWriter::~AtomicFileWriter() {
    // Cleanup must not hide the cause of a failed Write or Commit, which callers read after the
    // writer is gone.
    const int error = errno;
    if (m_fd >= 0) {
        close(m_fd);
    }
    if (!m_temp.empty()) {
        unlink(m_temp.c_str());
    }
    errno = error;
}

bool AtomicFileWriter::Flush() {
    m_ok = m_ok && WriteAll(m_fd, m_buffer);
    m_buffer.clear();
    return m_ok;
}

bool AtomicFileWriter::Write(std::string_view data) {
    if (!m_ok) {
        return false;
    }
    // With 60000 bytes waiting, another 6000 would pass 65536, so the waiting ones go out first
    // and the order is kept.
    if (m_buffer.size() + data.size() > kWriterBuffer && !Flush()) {
        return false;
    }
    // The buffer is empty here, since any waiting byte plus a piece this large passes the limit
    // above. The piece can therefore go straight to the file.
    if (data.size() >= kWriterBuffer) {
        m_ok = WriteAll(m_fd, data);
        return m_ok;
    }
    m_buffer.append(data);
    return true;
}

bool AtomicFileWriter::Commit() {
    if (m_fd < 0) {
        return false;
    }
    // The content must be on disk before the name changes, or a power cut could leave the new name
    // on an incomplete file.
    const bool written = Flush() && fsync(m_fd) == 0;
    const int error = errno;
    const bool closed = close(m_fd) == 0;
    // The writer is spent from here on: later calls return false and the destructor does not close
    // the descriptor twice.
    m_fd = -1;
    m_ok = false;
    if (!written) {
        errno = error;
        return false;
    }
    if (!closed) {
        return false;
    }
    if (m_ifExists == IfExists::Fail) {
        // link() fails when the name exists, which makes the creation atomic between processes.
        if (link(m_temp.c_str(), m_path.c_str()) != 0) {
            return false;
        }
        unlink(m_temp.c_str());
    } else if (rename(m_temp.c_str(), m_path.c_str()) != 0) {
        return false;
    }
    // The temporary name is gone, so the destructor has nothing to remove. The failure returns
    // above leave it set for exactly that cleanup.
    m_temp.clear();
    // Make the rename itself durable; a failure here leaves the new content in place.
    SyncFolderOf(m_path);
    return true;
}

bool AppendDurably(const std::string& path, std::string_view data, bool* torn) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat before {};
    if (fstat(fd, &before) != 0) {
        close(fd);
        return false;
    }
    bool ok = WriteAll(fd, data) && fsync(fd) == 0;
    // If 30 of 50 bytes reached a 100-byte file, this cuts it back to 100.
    if (!ok && ftruncate(fd, before.st_size) != 0 && torn != nullptr) {
        // Whatever part of it went in could not be cut off again.
        *torn = true;
    }
    // close stands first so that it also runs after a failed write.
    ok = close(fd) == 0 && ok;
    return ok;
}

}  // namespace os
