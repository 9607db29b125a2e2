/*
 * Finds, starts and closes an external keyboard program named by environment variables. Each call
 * reads the variables anew and nothing is remembered between calls, so whether a keyboard is open
 * is judged from the window and the running program at that moment. RunOsk combines the check and
 * the start.
 */
#include "agent/dialogs/OnScreenKeyboard.h"

#include "platform/system/Paths.h"
#include "platform/system/Process.h"
#include "platform/text/Text.h"
#include "platform/ui/Win32Types.h"
#include "platform/ui/Wnd.h"
#include "shared/log/Log.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace osk {
namespace {

constexpr std::chrono::milliseconds kCloseWait{1000};

std::string Setting(const char* name) {
    // getenv gives null for an unset variable, which a std::string must not be built from; unset
    // and empty thus look the same to the callers.
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::vector<std::string> Command() {
    const std::string line = Setting("MERVANE_OSK_COMMAND");
    // A command of blanks and tabs alone counts as not configured.
    if (line.find_first_not_of(" \t") == std::string::npos) return {};
    return os::SplitCommandLine(line);
}

// The configured program as a file: its absolute path, or nothing when none is configured or
// found.
std::optional<std::string> Program() {
    const std::vector<std::string> argv = Command();
    if (argv.empty() || argv[0].empty()) return std::nullopt;
    return os::ResolveProgram(argv[0]);
}

ui::HWND KeyboardWindow() {
    const std::wstring cls = text::Utf8ToWide(Setting("MERVANE_OSK_CLASS"));
    if (cls.empty()) return nullptr;
    // The null title makes the class name alone decide the match.
    return ui::FindWindow(cls.c_str(), nullptr);
}

}  // namespace

bool IsOpen() {
    if (KeyboardWindow() != nullptr) return true;
    const std::optional<std::string> program = Program();
    return program && os::IsProgramRunning(*program);
}

bool Open() {
    std::vector<std::string> argv = Command();
    if (argv.empty()) return false;
    const os::StartResult started = os::StartHidden(argv);
    if (!started.Started()) {
        LogWriteUtf8("[Error] 화상 키보드를 실행할 수 없습니다: %s (%u)", argv[0].c_str(), started.code);
        return false;
    }
    LogWrite("RunOsk: %s", argv[0].c_str());
    return true;
}

void Close() {
    // A kForeignWindow result counts as open in IsOpen but gets no WM_CLOSE here; such a keyboard
    // can only be ended through its program below.
    if (const ui::HWND window = KeyboardWindow(); window != nullptr && window != ui::kForeignWindow) {
        if (ui::CWnd* w = ui::CWnd::FromHandle(window)) w->SendMessage(ui::WM_CLOSE);
    }
    const std::optional<std::string> program = Program();
    // This runs even after a WM_CLOSE was sent, for a program that is still running. EndProcesses
    // takes the bare file name, so a path /opt/kb/osk is passed as osk.
    if (program && os::IsProgramRunning(*program))
        os::EndProcesses(std::filesystem::path(*program).filename().string(), kCloseWait);
}

}  // namespace osk

void RunOsk() {
    if (osk::IsOpen()) return;
    osk::Open();
}
