// tablet_app: the tablet application's stand-in for the demo.
//
//   tablet_app [--port N] [--version V]
//   tablet_app --help
//
// The port defaults to $MERVANE_TABLET_PORT, else 15000. Every message from the agent is
// printed as it arrives. Commands on standard input send tablet events:
//   query PHONE | input | cancel | confirm SMS|PWD PHONE CODE | smsr PHONE
//   silent on|off | drop | quit

#include "peers/tablet/TabletApp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: tablet_app [--port N] [--version V]\n"
                 "Listens on 127.0.0.1:N ($MERVANE_TABLET_PORT, else 15000) as the tablet application behind\n"
                 "adb's port forward, greets the agent with version V (1.0.0), answers its pings and\n"
                 "prints every message the agent sends. Commands on standard input send tablet events:\n"
                 "  query PHONE                  the customer typed the phone number\n"
                 "  input                        the customer began typing\n"
                 "  cancel                       the customer cancelled\n"
                 "  confirm SMS|PWD PHONE CODE   the member's SMS code or use password\n"
                 "  smsr PHONE                   the member asks for an SMS code\n"
                 "  silent on|off                stop or go on answering the agent's pings\n"
                 "  drop                         break the link (the agent connects again)\n"
                 "  quit                         end\n");
}

}  // namespace

// Starts the server, prints incoming messages on a second thread and turns input lines into events
// until "quit" or the end of input.
int main(int argc, char** argv) {
    // Help is looked for in every position before a port is opened, so it works beside other
    // arguments too.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            Usage(stdout);
            return 0;
        }
    }
    peer::TabletApp::Options options;
    const char* envPort = std::getenv("MERVANE_TABLET_PORT");
    // An empty variable counts as unset. Text that is no number gives 0 through atoi, which lets
    // the system choose the port.
    options.port = envPort && *envPort ? static_cast<unsigned>(std::atoi(envPort)) : 15000;
    // Arguments are read in pairs: an unknown pair is skipped, and a last argument without a
    // partner is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--port") == 0) options.port = static_cast<unsigned>(std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--version") == 0) options.version = argv[i + 1];
    }
    peer::TabletApp tablet(options);
    if (tablet.Port() == 0) {
        std::fprintf(stderr, "tablet_app: cannot listen on 127.0.0.1:%u\n", options.port);
        return 1;
    }
    std::printf("tablet_app: listening on 127.0.0.1:%u\n", tablet.Port());
    // Flushed so that a program reading through a pipe sees the port at once.
    std::fflush(stdout);

    // shown counts the messages already printed, which works because nothing here clears the
    // received list. When the 24 hours pass without a message, the loop prints nothing and waits
    // again.
    std::thread printer([&] {
        std::size_t shown = 0;
        for (;;) {
            tablet.WaitFor([&](const auto& all) { return all.size() > shown; }, std::chrono::hours(24));
            const auto all = tablet.Received();
            for (; shown < all.size(); ++shown) std::printf("tablet_app: <- %s\n", all[shown].text.c_str());
            std::fflush(stdout);
        }
    });
    // The loop has no way out, so a join would never return.
    printer.detach();

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command, a, b, c;
        // Missing words leave their strings empty: "query" alone sends an empty phone number.
        words >> command >> a >> b >> c;
        // Stays true for commands that send nothing, so the "no link" line follows failed sends
        // only.
        bool sent = true;
        if (command == "query")
            sent = tablet.SendQuery(a);
        else if (command == "input")
            sent = tablet.SendInput();
        else if (command == "cancel")
            sent = tablet.SendCancel();
        else if (command == "confirm")
            sent = tablet.SendConfirm(a, b, c);
        else if (command == "smsr")
            sent = tablet.SendSmsRequest("SMS", a);
        else if (command == "silent")
            tablet.SetSilent(a == "on");
        else if (command == "drop")
            tablet.DropLink();
        else if (command == "quit")
            break;
        else if (!command.empty())
            std::printf("tablet_app: unknown command %s\n", command.c_str());
        if (!sent) std::printf("tablet_app: no link to the agent\n");
        std::fflush(stdout);
    }
    // _Exit runs no destructors, so the tablet is not destroyed while the detached printer still
    // uses it. It need not flush the streams either, which is why the loop flushes after each
    // command.
    std::_Exit(0);  // the printer waits without end
}
