// mervane-membership-server: the local membership server for tests and the demo.
//
//   mervane-membership-server [--host 127.0.0.1] [--port 8080] [--seed FILE] [--files DIR]
//   mervane-membership-server --help
//
// --port 0 takes any free port. The line "listening on http://HOST:PORT" on standard output
// tells a script that the server is ready. SIGINT or SIGTERM ends it.

#include "peers/membership/MembershipServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

void PrintUsage(std::FILE* out, const char* program) {
    std::fprintf(out,
                 "usage: %s [--host HOST] [--port PORT] [--seed FILE] [--files DIR]\n"
                 "Serves the membership API on http://HOST:PORT (127.0.0.1:8080; port 0: any free one) with the\n"
                 "stores and members of the seed file, and the tablet files of DIR, until SIGINT or SIGTERM.\n"
                 "Prints \"listening on http://HOST:PORT\" once it serves. POST /control/fault with a JSON\n"
                 "text makes it fail requests on purpose; POST /control/clear ends that.\n",
                 program);
}

int Usage(const char* program) {
    PrintUsage(stderr, program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1", seedPath = MERVANE_MEMBERSHIP_DEFAULT_SEED, files;
    int port = 8080;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout, argv[0]);
            return 0;
        }
        if (i + 1 >= argc) return Usage(argv[0]);
        const char* value = argv[++i];
        if (arg == "--host")
            host = value;
        else if (arg == "--port") {
            char* end = nullptr;
            const long parsed = std::strtol(value, &end, 10);
            if (*value == '\0' || *end != '\0' || parsed < 0 || parsed > 65535) return Usage(argv[0]);
            port = static_cast<int>(parsed);
        } else if (arg == "--seed")
            seedPath = value;
        else if (arg == "--files")
            files = value;
        else
            return Usage(argv[0]);
    }

    // Block the stop signals before the server's threads start, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        membership::Server server(membership::Server::LoadSeed(seedPath), files);
        const int bound = server.Start(host, port);
        if (bound < 0) {
            std::fprintf(stderr, "mervane-membership-server: cannot listen on %s:%d\n", host.c_str(), port);
            return 1;
        }
        std::printf("listening on http://%s:%d\n", host.c_str(), bound);
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.Stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mervane-membership-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
