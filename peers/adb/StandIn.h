#pragma once

// Shared by the adb and wembo stand-ins: each run appends its command line to a log and then
// behaves as its mode says, so tests can check what the agent ran and drive every outcome.
//
//   log   $MERVANE_<NAME>_LOG, else <MERVANE_ROOT or current folder>/<name>_commands.log;
//         one line per run: the arguments after the program name, each in double quotes
//         when it is empty or holds a blank, joined by one blank.
//   mode  $MERVANE_<NAME>_MODE: a comma-separated list of rules "<first argument>=<action>"
//         and at most one bare default action, tried in order:
//           ok        exit 0 (the default)
//           fail      write an error to stderr and exit 1
//           exit:N    exit with N
//           hang      stay until ended by a signal
//         "install=fail,push=exit:3,ok" fails every install, ends every push with 3 and
//         lets the rest succeed.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace peer {

struct StandInAction {
    enum class Kind { Ok, Fail, Exit, Hang } kind = Kind::Ok;
    int code = 0;
};

inline std::string EnvOr(const std::string& name, const std::string& fallback) {
    const char* value = std::getenv(name.c_str());
    return value && *value ? value : fallback;
}

inline std::string QuoteArgument(const std::string& arg) {
    if (!arg.empty() && arg.find(' ') == std::string::npos) return arg;
    return "\"" + arg + "\"";
}

// Appends one line under an exclusive lock, so concurrent runs never interleave.
inline void AppendCommandLine(const std::string& path, const std::vector<std::string>& args) {
    std::string line;
    for (std::size_t i = 0; i < args.size(); ++i) line += (i ? " " : "") + QuoteArgument(args[i]);
    line += "\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ::flock(fd, LOCK_EX);
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
    ::close(fd);
}

inline StandInAction ParseAction(const std::string& text) {
    StandInAction action;
    if (text == "fail")
        action.kind = StandInAction::Kind::Fail;
    else if (text == "hang")
        action.kind = StandInAction::Kind::Hang;
    else if (text.rfind("exit:", 0) == 0) {
        action.kind = StandInAction::Kind::Exit;
        action.code = std::atoi(text.c_str() + 5);
    }
    return action;
}

inline StandInAction ChooseAction(const std::string& modes, const std::string& firstArg) {
    StandInAction fallback;
    std::size_t start = 0;
    while (start <= modes.size()) {
        std::size_t end = modes.find(',', start);
        if (end == std::string::npos) end = modes.size();
        const std::string rule = modes.substr(start, end - start);
        const std::size_t eq = rule.find('=');
        if (eq == std::string::npos) {
            if (!rule.empty()) fallback = ParseAction(rule);
        } else if (rule.substr(0, eq) == firstArg) {
            return ParseAction(rule.substr(eq + 1));
        }
        start = end + 1;
    }
    return fallback;
}

// Logs the run, then acts. `check` may turn an ok run into a failure (a missing file) and
// returns the exit code to use, 0 for success.
template <typename Check>
int RunStandIn(const std::string& name, int argc, char** argv, Check check) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string upper;
    for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    const std::string root = EnvOr("MERVANE_ROOT", ".");
    AppendCommandLine(EnvOr("MERVANE_" + upper + "_LOG", root + "/" + name + "_commands.log"), args);

    const StandInAction action = ChooseAction(EnvOr("MERVANE_" + upper + "_MODE", "ok"), args.empty() ? "" : args[0]);
    switch (action.kind) {
    case StandInAction::Kind::Ok: return check(args);
    case StandInAction::Kind::Fail: std::fprintf(stderr, "%s: failed as told\n", name.c_str()); return 1;
    case StandInAction::Kind::Exit: return action.code;
    case StandInAction::Kind::Hang:
        for (;;) ::pause();
    }
    return 0;
}

}  // namespace peer
