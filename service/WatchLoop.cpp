#include "service/WatchLoop.h"

#include "platform/system/Paths.h"
#include "platform/system/Process.h"

#include <cstdio>
#include <string>

namespace quendal {

namespace {

// The updater and the agent always run from the install folder; a program of the same name
// elsewhere (another installation) is not ours to wait for.
constexpr const char* kUpdater = "C:\\Mervane\\Update.exe";
constexpr const char* kAgent = "C:\\Mervane\\Brellix.exe";
constexpr const char* kExitMarker = "C:\\Mervane\\finish.dat";

constexpr uint32_t kPassMs = 1000;
constexpr uint32_t kAfterLaunchMs = 5000;

}  // namespace

void RunWatchLoop(WatchControl& control, CServiceUtility& utility) {
    const std::string marker = os::MapPath(kExitMarker);
    for (;;) {
        if (control.Ended()) return;
        if (control.Paused()) {
            control.Sleep(kPassMs);
            continue;
        }

        if (!os::IsProgramRunning(kUpdater) && !os::IsProgramRunning(kAgent)) {
            // The agent deletes the marker when it starts and writes it when it closes normally.
            if (std::FILE* file = std::fopen(marker.c_str(), "rb")) {
                std::fclose(file);
            } else {
                utility.LaunchUpdaterInUserSession();
                control.Sleep(kAfterLaunchMs);
            }
        }
        control.Sleep(kPassMs);
    }
}

}  // namespace quendal
