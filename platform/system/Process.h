#pragma once

// Processes as the system sees them: found by module name through /proc, ended by name,
// started hidden from a Windows command line, run to their end with a bounded wait.
//
// Names: a process's name is the base name of its executable (/proc/<pid>/exe), not the
// 15-character comm; "wembo.exe" finds "wembo" (os::ModuleNameMatches). Zombies are not
// running. Processes whose executable cannot be read (other users') are named "unknown".
//
// Children: every program started here is reaped. A program started and left running
// (StartHidden, or a wait that gave up) is remembered and reaped by ReapChildren, which every
// function of this header calls, and by EndProcesses when it ends it.
// Every function is safe from any thread.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace os {

struct ProcessEntry {
    pid_t pid;
    std::string name;  // executable base name, or "unknown"
};

// Every live process, in /proc order; nullopt when /proc cannot be read.
std::optional<std::vector<ProcessEntry>> ListProcesses();

// Whether a process of that module name runs. false when the list cannot be read.
bool IsProcessRunning(std::string_view moduleName);

// Whether a process runs whose executable is the program file that a Windows program path
// names: "C:\Mervane\Update.exe" is <root>/Update or <root>/Update.exe, the name in any case.
// The name test of IsProcessRunning, kept to processes started from that folder: for the
// system's own programs, which always run from the install folder, so that a program of the
// same name elsewhere (another installation, a test's stand-in) does not count.
bool IsProgramRunning(std::string_view programPath);

struct EndResult {
    bool listed = false;  // the process list could be read
    int found = 0;        // processes of that name
    int ended = 0;        // of those, ended and gone within the time
    int timedOut = 0;     // still there when the time was up
    int refused = 0;      // the signal was refused (another user's process)
};

// Ends (SIGKILL, as TerminateProcess) every process of that module name that runs as the
// caller's user (its real user id), and waits until each has gone, for at most `timeout` in
// all. Other users' processes are left alone and not counted. Own children are reaped.
EndResult EndProcesses(std::string_view moduleName, std::chrono::milliseconds timeout);

// The same for the program file that a Windows program path names ("C:\Mervane\Brellix.exe"):
// only the caller's user's processes whose executable lies in that folder, as IsProgramRunning
// counts them; a namesake elsewhere is left alone.
EndResult EndProgram(std::string_view programPath, std::chrono::milliseconds timeout);

// Splits a command line by the Windows rules: the program is a quoted part or runs to the first
// blank; arguments are split at blanks outside quotes, 2n backslashes before a quote give n
// backslashes and toggle quoting, 2n+1 give n and a literal quote, "" inside quotes a quote.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

struct StartResult {
    // As WinExec reports it: above 31 started; 2 program not found, 5 access denied, 11 not a
    // program, 0 out of resources.
    unsigned code = 0;
    pid_t pid = -1;
    bool Started() const { return code > 31; }
};

// Starts the program detached and hidden: own session, standard streams on /dev/null, no
// other descriptors inherited, the current folder. argv[0] is resolved by os::ResolveProgram
// (never through a shell); the others are passed as they are.
StartResult StartHidden(const std::vector<std::string>& argv);
// The same for a Windows command line ("C:\Mervane\wembo.exe tray"), split as above.
StartResult StartHidden(std::string_view commandLine);

// Called again and again while a wait goes on (some milliseconds apart); returns false to stop
// waiting (a quit is waiting, say). The caller delivers its window messages here.
using IdleHook = std::function<bool()>;

enum class WaitStatus {
    Exited,       // exitCode holds the program's exit code (128 + signal when killed)
    StartFailed,  // nothing ran: file missing or not executable
    TimedOut,     // still running when the time was up; left running (or ended), reaped later
    Stopped,      // the idle hook asked to stop; left running (or ended), reaped later
};

struct RunResult {
    WaitStatus status = WaitStatus::StartFailed;
    int exitCode = -1;
    pid_t pid = -1;
    bool ended = false;  // the wait gave up and ended the program (endOnGiveUp)
};

struct RunOptions {
    std::chrono::milliseconds timeout{60000};
    IdleHook idle;  // may be empty
    // When the wait gives up (TimedOut, Stopped), kill the program and its process group
    // instead of leaving them running, and reap it.
    bool endOnGiveUp = false;
};

// Runs the program hidden, as StartHidden does, and waits for its end. An argv whose program
// cannot be resolved is StartFailed (exitCode 127, as a shell would report it).
RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options);

// Runs a batch file through /bin/sh, hidden, and waits for its end. `path` is mapped by
// os::MapPath ("release.bat" -> <root>/release.bat). A missing file is StartFailed at once.
RunResult RunBatch(std::string_view path, const RunOptions& options);

// Reaps every remembered child that has ended. Never blocks.
void ReapChildren();

}  // namespace os
