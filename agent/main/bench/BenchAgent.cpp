// bench_agent: the agent program as a till runs it, with the local peers.
//
//   StartToLogin   exec of the program to its login dialog shown (polled through the probe)
//   Idle           the logged-in agent over 10 s: CPU time (utime + stime of every thread,
//                  /proc/<pid>/stat) as a share of one core, context switches per second
//                  (voluntary and involuntary, summed over /proc/<pid>/task/*/status), and
//                  peak RSS (VmHWM); beside it the same figures of a process that only sleeps.

#include "agent/main/tests/AgentHarness.h"

#include "peers/membership/MembershipServer.h"
#include "peers/tablet/TabletApp.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; the baselines hand it to posix_spawn so their
// children get this process's environment.
extern char** environ;

namespace {

using namespace agenttest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Reads to the end of the stream, as files in /proc report a size of 0. A file that cannot be
// opened gives an empty text.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path);
    std::stringstream data;
    data << in.rdbuf();
    return data.str();
}

// Readings at one moment. CPU time and switches are running totals that Report turns into rates by
// subtraction; hwmKb is already a peak and is used as it stands.
struct Sample {
    double cpuSeconds = 0;
    long switches = 0;
    long hwmKb = 0;
};

long StatusValue(const std::string& status, const std::string& key) {
    // The first match counts: "voluntary_ctxt_switches:" is also the tail of the nonvoluntary
    // line, but the kernel prints the voluntary one first. atol skips the tab after the colon and
    // stops before a unit such as " kB".
    const std::size_t at = status.find(key + ":");
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + key.size() + 1);
}

Sample Measure(pid_t pid) {
    Sample s;
    const std::string stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
    // The program name in parentheses may itself hold blanks or ')', so the split into fields
    // starts two characters after the last ')', at the state.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Counting starts at 3 because the pid and the name, fields 1 and 2, were cut off; utime and
    // stime are fields 14 and 15 of the line.
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) {
            stime = std::atol(field.c_str());
            break;
        }
    }
    // The kernel counts in clock ticks: at 100 ticks a second, utime 20 and stime 5 make 0.25 s.
    s.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::error_code error;
    // The switch counts in a status file are those of one thread, so the threads are summed; CPU
    // time and VmHWM already cover the whole process.
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const std::string status = ReadWhole(task.path().string() + "/status");
        s.switches +=
            StatusValue(status, "voluntary_ctxt_switches") + StatusValue(status, "nonvoluntary_ctxt_switches");
    }
    s.hwmKb = StatusValue(ReadWhole("/proc/" + std::to_string(pid) + "/status"), "VmHWM");
    return s;
}

// Samples pid twice, `over` apart, and stores the differences as counters. CPU time growing by
// 0.05 s over 10 s is reported as 0.5 percent of one core.
void Report(benchmark::State& state, pid_t pid, std::chrono::seconds over) {
    const Sample before = Measure(pid);
    std::this_thread::sleep_for(over);
    const Sample after = Measure(pid);
    const double seconds = static_cast<double>(over.count());
    state.counters["cpu_percent"] = 100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds;
    state.counters["switches_per_s"] = static_cast<double>(after.switches - before.switches) / seconds;
    // The peak since the process started, so for the agent it includes the start and the login,
    // not just the idle time.
    state.counters["peak_rss_MB"] = static_cast<double>(after.hwmKb) / 1024.0;
}

// An install with its peers and the agent started.
struct Till {
    // The folder comes first because the settings and the agent need it. Members are destroyed in
    // reverse, so the probe and the agent go before the peers and the folder.
    InstallRoot root;
    std::unique_ptr<membership::Server> server;
    peer::TabletApp tablet;
    std::unique_ptr<AgentProcess> agent;
    std::unique_ptr<ProbeClient> probe;

    // The server starts before the settings are written, since its port is known only then and the
    // agent finds it through server.ini.
    Till() {
        server = std::make_unique<membership::Server>(membership::Server::LoadSeed(MERVANE_MEMBERSHIP_SEED));
        Settings settings;
        settings.port = std::to_string(server->Start());
        root.WriteSettings(settings);
    }
    // Returns once the probe lists the visible login dialog. Connecting retries until the agent
    // has opened its probe socket, so no wait is needed after Start.
    bool StartToLogin() {
        AgentProcess::Options options;
        options.tabletPort = static_cast<int>(tablet.Port());
        agent = std::make_unique<AgentProcess>(root, options);
        probe = std::make_unique<ProbeClient>(root.ProbeSocket());
        return agent->Start() && probe->Connect() &&
               probe->WaitWindow([](const ProbeWindow& w) { return w.title == "로그인" && w.visible; }, 30s);
    }
    // Each edit is clicked before typing so that the text goes to it. Login counts as finished
    // only when the agent has logged it and the tablet has received its message as well.
    bool LogIn() {
        for (auto [control, text] : {std::pair{8002, "store01"}, std::pair{8003, "pass01"}}) {
            const auto edit = probe->Control(control);
            if (!edit || !probe->Ok("click " + edit->hwnd) || !probe->Ok(std::string("type ") + text)) return false;
        }
        const auto button = probe->Control(8004);
        return button && probe->Ok("click " + button->hwnd) && root.WaitForLog("CBrellixDlg::SetIsLogin(1)", 30s) &&
               tablet.WaitForCount(0x19, 1, 10s);
    }
    // Asks the agent to end by itself and gives it 30 s; after that the AgentProcess destructor
    // kills whatever is left.
    ~Till() {
        if (agent && agent->Running()) {
            agent->Signal(SIGTERM);
            agent->Wait(30s);
        }
    }
};

// Only the stretch from the start to the visible dialog is timed. Setting up the till before it
// and ending the agent after it stay outside, which is why the time is set by hand.
void StartToLogin(benchmark::State& state) {
    for (auto _ : state) {
        Till till;
        const auto begin = std::chrono::steady_clock::now();
        if (!till.StartToLogin()) {
            state.SkipWithError("the login dialog did not show");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
}
BENCHMARK(StartToLogin)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The baseline of the start: a program that does nothing, from exec to its end.
void StartTrueBaseline(benchmark::State& state) {
    for (auto _ : state) {
        char program[] = "/bin/true";
        char* argv[] = {program, nullptr};
        const auto begin = std::chrono::steady_clock::now();
        pid_t pid = -1;
        // posix_spawn returns an error number instead of setting errno. Waiting for the child
        // inside the timed stretch puts its whole life into the figure.
        if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0 || ::waitpid(pid, nullptr, 0) != pid) {
            state.SkipWithError("cannot run /bin/true");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
}
BENCHMARK(StartTrueBaseline)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void IdleLoggedIn(benchmark::State& state) {
    for (auto _ : state) {
        Till till;
        if (!till.StartToLogin() || !till.LogIn()) {
            state.SkipWithError("the store login did not finish");
            return;
        }
        // Closing the probe also ends its polling, which would otherwise wake the agent during the
        // measurement.
        till.probe.reset();  // nobody at the screen
        // Lets the work that follows the login die down before the first sample.
        std::this_thread::sleep_for(2s);
        // AgentPid finds the agent itself; the process that was spawned may be only the namespace
        // wrapper around it.
        Report(state, till.agent->AgentPid(), 10s);
    }
}
BENCHMARK(IdleLoggedIn)->Iterations(1)->Unit(benchmark::kSecond);

void IdleSleeperBaseline(benchmark::State& state) {
    for (auto _ : state) {
        char program[] = "/bin/sleep";
        // Must outlast the 200 ms of settling and the 10 s of sampling, or the second sample would
        // find no running process; the sleeper is killed afterwards.
        char seconds[] = "30";
        char* argv[] = {program, seconds, nullptr};
        pid_t pid = -1;
        if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start sleep");
            return;
        }
        // Keeps the sleeper's exec and start-up out of the first sample.
        std::this_thread::sleep_for(200ms);
        Report(state, pid, 10s);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}
BENCHMARK(IdleSleeperBaseline)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
