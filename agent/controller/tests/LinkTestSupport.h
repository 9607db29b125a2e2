#pragma once

// Test support for the agent's links: a fresh install root that is also the current folder
// (the logs open there), the two logs, and a window of the test's own on the message core
// that records what the links post to the main window.

#include "platform/system/Paths.h"
#include "platform/system/tests/TempRoot.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/WindowTable.h"
#include "shared/log/Log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace linktest {

class RecorderWindow : public ui::MessageTarget {
public:
    RecorderWindow() : hwnd(ui::RegisterWindow(this)) {}
    ~RecorderWindow() override {
        if (ui::IsWindow(hwnd)) ui::DestroyWindowHandle(hwnd);
    }
    ui::LRESULT HandleMessage(ui::HWND, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) override {
        seen.push_back(ui::MSG{hwnd, message, wParam, lParam});
        if (react) react(message, wParam, lParam);
        return 0;
    }
    int Count(ui::UINT message, ui::WPARAM wParam) const {
        int n = 0;
        for (const ui::MSG& m : seen) n += m.message == message && m.wParam == wParam;
        return n;
    }
    int Count(ui::UINT message) const {
        int n = 0;
        for (const ui::MSG& m : seen) n += m.message == message;
        return n;
    }

    ui::HWND hwnd;
    std::vector<ui::MSG> seen;
    std::function<void(ui::UINT, ui::WPARAM, ui::LPARAM)> react;
};

// Runs the calling thread's messages until done() holds; false when it does not in time.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    ui::RunMessageLoop(ui::OnQuit::Take, limit, done);
    return done();
}

inline void PumpFor(std::chrono::milliseconds quiet) { ui::RunMessageLoop(ui::OnQuit::Take, quiet); }

// A temporary install root as the current folder, with the agent's two logs open in it.
class LoggedRoot {
public:
    LoggedRoot() {
        EXPECT_TRUE(os::ChangeToRoot());
        EXPECT_TRUE(m_log.Open("Brellix"));
        EXPECT_TRUE(m_raw.OpenRawData("Brellix"));
        g_pLog = &m_log;
        g_pRawDataLog = &m_raw;
    }
    ~LoggedRoot() {
        g_pLog = nullptr;
        g_pRawDataLog = nullptr;
        m_log.Close();
        m_raw.Close();
        if (::chdir("/") != 0) ADD_FAILURE() << "chdir";
    }
    std::string MainLog() const { return testing_root::ReadFile(m_log.FileName()); }
    std::string RawLog() const { return testing_root::ReadFile(m_raw.FileName()); }
    const testing_root::TempRoot& Root() const { return m_root; }

    // How many times the CP949 text occurs in the main log.
    int MainLogCount(const std::string& needle) const {
        const std::string log = MainLog();
        int n = 0;
        for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
        return n;
    }

private:
    testing_root::TempRoot m_root;  // first: the logs live inside it
    CLog m_log;
    CLog m_raw;
};

}  // namespace linktest
