// A start that no log can record: the install folder is missing, lies below a file, or cannot
// be written. The agent, the updater (with or without an argument it does not read) and the
// watchdog each end with the exit status they always had, write one line on standard error
// that names the folder and the cause, and leave nothing in the folder they were started from.

#include "acceptance/suite/AcceptanceHarness.h"

#include "shared/settings/StartSwitch.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace acceptance {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using agenttest::WaitUntil;

// How the install folder fails.
enum class Root {
    Missing,     // no such folder
    BelowAFile,  // its path runs through a regular file
    ReadOnly,    // a folder (with its "log") that cannot be written
};

struct Program {
    const char* name;
    std::vector<std::string> args;
    int status;             // its exit status, as before
    const char* logFolder;  // where its log lies below the install folder
};

const Program kPrograms[] = {
    {"Brellix", {kAgentStartSwitchAnsi}, 0, ""},
    {"Update", {}, 0, "/log"},
    {"Update", {"--help"}, 0, "/log"},
    {"Quendal", {"i"}, 1, ""},  // the install fails
    {"Quendal", {"x"}, 0, ""},  // the watch loop in the console, ended by the end of its input
};

struct Ended {
    std::optional<int> status;  // nullopt: it did not end within the limit
    std::string standardError;
    bool skipped = false;  // the read-only mount could not be made here
};

constexpr int kNoReadOnlyMount = 97;

class UnrecordedStart : public ::testing::Test {
protected:
    // Runs the program of the build with MERVANE_ROOT at root, from a folder of its own. A
    // read-only root is a read-only bind mount in namespaces of the test's own where they can
    // be made, else a folder without write permission (which holds only without root's rights).
    Ended Run(const Program& program, const std::string& root, Root kind) {
        Ended ended;
        const std::string error = scratch / "stderr";
        fs::remove(error);
        std::string script = "\"$0\" \"$@\" 2>'" + error + "'";
        std::vector<std::string> args;
        if (kind == Root::ReadOnly && IsolatedShell::Available()) {
            script = "mount --bind '" + root + "' '" + root + "' && mount -o remount,bind,ro '" + root + "' '" + root +
                     "' || exit " + std::to_string(kNoReadOnlyMount) + "; " + script;
            args = agenttest::InNamespaces(script);
        } else if (kind == Root::ReadOnly) {
            fs::permissions(root + "/log", fs::perms::owner_write, fs::perm_options::remove);
            fs::permissions(root, fs::perms::owner_write, fs::perm_options::remove);
            args = {"/bin/sh", "-c", script};
        } else {
            args = {"/bin/sh", "-c", script};
        }
        args.push_back(Bin(program.name));
        args.insert(args.end(), program.args.begin(), program.args.end());
        std::vector<std::string> env = agenttest::EnvironmentWithoutOurs();
        env.push_back("MERVANE_ROOT=" + root);
        env.push_back("MERVANE_UI=headless");
        const pid_t pid = agenttest::Spawn(args, env, startedFrom, -1, "/dev/null");
        if (pid <= 0) return ended;
        int status = 0;
        if (WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30s)) {
            ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ended.skipped = ended.status == kNoReadOnlyMount;
        ended.standardError = ReadFile(error);
        return ended;
    }

    // The lines of text that hold every one of the words.
    static int LinesWithAll(const std::string& text, const std::vector<std::string>& words) {
        int lines = 0;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            bool all = true;
            for (const std::string& word : words) all = all && line.find(word) != std::string::npos;
            lines += all ? 1 : 0;
            start = end + 1;
        }
        return lines;
    }

    // Every program started with the install folder at root, failing as kind does with the
    // cause error: each ends as before and names the folder and the cause in one line.
    void EachProgramTells(Root kind, const std::string& root, int error) {
        fs::create_directories(startedFrom);
        for (const Program& program : kPrograms) {
            std::string command = program.name;
            for (const std::string& arg : program.args) command += " " + arg;
            SCOPED_TRACE(command);
            const Ended ended = Run(program, root, kind);
            if (ended.skipped) GTEST_SKIP() << "no read-only bind mount can be made in the namespaces here";
            ASSERT_EQ(ended.status, std::optional<int>(program.status)) << ended.standardError;
            // The folder named: the install folder, or the updater's "log" in an install
            // folder that exists but cannot be written.
            const std::string folder = kind == Root::ReadOnly ? root + program.logFolder : root;
            EXPECT_EQ(LinesWithAll(ended.standardError, {folder + ":", std::strerror(error)}), 1)
                << ended.standardError;
            // Nothing went anywhere else: no log in the folder it was started from.
            EXPECT_TRUE(fs::is_empty(startedFrom)) << fs::directory_iterator(startedFrom)->path();
            fs::remove_all(startedFrom);
            fs::create_directories(startedFrom);
        }
    }

    testsupport::TempFolder scratch{"mervane-unrecorded"};
    const std::string startedFrom = scratch / "started-from";
};

TEST_F(UnrecordedStart, AMissingInstallFolderIsNamedWithItsCause) {
    EachProgramTells(Root::Missing, scratch / "missing", ENOENT);
}

TEST_F(UnrecordedStart, AnInstallFolderBelowAFileIsNamedWithItsCause) {
    WriteFile(scratch / "plain", "");
    EachProgramTells(Root::BelowAFile, scratch / "plain/root", ENOTDIR);
}

TEST_F(UnrecordedStart, AnInstallFolderThatCannotBeWrittenIsNamedWithItsCause) {
    const std::string root = scratch / "read-only";
    fs::create_directories(root + "/log");
    const bool mounted = IsolatedShell::Available();
    if (!mounted && ::geteuid() == 0)
        GTEST_SKIP() << "running as root without user namespaces: no folder can be kept from being written";
    // A read-only mount refuses root too; a folder without write permission refuses others.
    EachProgramTells(Root::ReadOnly, root, mounted ? EROFS : EACCES);
    std::error_code ignored;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::permissions(root + "/log", fs::perms::owner_all, fs::perm_options::add, ignored);
    EXPECT_TRUE(fs::is_empty(root + "/log")) << "a log was made in the folder that cannot be written";
}

}  // namespace
}  // namespace acceptance
