// mervane-update-server: serves a release folder over HTTP and FTP until it is stopped.
//
//   mervane-update-server <folder> [http-port] [ftp-port]     (0 or missing: any free port)
//   mervane-update-server --digests <info file>                writes the release's digests
//   mervane-update-server --help
//
// Prints "http <port>" and "ftp <port>" once it serves; a folder that does not exist is refused.
// With --digests it writes the SHA-256 of every file the info file lists into that file
// (update_peer::PublishDigests) and ends.

#include "peers/update/UpdateServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

void Usage(std::FILE* out, const char* program) {
    std::fprintf(out,
                 "usage: %s FOLDER [HTTP-PORT] [FTP-PORT]\n"
                 "       %s --digests INFO-FILE\n"
                 "Serves FOLDER over HTTP and FTP (a port of 0 or none: any free one) until SIGINT or SIGTERM,\n"
                 "and prints \"http PORT\" and \"ftp PORT\" once it serves. --digests writes the sha256= of\n"
                 "every file the info file lists into that file.\n",
                 program, program);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        Usage(stderr, argv[0]);
        return 2;
    }
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h") {
        Usage(stdout, argv[0]);
        return 0;
    }
    if (first == "--digests") {
        if (argc != 3 || !update_peer::PublishDigests(argv[2])) {
            std::fprintf(stderr, "cannot write the digests into %s\n", argc == 3 ? argv[2] : "(no file)");
            return 1;
        }
        return 0;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(argv[1], error)) {
        std::fprintf(stderr, "%s: no folder %s to serve\n", argv[0], argv[1]);
        Usage(stderr, argv[0]);
        return 2;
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
