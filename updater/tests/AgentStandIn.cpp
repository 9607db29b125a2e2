// A stand-in for the agent (and for any program a release delivers) in the updater's tests,
// copied into the install root under the name it plays. Each start appends one line to
// <root>/<name>.args: its arguments, each followed by a TAB. It ends at once, unless
// <root>/<name>.hold exists: then it runs until a signal ends it (at most 60 s, so that a
// failed test leaves nothing behind for long).

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* rootText = std::getenv("MERVANE_ROOT");
    const std::string root = rootText != nullptr ? rootText : ".";
    // argv[0] is whatever the starter passed (a Windows path, say): the file's own name counts.
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string name = length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string(argv[0]);
    name = name.substr(name.find_last_of('/') + 1);

    std::string line;
    for (int i = 1; i < argc; ++i) line += std::string(argv[i]) + "\t";
    line += "\n";
    const int fd = ::open((root + "/" + name + ".args").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!::write(fd, line.data(), line.size());
        ::close(fd);
    }
    if (::access((root + "/" + name + ".hold").c_str(), F_OK) == 0) {
        ::alarm(60);
        ::pause();
    }
    return 0;
}
