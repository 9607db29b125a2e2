#include "shared/process/SystemCmd.h"

#include "platform/system/Files.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"
#include "platform/system/Thread.h"
#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"
#include "shared/process/ProcessUtil.h"

namespace {

constexpr size_t kMaxFolderChars = 259;

const std::string kModulePrefix = text::Ansi("Module 경로: ");
const std::string kResultPrefix = text::Ansi("리턴: ");
const std::string kNotReady = text::Ansi("[Error] Cmd를 사용할 수 없습니다");

CSystemCmd::Hooks RealHooks() {
    CSystemCmd::Hooks hooks;
    // As system(NULL) asks: is there a command processor that can start programs.
    hooks.ready = [] { return os::IsExecutable("/bin/sh"); };
    hooks.sleep = [](std::chrono::milliseconds pause) { os::Sleep(pause); };
    return hooks;
}

// The argument vector as one line for the log, quoted where an argument holds blanks.
std::string Shown(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& arg : argv) {
        if (!line.empty()) {
            line += ' ';
        }
        bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
        line += quote ? "\"" + arg + "\"" : arg;
    }
    return line;
}

}  // namespace

CSystemCmd::CSystemCmd() : CSystemCmd(RealHooks()) {}

CSystemCmd::CSystemCmd(Hooks hooks) : m_hooks(std::move(hooks)) {
    LogWrite("CSystemCmd(void)");
    std::string module = os::ModulePath();
    m_strFolder = module.substr(0, std::min(module.rfind('/'), module.size()));
    if (m_strFolder.size() > kMaxFolderChars) {
        m_strFolder.resize(kMaxFolderChars);
    }
    LogWrite("%s%s", kModulePrefix.c_str(), m_strFolder.c_str());
}

int CSystemCmd::Command(const char* commandLine, std::chrono::milliseconds limit) {
    LogWrite("Command(char *)");
    std::string line = commandLine != nullptr ? commandLine : "";
    return Run(os::SplitCommandLine(line), line, limit);
}

int CSystemCmd::Command(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    LogWrite("Command(char *)");
    return Run(argv, Shown(argv), limit);
}

int CSystemCmd::Run(const std::vector<std::string>& argv, const std::string& shown, std::chrono::milliseconds limit) {
    std::lock_guard guard(m_lock);
    ui::OutsideWait wait;
    if (IsReady() != 1) {
        LogWrite("%s", kNotReady.c_str());
        m_nResult = -1;
        return m_nResult;
    }
    LogWrite("%s", shown.c_str());
    if (!PumpWaitingMessages()) {
        // The agent is ending: a command started now would only be ended again.
        LogWrite("[Warning] Command: not started, a quit is waiting");
        m_nResult = -1;
        LogWrite("%s%d", kResultPrefix.c_str(), m_nResult);
        return m_nResult;
    }
    os::RunOptions options;
    options.timeout = limit;
    options.idle = [] { return PumpWaitingMessages(); };
    options.endOnGiveUp = true;
    os::RunResult result = os::RunProgram(argv, options);
    switch (result.status) {
    case os::WaitStatus::TimedOut:
        LogWrite("[Error] Command: no end after %lld ms, ended", static_cast<long long>(limit.count()));
        m_nResult = -1;
        break;
    case os::WaitStatus::Stopped:
        LogWrite("[Warning] Command: ended, a quit is waiting");
        m_nResult = -1;
        break;
    default: m_nResult = result.exitCode; break;
    }
    LogWrite("%s%d", kResultPrefix.c_str(), m_nResult);
    return m_nResult;
}

int CSystemCmd::IsReady() {
    LogWrite("IsReady(void)");
    ui::OutsideWait wait;
    int waits = 0;
    while (!m_hooks.ready()) {
        if (!PumpWaitingMessages()) {
            LogWrite("[Warning] IsReady: a quit is waiting");
            return -1;
        }
        m_hooks.sleep(std::chrono::milliseconds(kReadyPollMs));
        if (++waits > kReadyMaxWaits) {
            LogWrite("[Error] Timeout %d(100 ms unit)/%d", waits, kReadyMaxWaits);
            return -1;
        }
    }
    LogWrite("OK!!!");
    return 1;
}

int CSystemCmd::GetLastResult() const {
    std::lock_guard guard(m_lock);
    return m_nResult;
}
