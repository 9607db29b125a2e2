// A service that only follows its controls, for the service manager's tests. Its first argument,
// when given, is the name it registers under. When its service main function returns it writes
// <root>/main-returned, so that a test can tell that the process outlived it. Started outside the
// service manager it prints the dispatcher's error code and exits 2.

#include "platform/svc/ServiceDispatcher.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

using namespace svc;

namespace {

SERVICE_STATUS_HANDLE g_status = nullptr;
std::string g_name = "svc test";
std::mutex g_lock;
std::condition_variable g_stopped;
bool g_stop = false;

void Report(DWORD state) {
    SERVICE_STATUS status;
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
    SetServiceStatus(g_status, &status);
}

DWORD Handler(DWORD control, DWORD, LPVOID, LPVOID) {
    switch (control) {
    case SERVICE_CONTROL_STOP: {
        Report(SERVICE_STOPPED);
        std::lock_guard guard(g_lock);
        g_stop = true;
        g_stopped.notify_all();
        break;
    }
    case SERVICE_CONTROL_PAUSE: Report(SERVICE_PAUSED); break;
    case SERVICE_CONTROL_CONTINUE: Report(SERVICE_RUNNING); break;
    default: break;
    }
    return NO_ERROR;
}

void ServiceMain(DWORD, char**) {
    g_status = RegisterServiceCtrlHandlerEx(g_name.c_str(), Handler, nullptr);
    if (!g_status) return;
    Report(SERVICE_RUNNING);
    std::unique_lock guard(g_lock);
    g_stopped.wait(guard, [] { return g_stop; });
    guard.unlock();
    // Some last work after the stop was reported; the process must not end before it is done.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const char* root = std::getenv("MERVANE_ROOT");
    std::ofstream(std::string(root ? root : ".") + "/main-returned") << "1";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_name = argv[1];
    const SERVICE_TABLE_ENTRY table[] = {{g_name.c_str(), ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcher(table)) {
        std::printf("%u\n", static_cast<unsigned>(GetLastError()));
        return 2;
    }
    return 0;
}
