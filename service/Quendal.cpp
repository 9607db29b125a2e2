// Quendal, the watchdog service. Started by the service manager it runs the watch loop; started
// from a console it is its own installer and controller (one command letter), and any other
// letter runs the watch loop in the console.

#include "service/CServiceManager.h"
#include "service/CServiceUtility.h"

#include "platform/system/Console.h"
#include "shared/log/StartReport.h"

#include <cstdio>

using namespace svc;

namespace {

constexpr const char* kUsage[] = {
    "quendal.exe [option: i, u, s, t, p, c]\n",
    "  i - install\n",
    "  u - uninstall\n",
    "  s - start\n",
    "  t - stop\n",
    "  p - pause\n",
    "  c - continue\n\n",
};

// Runs one console command. A failure is told on stderr and in the exit code, so that an
// installer run without the rights it needs does not pass for a success.
int RunCommand(const char* what, DWORD result) {
    if (result == NO_ERROR) return 0;
    std::fprintf(stderr, "quendal.exe: %s failed (error %u)\n", what, static_cast<unsigned>(result));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The service keeps no log: an install folder that it cannot use is told on standard error,
    // and it goes on as before (its commands then fail with their own codes).
    if (EnterInstallFolder("quendal.exe")) InstallFolderWritable("quendal.exe");
    CServiceManager manager;
    CServiceUtility utility;
    manager.SetServiceName("Mervane Service");
    manager.SetDisplayName("Orva Mervane Brellix Service");
    manager.SetDescription("Check the state of the Brellix.");

    if (HasConsoleWindow()) {
        int command = 0;
        if (argc == 2) {
            command = static_cast<unsigned char>(argv[1][0]);
        } else {
            for (const char* line : kUsage) std::printf("%s", line);
            std::printf("input command: ");
            std::fflush(stdout);
            command = os::ReadKey();
        }
        switch (command) {
        case 'c': return RunCommand("continue", manager.Continue());
        case 'i': return RunCommand("install", manager.Install());
        case 'p': return RunCommand("pause", manager.Pause());
        case 's': return RunCommand("start", manager.Start());
        case 't': return RunCommand("stop", manager.Stop());
        case 'u': return RunCommand("uninstall", manager.Uninstall());
        default: CServiceManager::ServiceMain(static_cast<DWORD>(argc), argv); return 0;
        }
    }

    const std::string name = CServiceManager::Config().strServiceName;
    const SERVICE_TABLE_ENTRY table[] = {{name.c_str(), CServiceManager::ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcher(table) ? 0 : -1;
}
