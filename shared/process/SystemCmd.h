#pragma once

// CSystemCmd: runs command lines (the adb commands that install and feed the tablet
// application) one at a time. A command is an argument vector whose program is resolved to a
// file (the install folder first, then PATH) and started directly: no shell ever reads the
// text, so no value in it (from a server, a file or the tablet) can change what runs.
// The string form splits its line by the Windows rules first.
// One process-wide instance; Command is safe from any thread (one command at a time, a second
// caller waits). While a command runs, the calling thread's windows stay painted and its
// probe answers, and input waits for the command's end (ui::OutsideWait); each command has a
// time limit, after which it and its process group are ended, and a quit waiting ends it too.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CSystemCmd {
public:
    // How the object waits for the command processor; tests replace them.
    struct Hooks {
        std::function<bool()> ready;                           // the processor can run a command
        std::function<void(std::chrono::milliseconds)> sleep;  // one pause of IsReady
    };

    inline static constexpr int kReadyPollMs = 100;
    inline static constexpr int kReadyMaxWaits = 600;
    // How long one command may run before it is ended. A push of a tablet file, a shell
    // command on the tablet (am start, am force-stop) or an uninstall ends within seconds on a
    // working link; an adb that hangs (a tablet gone half away) never does.
    inline static constexpr std::chrono::milliseconds kCommandLimit{20000};
    // An install copies a whole package to the tablet and has it verified and compiled there,
    // a minute or two on a slow tablet.
    inline static constexpr std::chrono::milliseconds kInstallLimit{180000};

    CSystemCmd();
    explicit CSystemCmd(Hooks hooks);
    CSystemCmd(const CSystemCmd&) = delete;
    CSystemCmd& operator=(const CSystemCmd&) = delete;

    // Runs one command line, split by the Windows rules ("adb shell am start -n x").
    // Returns the program's exit code (127 when it is not found, 128 + n when signal n ended
    // it), or -1 when the processor was not ready, the command still ran after limit, or a
    // quit came meanwhile (both end the program and its process group, with a log line).
    int Command(const char* commandLine, std::chrono::milliseconds limit = kCommandLimit);
    // The same for an argument vector: each element reaches the program as one argument.
    int Command(const std::vector<std::string>& argv, std::chrono::milliseconds limit = kCommandLimit);

    // Waits until the command processor is available, up to 600 waits of 100 ms, delivering
    // the window messages meanwhile: 1 ready, -1 time-out (or a quit is waiting).
    int IsReady();

    int GetLastResult() const;
    // The folder of the running program, as logged at creation.
    const std::string& GetFolder() const { return m_strFolder; }

private:
    int Run(const std::vector<std::string>& argv, const std::string& shown, std::chrono::milliseconds limit);

    mutable std::recursive_mutex m_lock;
    int m_nResult = 0;
    std::string m_strFolder;
    Hooks m_hooks;
};
