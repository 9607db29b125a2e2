#pragma once

// Helpers for tests that start services and launched programs: a fresh install root per test,
// and reaping of the detached processes (the test process makes itself their subreaper, so that
// they end up as its children and nothing is left behind).

#include <sys/types.h>
#include <string>

namespace svctest {

// Creates a fresh temporary folder, makes it MERVANE_ROOT and makes the process a subreaper;
// the destructor ends and reaps every process still left and removes the folder.
class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Waits up to timeoutMs for the process to end, then reaps it when it is a child. true when it
// ended in time.
bool AwaitExit(pid_t pid, int timeoutMs);

// Waits up to timeoutMs for a child to end and reaps it: its exit code (128 + signal when it was
// killed), or -1 when it did not end in time (it is then killed and reaped).
int AwaitExitCode(pid_t pid, int timeoutMs);

// Ends the process (SIGKILL) and reaps it.
void KillAndReap(pid_t pid);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text, unsigned mode = 0644);
bool FileExists(const std::string& path);
// Copies an executable file (mode 0755).
void CopyProgram(const std::string& from, const std::string& to);

}  // namespace svctest
