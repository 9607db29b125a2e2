#pragma once

// CApp: the updater's application object. InitInstance is the updater's whole life: it opens
// the log, refuses to run beside another updater or a running agent, clears the way (the
// batch file "initializationu.bat", then the watchdog, the agent and the capture program
// running from the install folder, and adb, ended; only the user's own processes) and runs
// the update dialog modally. UI thread only.

#include "platform/system/NamedMutex.h"
#include "updater/UpdaterUi.h"

#include <memory>

class CLog;

class CApp {
public:
    CApp();
    ~CApp();
    CApp(const CApp&) = delete;
    CApp& operator=(const CApp&) = delete;

    // Always FALSE: the process ends when it returns.
    BOOL InitInstance();
    // 1 when the please-wait panel is shown, 0 when it cannot be made.
    int ShowIngDialog();

private:
    BOOL Refuse(const char* logLine, const wchar_t* boxText);
    void Cleanup();

    std::unique_ptr<os::NamedMutex> m_hMutex;
    CIngDlg* m_pIngDlg = nullptr;
    std::unique_ptr<CLog> m_log;
};
