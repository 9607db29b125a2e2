// A stand-in for the capture program: logs its command line and behaves as told (see
// peers/adb/StandIn.h). Started as "wembo tray" it stays in the tray, that is, runs until ended.

#include "peers/adb/StandIn.h"

#include <unistd.h>

int main(int argc, char** argv) {
    return peer::RunStandIn("wembo", argc, argv, [](const std::vector<std::string>& args) {
        if (!args.empty() && args[0] == "tray") {
            for (;;) ::pause();
        }
        return 0;
    });
}
