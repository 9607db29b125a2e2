// Test child: writes what it was given and where its standard streams go, then either ends
// with the code asked for or waits to be killed.
//   <program> [args...]       args may be "exit=N" or "wait"
// With the environment variable TEST_CHILD_REPORT set, it writes one line per argument to that
// file, then "stdin=", "stdout=", "stderr=" with the targets of descriptors 0 to 2.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string Target(int fd) {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    char target[512];
    ssize_t length = readlink(path, target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string("closed");
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* report = getenv("TEST_CHILD_REPORT")) {
        std::string text;
        for (int i = 1; i < argc; ++i) {
            text += argv[i];
            text += '\n';
        }
        text += "stdin=" + Target(0) + "\nstdout=" + Target(1) + "\nstderr=" + Target(2) + "\nfd3=" + Target(3) + "\n";
        std::string temp = std::string(report) + ".part";
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ssize_t ignored = write(fd, text.data(), text.size());
            (void)ignored;
            close(fd);
            rename(temp.c_str(), report);  // the test sees the whole report or none
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "exit=", 5) == 0) {
            return atoi(argv[i] + 5);
        }
        if (strcmp(argv[i], "wait") == 0) {
            for (;;) {
                pause();
            }
        }
    }
    return 0;
}
