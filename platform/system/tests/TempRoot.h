#pragma once

// A fresh install root for one test: a temporary folder that MERVANE_ROOT points at while the
// object lives, removed with everything in it afterwards.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_root {

class TempRoot {
public:
    TempRoot() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/mervane-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
        setenv("MERVANE_ROOT", m_path.c_str(), 1);
    }
    ~TempRoot() {
        nftw(
            m_path.c_str(), [](const char* path, const struct stat*, int, FTW*) { return remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
        unsetenv("MERVANE_ROOT");
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// Copies the program file `from` to `to` as an executable, so that a process started from it
// has the name of `to`.
inline void CopyProgram(const std::string& from, const std::string& to) {
    WriteFile(to, ReadFile(from));
    chmod(to.c_str(), 0755);
}

// Writes one line into a named pipe once its reader has opened it. Without `block`, false
// while no reader has; with it, waits for the reader.
inline bool FeedPipe(const std::string& fifo, bool block = false) {
    int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC | (block ? 0 : O_NONBLOCK));
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, "x\n", 2) == 2;
    close(fd);
    return ok;
}

}  // namespace testing_root
