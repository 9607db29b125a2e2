#pragma once

// The agent as a shop's till would run it, for tests: an install folder in a temporary
// directory with its settings files, bitmaps, batch files and the adb and wembo stand-ins; the
// agent started as a process of its own from that folder; a client for the window layer's
// probe socket; and readers for the agent's logs and the stand-ins' command lines.
//
// Every wait takes a limit and reports failure when it passes, so a test fails instead of
// hanging. Each InstallRoot picks its own ports and folder, so tests run in parallel.
//
// The agent ends programs by name (adb, wembo) and starts "wembo tray". Where the system allows
// it, each agent runs in user, process and mount namespaces of its own (unshare), so that it
// can neither see nor end the stand-ins of other tests.

#include "testing/TestSupport.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

namespace agenttest {

using Ms = std::chrono::milliseconds;

// CP949 bytes to UTF-8 and back, for log lines and settings files.
std::string Utf8(const std::string& cp949);
std::string Cp949(const std::string& utf8);

// Files, counts, waits and free ports of the test-support library.
using testsupport::Count;
using testsupport::FreePort;
using testsupport::FreeReceiptPort;
using testsupport::ReadFile;
using testsupport::WaitUntil;
using testsupport::WriteFile;

// The command that runs script in new user, PID and mount namespaces (root inside), the shell
// being the namespace's first process; everything in them ends with it. Arguments appended
// to the command are the script's $0, $1 ...
std::vector<std::string> InNamespaces(const std::string& script);

// Starts args[0] (a path) with exactly env, in folder when it is not empty. Standard input
// comes from stdinFd, or the null device for -1; standard output and error are appended to
// the file output, or inherited when it is empty. -1 when it cannot start.
pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env, const std::string& folder, int stdinFd = -1,
            const std::string& output = "");

// The settings of the three files, as key -> value per file and section. Keys listed in
// `omit` ("IP", "CALLCENTER", ...) are left out of their file.
struct Settings {
    std::string ip = "127.0.0.1";
    std::string port{};  // server.ini [Agent] PORT; the membership server's port
    std::string https = "0";
    std::string autosave = "0";
    std::string callcenter = "1588-0000";
    std::string partners = "http://127.0.0.1/partners";
    std::string remote = "http://127.0.0.1/remote";
    std::string posType = "OKPOS";
    std::string printPort = "COM1";
    // server.ini [Update]: written only when updateUrl is not empty.
    std::string updateUrl{};
    std::string updatePort = "80";
    std::string updateFolder = "agent";
    std::string updateRevision = "rev.txt";
    std::set<std::string> omit{};
};

class InstallRoot {
public:
    // Makes /tmp/<prefix>-XXXXXX and points MERVANE_ROOT of the test process at it; throws
    // std::runtime_error when the folder cannot be made.
    explicit InstallRoot(const std::string& prefix = "mervane-agent");
    ~InstallRoot();
    InstallRoot(const InstallRoot&) = delete;
    InstallRoot& operator=(const InstallRoot&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

    // Writes server.ini, data.ini and port.ini in CP949 with CR LF.
    void WriteSettings(const Settings& settings);
    // Removes these bitmaps from the install folder's res/.
    void RemoveBitmaps(const std::vector<unsigned>& ids);
    // A batch file of the install (run by /bin/sh): body as it stands.
    void WriteBatch(const std::string& name, const std::string& body);
    // A registry DWORD of the agent (HKLM\SOFTWARE\Brellix), read or written through the
    // registry store of this root; MERVANE_ROOT of the test process is pointed here for it.
    std::optional<std::uint32_t> ReadReg(const std::wstring& name) const;
    void WriteReg(const std::wstring& name, std::uint32_t value) const;

    bool Has(const std::string& name) const;
    std::string Read(const std::string& name) const;
    void Write(const std::string& name, const std::string& data) const;

    // The day's main log (Log_Brellix_YYYYMMDD.txt) and raw-data log in UTF-8; "" while none.
    std::string MainLog() const;
    std::string RawLog() const;
    std::vector<std::string> MainLogLines() const;
    // Waits until a line of the main log contains text (UTF-8); false after the limit.
    bool WaitForLog(const std::string& text, Ms limit = Ms(10000)) const;
    // How often a line containing text occurs in the main log.
    int CountLog(const std::string& text) const;

    // The command lines a stand-in (adb, wembo) recorded, one per run.
    std::vector<std::string> Commands(const std::string& standIn) const;
    // The processes (not zombies) running the program `name` of this root, a stand-in or the
    // agent itself (found by executable path).
    std::vector<pid_t> StandInPids(const std::string& name) const;

    std::string ProbeSocket() const { return File("probe.sock"); }
    int ReceiptPort() const { return m_receiptPort; }

private:
    testsupport::TempFolder m_folder;
    std::string m_path;
    int m_receiptPort = 0;
};

// This process's environment without the variables that steer the system's programs (MERVANE_*)
// and without a display: the start of a program under test, which adds its own.
std::vector<std::string> EnvironmentWithoutOurs();

// The agent program, started from the install folder (a hard link to the build's Brellix, or a
// copy, with the parser beside it).
class AgentProcess {
public:
    struct Options {
        std::vector<std::string> args;  // the command-line tail; default: the start switch
        bool useDefaultArgs = true;
        bool probe = true;                       // MERVANE_UI_PROBE set to the root's probe socket
        int tabletPort = 0;                      // MERVANE_TABLET_PORT; 0: a free port nobody serves
        std::string display;                     // a DISPLAY for the X11 back-end; "" runs headless
        std::map<std::string, std::string> env;  // more variables (MERVANE_WEMBO_MODE, ...)
    };

    AgentProcess(const InstallRoot& root, Options options);
    ~AgentProcess();  // kills what is left of the agent and its namespace
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    bool Start();
    // The agent's exit code once it ended (128 + n after signal n), or nullopt after the limit.
    std::optional<int> Wait(Ms limit);
    bool Running();
    // The agent's own process id as this process sees it; -1 when not found.
    pid_t AgentPid(Ms limit = Ms(5000));
    bool Signal(int signal);
    void Kill();
    // For a failure's message: the agent's threads (name, state, where each sleeps in the
    // kernel) and the processes it started, so that a shutdown that hangs shows where.
    std::string Describe();

    std::chrono::steady_clock::time_point Started() const { return m_started; }
    static bool Isolated();

private:
    const InstallRoot& m_root;
    Options m_options;
    pid_t m_pid = -1;  // the unshare (or the agent when not isolated)
    pid_t m_agent = -1;
    std::optional<int> m_exit;
    std::chrono::steady_clock::time_point m_started;
};

// A window as the probe lists it.
struct ProbeWindow {
    std::string hwnd;
    std::string parent;
    int id = 0;
    std::string className;  // UTF-8
    std::string title;      // UTF-8
    int left = 0, top = 0, right = 0, bottom = 0;
    bool visible = false;
    bool enabled = false;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// One connection to the probe socket (the probe serves one client at a time).
class ProbeClient {
public:
    explicit ProbeClient(std::string socketPath) : m_path(std::move(socketPath)) {}
    ~ProbeClient();
    ProbeClient(const ProbeClient&) = delete;
    ProbeClient& operator=(const ProbeClient&) = delete;

    // Connects (a connection made before is closed first: the probe of an agent that was
    // started again), trying again until the socket accepts or the limit passes.
    bool Connect(Ms limit = Ms(15000));
    // The answer lines of one command without the closing "."; nullopt when the link broke
    // or no answer came within the limit.
    std::optional<std::vector<std::string>> Ask(const std::string& command, Ms limit = Ms(15000));
    bool Ok(const std::string& command);

    std::vector<ProbeWindow> List();
    // The first listed window for which pred holds, asking again until the limit passes.
    std::optional<ProbeWindow> WaitWindow(const std::function<bool(const ProbeWindow&)>& pred, Ms limit = Ms(10000));
    std::optional<ProbeWindow> Control(int id, Ms limit = Ms(10000));
    std::string Texts(const std::string& hwnd);

private:
    std::string m_path;
    int m_fd = -1;
    std::string m_buffer;
};

// The agent's floating main window: a standard dialog titled "메르베인" of the window bitmap's
// size (the status panel shares its class and title, not its size).
bool IsMainWindow(const ProbeWindow& w);

// Parses one "window ..." line of the probe's list; nullopt for another line.
std::optional<ProbeWindow> ParseWindowLine(const std::string& line);

}  // namespace agenttest
