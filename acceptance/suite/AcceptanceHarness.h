#pragma once

// What the acceptance suite needs around the shop (acceptance/shop/Shop.h): for the updater and
// the watchdog, which end and find programs by name, an IsolatedShell runs commands in process
// and mount namespaces of the test's own; the local update server runs as a process.
//
// Every wait has a limit; a test fails instead of hanging.

#include "acceptance/shop/Shop.h"

#include <string>
#include <vector>

#include <sys/types.h>

namespace acceptance {

// A /bin/sh in user, process and mount namespaces of its own, reading command lines from a
// pipe. Each line runs in the shell's folder with its environment; its output goes to a file.
// Ending the shell ends every process in its namespace.
class IsolatedShell {
public:
    IsolatedShell(const std::string& folder, const std::vector<std::string>& env, const std::string& output);
    ~IsolatedShell();
    IsolatedShell(const IsolatedShell&) = delete;
    IsolatedShell& operator=(const IsolatedShell&) = delete;

    static bool Available() { return agenttest::AgentProcess::Isolated(); }
    bool Started() const { return m_pid > 0; }
    // Runs the line in the shell (asynchronously); false when the shell is gone.
    bool Run(const std::string& line);

private:
    pid_t m_pid = -1;
    int m_in = -1;
};

// The local update server as a process, serving a release of the build's agent, its parser
// and its pictures (scripts/release.sh, with their digests) from a folder of its own.
class UpdateServerProcess {
public:
    explicit UpdateServerProcess(const std::string& folder);
    ~UpdateServerProcess();
    UpdateServerProcess(const UpdateServerProcess&) = delete;
    UpdateServerProcess& operator=(const UpdateServerProcess&) = delete;
    int Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace acceptance
