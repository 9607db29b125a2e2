// mervane-update-server: serves a release folder over HTTP and FTP until it is stopped.
//
//   mervane-update-server <folder> [http-port] [ftp-port]     (0 or missing: any free port)
//   mervane-update-server --digests <info file>                writes the release's digests
//
// Prints "http <port>" and "ftp <port>" once it serves. With --digests it writes the SHA-256
// of every file the info file lists into that file (update_peer::PublishDigests) and ends.

#include "peers/update/UpdateServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [http-port] [ftp-port] | --digests <info file>\n", argv[0]);
        return 2;
    }
    if (std::string_view(argv[1]) == "--digests") {
        if (argc != 3 || !update_peer::PublishDigests(argv[2])) {
            std::fprintf(stderr, "cannot write the digests into %s\n", argc == 3 ? argv[2] : "(no file)");
            return 1;
        }
        return 0;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    update_peer::UpdateServer server(argv[1]);
    const int http = server.StartHttp(argc > 2 ? std::atoi(argv[2]) : 0);
    const int ftp = server.StartFtp(argc > 3 ? std::atoi(argv[3]) : 0);
    if (http < 0) {
        std::fprintf(stderr, "cannot serve HTTP\n");
        return 1;
    }
    std::printf("http %d\n", http);
    if (ftp >= 0)
        std::printf("ftp %d\n", ftp);
    else
        std::fprintf(stderr, "no FTP: %s\n", server.LastError().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&signals, &signal);
    return 0;
}
