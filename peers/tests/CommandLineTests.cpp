// The local peers as people type them, run as programs: each answers --help with its usage and
// exit status 0, and the update server refuses a folder it cannot serve.

#include "testing/TestSupport.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// MERVANE_PEER_BIN is a macro the build must define as the folder of the peer programs.
std::string Bin(const std::string& program) { return std::string(MERVANE_PEER_BIN) + "/" + program; }

// A program ended by a signal gets 128 plus the signal's number as its exit, as in a shell:
// SIGTERM, 15, gives 143.
struct Ran {
    std::optional<int> exit;  // nullopt: still running at the limit (then killed)
    std::string out, err;
};

// Runs program with args, its output and errors into files of a temporary folder; ends it
// with SIGTERM once `running` says it has done enough, or kills it at the limit.
Ran RunProgram(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds limit = 10s,
               const std::function<bool(const Ran&)>& running = {}) {
    testsupport::TempFolder folder("mervane-peer-cli");
    const std::string out = folder / "out", err = folder / "err";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // A program that reads standard input meets its end at once instead of waiting on the test's
    // terminal.
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The array holds bare pointers into program and args, which outlive the spawn, and must end
    // with a null pointer.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    Ran run;
    // posix_spawn returns its error as a number. Nothing was started in that case, so there is no
    // child to wait for.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return run;
    }
    int status = 0;
    const bool ended = testsupport::WaitUntil(
        [&] {
            // WNOHANG returns 0 while the program runs. Once it returns the pid, the child is
            // reaped and status holds its end.
            if (::waitpid(pid, &status, WNOHANG) == pid) return true;
            // Only the output is refreshed for the running check; err is still empty when the
            // callback sees it.
            run.out = testsupport::ReadFile(out);
            // Sent again on each round until the program ends. The child has not been reaped here,
            // so the pid is still its own.
            if (running && running(run)) ::kill(pid, SIGTERM);
            return false;
        },
        limit);
    // At the limit the child is killed and reaped, and run.exit stays empty so that the caller can
    // tell this from a normal end.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        run.exit = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.exit = 128 + WTERMSIG(status);
    }
    // Read once more, because the program may have written after the last round.
    run.out = testsupport::ReadFile(out);
    run.err = testsupport::ReadFile(err);
    return run;
}

TEST(PeerCommandLine, EveryPeerAnswersHelpWithItsUsageAndExitsAtOnce) {
    const struct {
        const char* program;
        std::vector<std::string> mentions;  // what its usage must name
    } peers[] = {
        {"mervane-update-server", {"FOLDER", "HTTP-PORT", "--digests"}},
        {"tablet_app", {"--port", "--version", "query PHONE", "confirm SMS|PWD PHONE CODE"}},
        {"capture_send", {"--port", "--pieces", "--copies", "FILE"}},
        {"mervane-membership-server", {"--host", "--port", "--seed", "--files", "/control/fault"}},
    };
    for (const auto& peer : peers) {
        for (const char* help : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(peer.program) + " " + help);
            const Ran run = RunProgram(Bin(peer.program), {help});
            // A wrong exit ends the whole test, as the text checks below would say little after
            // it.
            ASSERT_EQ(run.exit, std::optional<int>(0)) << run.out << run.err;
            // rfind from position 0 matches only at the very start, so nothing may be printed
            // before the usage.
            EXPECT_EQ(run.out.rfind("usage: ", 0), 0u) << run.out;
            for (const std::string& mention : peer.mentions)
                EXPECT_NE(run.out.find(mention), std::string::npos) << run.out;
            EXPECT_EQ(run.err, "");
        }
    }
}

// Three arguments that name no folder must each end the server with status 2 and a message naming
// them, without the "http " line that marks serving. A server that kept running would reach the
// limit and fail the status check.
TEST(PeerCommandLine, TheUpdateServerServesAFolderAndRefusesWhatIsNone) {
    testsupport::TempFolder folder("mervane-peer-release");
    testsupport::WriteFile(folder / "a-file", "not a folder");
    const struct {
        const char* what;
        std::string path;
    } refused[] = {
        {"a folder that does not exist", folder / "missing"},
        {"a file", folder / "a-file"},
        {"a mistyped switch", "--hlep"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const Ran run = RunProgram(Bin("mervane-update-server"), {c.path, "0", "0"});
        EXPECT_EQ(run.exit, std::optional<int>(2)) << run.out << run.err;
        EXPECT_EQ(run.out.find("http "), std::string::npos) << "it served " << c.path;
        EXPECT_NE(run.err.find("no folder " + c.path), std::string::npos) << run.err;
    }
    // A folder that exists is served until the stop signal.
    const Ran served = RunProgram(Bin("mervane-update-server"), {folder.Path(), "0", "0"}, 10s,
                                  [](const Ran& r) { return r.out.find("http ") != std::string::npos; });
    EXPECT_NE(served.out.find("http "), std::string::npos) << served.out << served.err;
    // Exit 0 shows that the server handled the signal and ended by itself; dying from it would
    // give 143.
    EXPECT_EQ(served.exit, std::optional<int>(0)) << served.err;
}

}  // namespace
