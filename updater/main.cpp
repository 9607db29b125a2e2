// Update: the updater program. It reads no command line.

#include "updater/App.h"

#include "platform/ui/Probe.h"

int main() {
    // Off unless the setting names a socket: tests then drive the updater's windows.
    ui::probe::StartServerFromSetting();
    CApp app;
    app.InitInstance();
    ui::probe::StopServer();
    return 0;
}
