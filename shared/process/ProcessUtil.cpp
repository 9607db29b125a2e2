#include "shared/process/ProcessUtil.h"

#include "platform/system/Files.h"
#include "platform/system/Paths.h"
#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"

#include <mutex>

namespace {

constexpr size_t kMaxPathChars = 259;

const std::string kLoopNote = text::Ansi("[Info] 무한루프를 돈다면 여기야!!");

std::mutex g_pumpLock;
MessagePump g_pump;  // guarded by g_pumpLock; empty: the window layer's delivery

}  // namespace

void SetMessagePump(MessagePump pump) {
    std::lock_guard guard(g_pumpLock);
    g_pump = std::move(pump);
}

bool PumpWaitingMessages() {
    MessagePump pump;
    {
        std::lock_guard guard(g_pumpLock);
        pump = g_pump;
    }
    if (pump) {
        return pump();
    }
    return ui::DeliverWaitingMessages() == ui::Delivery::Done;
}

void ExecuteProcess(const std::wstring& commandLine) {
    os::StartResult result = os::StartHidden(text::WideToUtf8(commandLine));
    LogWrite("ExecuteProcess(%s): Ret: %d", text::WideToCp949(commandLine).c_str(), static_cast<int>(result.code));
}

int IsProcessRunning(const std::wstring& moduleName) {
    const std::string name = text::WideToUtf8(moduleName);
    if (moduleName.find_first_of(L"\\/") != std::wstring::npos) return os::IsProgramRunning(name) ? 1 : 0;
    return os::IsProcessRunning(name) ? 1 : 0;
}

int IsProcessRunning(const char* moduleName) {
    return moduleName != nullptr && os::IsProcessRunning(moduleName) ? 1 : 0;
}

void ExitProcess(const std::wstring& moduleName, ExitLog log) {
    const bool logging = log == ExitLog::Write;
    const std::string name8 = text::WideToCp949(moduleName);
    if (logging) {
        LogWrite("ExitProcess(%s)", name8.c_str());
    }
    const std::string name = text::WideToUtf8(moduleName);
    const auto timeout = std::chrono::milliseconds(kExitProcessTimeoutMs);
    const bool program = moduleName.find_first_of(L"\\/") != std::wstring::npos;
    os::EndResult result = program ? os::EndProgram(name, timeout) : os::EndProcesses(name, timeout);
    if (!result.listed) {
        if (logging) {
            LogWrite("!EnumProcesses");
        }
        return;
    }
    // A process that will not go is worth a line in every copy: the caller goes on without it.
    if (result.timedOut > 0) {
        LogWrite("[Warning] ExitProcess(%s): %d still running after %d ms", name8.c_str(), result.timedOut,
                 kExitProcessTimeoutMs);
    }
    if (result.refused > 0) {
        LogWrite("[Warning] ExitProcess(%s): %d could not be ended", name8.c_str(), result.refused);
    }
}

int RunBatFile(const std::wstring& fileName, AtQuit atQuit) {
    const std::string name8 = text::WideToCp949(fileName);
    LogWrite("RunBatFile: %s", name8.c_str());
    LogWrite("%s", kLoopNote.c_str());
    ui::OutsideWait wait;  // input waits for the batch file's end
    os::RunOptions options;
    options.timeout = std::chrono::milliseconds(kBatchTimeoutMs);
    // The pump stops at a waiting quit and leaves it queued; a wait that is part of quitting
    // goes on regardless.
    options.idle = [atQuit] { return PumpWaitingMessages() || atQuit == AtQuit::Finish; };
    os::RunResult result = os::RunBatch(text::WideToUtf8(fileName), options);
    switch (result.status) {
    case os::WaitStatus::Exited: break;
    case os::WaitStatus::StartFailed: LogWrite("[Warning] RunBatFile: %s cannot be started", name8.c_str()); break;
    case os::WaitStatus::TimedOut:
        LogWrite("[Warning] RunBatFile: %s still running after %d ms", name8.c_str(), kBatchTimeoutMs);
        break;
    case os::WaitStatus::Stopped:
        LogWrite("[Warning] RunBatFile: %s left running, a quit is waiting", name8.c_str());
        break;
    }
    return 0;
}

DWORD EndThread(os::Thread* thread) {
    LogWrite("EndThread(%d, %d)", thread != nullptr ? static_cast<int>(thread->Id()) : 0, kEndThreadTimeoutMs);
    if (thread == nullptr) {
        return 0;
    }
    if (thread->WaitFor(std::chrono::milliseconds(kEndThreadTimeoutMs)) == os::Thread::WaitResult::Ended) {
        LogWrite("WaitForSingleObject: WAIT_OBJECT_0");
        return kWaitObject0;
    }
    LogWrite("WaitForSingleObject: WAIT_TIMEOUT");
    return kWaitTimeout;
}

void CreateFolders(const char* path) {
    if (path == nullptr) {
        return;
    }
    std::string_view whole(path);
    if (whole.size() > kMaxPathChars) {
        whole = whole.substr(0, kMaxPathChars);
    }
    auto create = [](std::string_view folder) { os::MakeFolder(os::MapPath(folder), 0755); };
    for (size_t i = 0; i < whole.size(); ++i) {
        if ((whole[i] == '\\' || whole[i] == '/') && i > 0 && whole[i - 1] != ':') {
            create(whole.substr(0, i));
        }
    }
    create(whole);
}
