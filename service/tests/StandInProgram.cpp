// A stand-in for the updater and the agent in the watchdog's tests, copied into the install
// root as "Update" or "Brellix". It appends one line about its start to <root>/launches.txt:
//
//   <name> pid=<pid> uid=<uid> args=<count> cwd=<folder> user=<USER>
//
// and ends at once, unless <root>/<name>.hold exists: then it runs until a signal ends it (at most
// 60 s, so that a test that fails leaves nothing behind for long).

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* rootText = std::getenv("MERVANE_ROOT");
    const std::string root = rootText ? rootText : ".";
    std::string name = argv[0];
    name = name.substr(name.find_last_of('/') + 1);

    char cwd[4096] = "?";
    if (!::getcwd(cwd, sizeof cwd)) cwd[0] = '?', cwd[1] = '\0';
    const char* user = std::getenv("USER");
    char line[8192];
    const int length =
        std::snprintf(line, sizeof line, "%s pid=%d uid=%u args=%d cwd=%s user=%s\n", name.c_str(),
                      static_cast<int>(::getpid()), static_cast<unsigned>(::getuid()), argc - 1, cwd, user ? user : "");
    const int fd = ::open((root + "/launches.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd >= 0) {
        (void)!::write(fd, line, static_cast<size_t>(length));
        ::close(fd);
    }
    if (::access((root + "/" + name + ".hold").c_str(), F_OK) == 0) {
        ::alarm(60);
        ::pause();
    }
    return 0;
}
