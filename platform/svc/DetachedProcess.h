#pragma once

// Internal to platform/svc: starting a program detached, as both the service manager (a service)
// and the session launch (the updater) do. A first child leaves the caller's session and forks
// the program, then ends at once, so the program is adopted by init (or the nearest subreaper),
// which reaps it: like a Windows process it outlives whoever started it, and never stays a
// zombie of its starter.

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace svc::detail {

struct UserAccount {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::string name, home, shell;
};

// The account of a user from the password and group databases; nullopt for an unknown user.
std::optional<UserAccount> LookUpAccount(uid_t uid);

struct DetachedStart {
    std::string program;                   // an absolute path
    std::vector<std::string> arguments;    // argument 0 included
    std::vector<std::string> environment;  // "NAME=value"
    std::string directory;                 // empty: the caller's
    const UserAccount* account = nullptr;  // null, or the caller's own user: no change
    // Whether the report pipe stays open in the program as descriptor 3 (a service's ready pipe).
    bool keepReportPipe = false;
};

// The descriptor (3) through which a started service reports to its starter.
inline constexpr int kReportFd = 3;

// Starts the program with its standard streams on /dev/null and no other descriptor inherited.
// On the returned report pipe's read end the new process first writes 'P' and its pid; when
// anything before or in the exec fails it writes 'E' and the errno, and ends. Without
// keepReportPipe the pipe then closes at the exec. -1 (errno set) when nothing could be started.
// The caller closes the descriptor.
int StartDetached(const DetachedStart& start);

// Reads the 'P' record of a report pipe: the program's pid, or 0 when it failed before (error
// then holds the errno it reported, or EIO).
pid_t ReadStartedPid(int reportFd, int& error);

// After the 'P' record, without keepReportPipe: 0 when the pipe closes (the exec went through),
// else the errno of the 'E' record (EIO for anything else).
int ReadExecResult(int reportFd);

}  // namespace svc::detail
