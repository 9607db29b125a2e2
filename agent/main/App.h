#pragma once

// CApp: the agent's application object. InitInstance decides whether this process may run at
// all (only when the updater started it with the start switch, and only one instance at a
// time), then runs the main window modally for the whole life of the program. The agent's two
// logs live from here to the end of the run.

#include "platform/system/NamedMutex.h"

#include <memory>
#include <string>
#include <vector>

using BOOL = int;

class CLog;

class CApp {
public:
    CApp();
    ~CApp();
    CApp(const CApp&) = delete;
    CApp& operator=(const CApp&) = delete;

    // The start-up rules, then the main window until it closes. Always FALSE: the process
    // ends when it returns. args are the command-line arguments after the program name.
    BOOL InitInstance(const std::vector<std::string>& args);

private:
    BOOL Refuse(const char* utf8Line);
    void CloseMainLog();

    std::unique_ptr<os::NamedMutex> m_hMutex;
    std::unique_ptr<CLog> m_pLog;
    std::unique_ptr<CLog> m_pRawDataLog;
};
