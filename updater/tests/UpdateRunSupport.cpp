/*
 * Lays out a release folder and an install root on disk, runs the update program on them as a
 * child process, and reads back what it left. Construction starts the HTTP server and points
 * server.ini at its port, so a test normally calls Publish, then RunUpdate, then the readers.
 * Nothing is handed over in memory: the child gets its paths through environment variables, and
 * the log, copied files and recorded starts are read from the install root afterwards.
 */
#include "updater/tests/UpdateRunSupport.h"

#include "platform/system/Registry.h"
#include "platform/text/Text.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace updatetest {

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& data) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives an empty string, the same as an empty file; Starts relies on
// this before the first start is recorded.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    return data.str();
}

}  // namespace

TempFolder::TempFolder() {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, which then holds
    // the real folder name.
    std::string pattern = (fs::temp_directory_path() / "mervane-release-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempFolder::~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    fs::remove_all(m_path, error);
}

// m_serverFolder is declared before m_server, so the folder exists when the server gets its path.
UpdateRun::UpdateRun() : m_server(m_serverFolder.Path()) {
    fs::create_directories(Root("log"));
    InstallStandIn("Brellix");
    m_httpPort = m_server.StartHttp();
    if (m_httpPort <= 0) throw std::runtime_error("the update server cannot listen");
    WriteServerIni("http://127.0.0.1", m_httpPort);
}

// Runs before the members are destroyed, so the server stops while its folder still exists.
UpdateRun::~UpdateRun() { m_server.Stop(); }

void UpdateRun::Publish(const std::string& version, const std::vector<ReleaseFile>& files,
                        const std::string& extraRegistry, const std::string& runList) {
    // extraRegistry lands inside the [$registry] section and must end with its own "\r\n", or the
    // next section header joins its last line.
    std::string info = "[$registry]\r\npath=SOFTWARE\\Mervane\\Release\r\nversion=" + version + "\r\n" + extraRegistry;
    if (!runList.empty()) info += "[$run_downloaded]\r\n" + runList;
    for (const ReleaseFile& file : files) {
        // Any value from 0 up is published as given, even if it disagrees with the content; 3
        // bytes of content with -1 give sourcesize=3.
        const long size = file.sourcesize >= 0 ? file.sourcesize : static_cast<long>(file.content.size());
        info += "[" + file.name + "]\r\nversion=" + file.version +
                "\r\nskippable=" + (file.skippable ? "true" : "false") + "\r\nsourcesize=" + std::to_string(size) +
                "\r\npath=" + file.path + "\r\nurl=" + file.url + "\r\n";
        // url and name are joined without a separator: "sub/" and "a.dll" give release/sub/a.dll,
        // but "sub" gives release/suba.dll.
        WriteFile(fs::path(m_serverFolder.Path()) / "release" / (file.url + file.name), file.content);
    }
    const fs::path infoFile = fs::path(m_serverFolder.Path()) / "release" / "info.txt";
    WriteFile(infoFile, text::Utf8ToCp949(info));
    // Comes last because the files and info.txt must already be on disk.
    if (m_publishDigests && !update_peer::PublishDigests(infoFile.string()))
        throw std::runtime_error("cannot publish the digests");
}

void UpdateRun::WriteServerIni(const std::string& url, int port) {
    WriteFile(Root("server.ini"), "[Update]\r\nURL=" + url + "\r\nPORT=" + std::to_string(port) +
                                      "\r\nFOLDER=release\r\nREVISION=info.txt\r\n");
}

namespace {

constexpr const char* kUnshare = "/usr/bin/unshare";

// Takes both lists by value, since argv and envp point into these strings. The child gets only the
// given environment, and args[0] must be a full path because posix_spawn does not search PATH.
int Spawn(std::vector<std::string> args, std::vector<std::string> env, int timeoutMs) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return svctest::AwaitExitCode(pid, timeoutMs);
}

// Mapping the caller to root in a new user namespace lets an ordinary user create the others;
// --fork puts the command itself into the new process namespace.
std::vector<std::string> Isolate(std::vector<std::string> command) {
    std::vector<std::string> args{kUnshare, "--user", "--map-root-user", "--pid", "--fork", "--mount-proc"};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

}  // namespace

bool UpdateRun::Isolated() {
    // Tried once per test process by really running a command, because unshare can be installed
    // and still be refused by the system.
    static const bool isolated = ::access(kUnshare, X_OK) == 0 && Spawn(Isolate({"/bin/true"}), {}, 10000) == 0;
    return isolated;
}

// The exit code is saved before the after lines run, so they cannot change it by failing. An "exit
// 3" in before ends the shell early: Update never starts and the result is 3.
int UpdateRun::RunUpdate(const std::string& before, const std::string& after) {
    std::vector<std::string> env;
    // An inherited MERVANE_UI would otherwise stand twice in the list; DISPLAY is dropped without
    // a replacement.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("MERVANE_UI=", 0) != 0 && std::string(*e).rfind("DISPLAY=", 0) != 0)
            env.push_back(*e);
    env.push_back("MERVANE_UI=headless");
    env.push_back(std::string("UPDATE=") + UPDATE_PROGRAM);
    env.push_back("ROOT=" + m_root.Path());
    // The shell stays to the end, so that what Update started is reaped before the namespace goes.
    std::vector<std::string> command{"/bin/sh", "-c", before + "\n\"$UPDATE\"\ncode=$?\n" + after + "\nexit $code"};
    return Spawn(Isolated() ? Isolate(command) : command, env, 60000);
}

std::string UpdateRun::ReadRoot(const std::string& name) const { return ReadFile(Root(name)); }

bool UpdateRun::RootHas(const std::string& name) const {
    std::error_code error;
    return fs::exists(Root(name), error);
}

// Joins every file in the log folder in no fixed order; a missing folder gives an empty string.
std::string UpdateRun::Log() const {
    std::string all;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(Root("log"), error)) all += ReadFile(entry.path());
    return text::Cp949ToUtf8(all);
}

std::string UpdateRun::RegistryValue(const std::wstring& name) const {
    auto key = os::RegistryKey::Open(os::RootKey::LocalMachine, L"SOFTWARE\\Mervane\\Release");
    if (!key) return "<none>";
    const auto value = key->QueryString(name);
    return value ? text::WideToUtf8(*value) : "<none>";
}

// Each argument must be followed by a tab: "a\tb\t" gives {a, b}, while text after the last tab is
// dropped. An empty line counts as a start without arguments.
std::vector<std::vector<std::string>> UpdateRun::Starts(const std::string& name) const {
    std::vector<std::vector<std::string>> starts;
    std::istringstream lines(ReadFile(Root(name + ".args")));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> args;
        size_t start = 0;
        for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
            args.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        starts.push_back(args);
    }
    return starts;
}

bool UpdateRun::AwaitStarts(const std::string& name, size_t count) const {
    // The stand-in leaves no other trace to wait on than its file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // More starts than count also satisfy the wait, and a count of 0 returns at once.
    while (Starts(name).size() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int UpdateRun::Requested(const std::string& path) const {
    int count = 0;
    for (const std::string& request : m_server.Requests()) count += request == path ? 1 : 0;
    return count;
}

void UpdateRun::InstallStandIn(const std::string& relative) const {
    const fs::path target = Root(relative);
    fs::create_directories(target.parent_path());
    fs::copy_file(STAND_IN_PROGRAM, target, fs::copy_options::overwrite_existing);
    // Replaces the copied mode, so the owner can run the file whatever the source's permissions
    // were.
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::string UpdateRun::StandInBytes() { return ReadFile(STAND_IN_PROGRAM); }

}  // namespace updatetest
