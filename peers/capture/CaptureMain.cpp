// capture_send: sends a print file to the agent's receipt port, as the capture program does.
//
//   capture_send [--port N] [--pieces N] [--copies N] FILE
//   capture_send --help
//
// The port defaults to $MERVANE_RECEIPT_PORT, else 5000. --pieces splits each receipt into
// that many writes; --copies sends that many receipts at once, each in its own connection.

#include "peers/capture/CaptureSender.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: capture_send [--port N] [--pieces N] [--copies N] FILE\n"
                 "Sends FILE to the receipt port 127.0.0.1:N ($MERVANE_RECEIPT_PORT, else 5000) as one receipt:\n"
                 "one connection, the bytes, the close. --pieces splits it into N writes; --copies sends N\n"
                 "receipts at once, each in a connection of its own.\n");
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            Usage(stdout);
            return 0;
        }
    }
    const char* envPort = std::getenv("MERVANE_RECEIPT_PORT");
    unsigned port = envPort && *envPort ? static_cast<unsigned>(std::atoi(envPort)) : 5000;
    int pieces = 1, copies = 1;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
            port = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--pieces") == 0 && i + 1 < argc)
            pieces = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--copies") == 0 && i + 1 < argc)
            copies = std::atoi(argv[++i]);
        else
            file = argv[i];
    }
    if (!file) {
        Usage(stderr);
        return 2;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "capture_send: cannot read %s\n", file);
        return 2;
    }
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int sent =
        copies > 1 ? peer::SendPrintsAtOnce(port, data, copies, pieces) : (peer::SendPrint(port, data, pieces) ? 1 : 0);
    std::printf("capture_send: %d of %d receipts sent to 127.0.0.1:%u\n", sent, copies, port);
    return sent == copies ? 0 : 1;
}
