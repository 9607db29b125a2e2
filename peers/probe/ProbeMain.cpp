// mervane-probe: drives a program's window-layer probe from outside, as a tester at the screen
// would. Each argument is one probe command (see platform/ui/Probe.h: list, texts, click,
// clickat, dblclick, drag, type, key, answer, png, nowait); the answers are printed without their
// closing "." lines. Two commands of its own help scripts:
//   find <class> <title>   prints the handle of the first window listed with that class and
//                          title (UTF-8, "*" for any), or fails
//   wait <class> <title>   the same, asking again for up to 10 s
//   control <id>           prints the handle of the first window with that control id,
//                          asking again for up to 10 s
//
//   mervane-probe [--socket PATH] COMMAND...
//
// The socket defaults to $MERVANE_UI_PROBE. Exit status 0 when every command answered without
// "error", 1 otherwise, 2 on bad use or when the socket cannot be reached.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class Connection {
public:
    explicit Connection(const std::string& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (m_fd < 0 || path.size() >= sizeof addr.sun_path) return;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Connection() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Open() const { return m_fd >= 0; }

    // The answer lines of one command; empty with ok false when the link broke.
    std::vector<std::string> Ask(const std::string& command, bool& ok) {
        std::vector<std::string> lines;
        const std::string line = command + "\n";
        ok = ::send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
        while (ok) {
            std::string answer;
            if (!ReadLine(answer)) {
                ok = false;
                break;
            }
            if (answer == ".") break;
            lines.push_back(answer);
        }
        return lines;
    }

private:
    bool ReadLine(std::string& out) {
        for (;;) {
            const std::size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                out = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return true;
            }
            char chunk[4096];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    int m_fd = -1;
    std::string m_buffer;
};

// The value of key="..." or key=... in a list line.
std::string Field(const std::string& line, const std::string& key) {
    const std::size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return {};
    std::size_t i = at + key.size() + 2;
    if (i < line.size() && line[i] == '"') {
        std::string value;
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            value += line[i];
        }
        return value;
    }
    const std::size_t end = line.find(' ', i);
    return line.substr(i, end == std::string::npos ? std::string::npos : end - i);
}

bool FindWindow(Connection& probe, const std::string& cls, const std::string& title, const std::string& id,
                std::string& handle) {
    bool ok = false;
    for (const std::string& line : probe.Ask("list", ok)) {
        if (line.rfind("window ", 0) != 0) continue;
        if (cls != "*" && Field(line, "class") != cls) continue;
        if (title != "*" && Field(line, "title") != title) continue;
        if (!id.empty() && Field(line, "id") != id) continue;
        handle = line.substr(7, line.find(' ', 7) - 7);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const char* env = std::getenv("MERVANE_UI_PROBE");
    std::string path = env != nullptr ? env : "";
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--socket") == 0) {
        path = argv[2];
        first = 3;
    }
    if (path.empty() || first >= argc) {
        std::fprintf(stderr, "usage: mervane-probe [--socket PATH] COMMAND...\n");
        return 2;
    }
    Connection probe(path);
    if (!probe.Open()) {
        std::fprintf(stderr, "mervane-probe: cannot reach %s\n", path.c_str());
        return 2;
    }
    int status = 0;
    for (int i = first; i < argc; ++i) {
        const std::string command = argv[i];
        const bool byId = command.rfind("control ", 0) == 0;
        if (byId || command.rfind("find ", 0) == 0 || command.rfind("wait ", 0) == 0) {
            char cls[256] = "*", title[256] = "*";
            std::string id;
            if (byId) {
                id = command.substr(8);
            } else if (std::sscanf(command.c_str() + 5, "%255s %255[^\n]", cls, title) != 2) {
                return 2;
            }
            const int tries = command[0] == 'f' ? 1 : 100;
            std::string handle;
            bool found = false;
            for (int t = 0; t < tries && !(found = FindWindow(probe, cls, title, id, handle)); ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!found) {
                std::fprintf(stderr, "mervane-probe: no window for \"%s\"\n", command.c_str());
                return 1;
            }
            std::printf("%s\n", handle.c_str());
            continue;
        }
        bool ok = false;
        for (const std::string& line : probe.Ask(command, ok)) {
            std::printf("%s\n", line.c_str());
            if (line.rfind("error", 0) == 0) status = 1;
        }
        if (!ok) {
            std::fprintf(stderr, "mervane-probe: the probe closed the link\n");
            return 2;
        }
    }
    return status;
}
