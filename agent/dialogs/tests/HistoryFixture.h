#pragma once

// The fixture of the use, history, search and cancel dialog tests: the API client against the
// real membership peer (apitest::ApiTest), the main window as a plain window that records
// what the dialogs post to it, the main window's fonts, and a watchdog. ModalScript acts inside
// a modal dialog that the step under test opens (the cancel reason), by title.

#include "platform/ui/tests/Headless.h"

#include "agent/api/tests/ApiTestFixture.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/HistoryDlg.h"
#include "agent/res/DialogTemplates.h"
#include "agent/ui/DrawKit.h"

#include "platform/text/Text.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Probe.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/tests/Watchdog.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace histtest {

namespace probe = ui::probe;
using Post = std::pair<WPARAM, LPARAM>;

inline void Pump() {
    for (int i = 0; i < 4; ++i) ui::DeliverWaitingMessages();
}

class MainWindow : public ui::CWnd {
public:
    std::vector<Post> links;     // WM_DIALOGLINK
    std::vector<Post> commands;  // WM_COMMANDEX
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DIALOGLINK) links.emplace_back(wParam, lParam);
        if (message == WM_COMMANDEX) commands.emplace_back(wParam, lParam);
        return ui::CWnd::WindowProc(message, wParam, lParam);
    }
};

// Runs each step once a window titled `title` is shown, one step a tick, while the steps last.
class ModalScript : public ui::CWnd {
public:
    ModalScript(std::wstring title, std::vector<std::function<void(HWND)>> steps)
        : m_title(std::move(title)), m_steps(std::move(steps)) {
        CreateEx(0, L"Script", L"script", ui::WS_POPUP, RECT{0, 0, 1, 1}, nullptr, 0);
        SetTimer(1, 20);
    }
    ~ModalScript() override { DestroyWindow(); }
    size_t done = 0;

protected:
    void OnTimer(ui::UINT_PTR) override {
        if (done >= m_steps.size()) return;
        // A later step waits until the dialog stayed up a while after the one before, so a
        // dialog that is still ending (its command running on a slow machine) is not taken for
        // one that stays open.
        if (done > 0 && ++m_ticksSinceStep < kTicksBetweenSteps) return;
        const auto window = probe::FindByTitle(m_title);
        if (!window || !window->visible) return;
        m_ticksSinceStep = 0;
        m_steps[done++](window->hwnd);
    }

private:
    static constexpr int kTicksBetweenSteps = 50;  // 1 s of 20 ms ticks
    std::wstring m_title;
    std::vector<std::function<void(HWND)>> m_steps;
    int m_ticksSinceStep = 0;
};

// Answers every agent box that comes up with OK, one a tick, and keeps its texts.
class BoxAnswerer : public ui::CWnd {
public:
    BoxAnswerer() {
        CreateEx(0, L"Boxes", L"boxes", ui::WS_POPUP, RECT{0, 0, 1, 1}, nullptr, 0);
        SetTimer(1, 20);
    }
    ~BoxAnswerer() override { DestroyWindow(); }
    std::vector<std::wstring> boxes;

protected:
    void OnTimer(ui::UINT_PTR) override {
        const auto ok = probe::FindControl(8094);
        if (!ok || !ok->visible) return;
        boxes.push_back(probe::TextsOf(ok->parent));
        ui::PostMessage(ok->parent, WM_BUTTONUP, 8094, 0);
    }
};

// The title, lines and buttons of the box the last step answered (each caption once), or
// empty when no box was shown since the answer was armed.
inline std::wstring AnsweredBox() {
    if (probe::TakeModalAnswer(nullptr).has_value()) return {};
    const auto box = probe::LastAnsweredModal();
    if (!box) return {};
    std::wstring out, previous;
    for (const auto& t : box->texts) {
        if (t.text != previous) out += t.text + L"\n";
        previous = t.text;
    }
    return out;
}

inline bool Contains(const std::wstring& all, const std::wstring& part) { return all.find(part) != std::wstring::npos; }

class DialogTest : public apitest::ApiTest {
protected:
    static void SetUpTestSuite() { RegisterAgentDialogTemplates(); }
    void SetUp() override {
        apitest::ApiTest::SetUp();
        ASSERT_TRUE(
            main.CreateEx(0, L"Main", L"main", ui::WS_POPUP | ui::WS_VISIBLE, RECT{1700, 950, 1824, 1046}, nullptr, 0));
        const int heights[] = {14, 18, 22, 26, 44, 58};
        const bool bold[] = {false, false, false, true, true, true};
        for (int i = 0; i < 6; ++i) ASSERT_TRUE(MakeFont(bold[i], &fonts[i], heights[i]));
    }
    void TearDown() override {
        main.DestroyWindow();
        apitest::ApiTest::TearDown();
    }
    CFont* F14() { return &fonts[0]; }
    CFont* F18() { return &fonts[1]; }
    CFont* F22() { return &fonts[2]; }
    CFont* F26b() { return &fonts[3]; }
    CFont* F44b() { return &fonts[4]; }
    CFont* F58b() { return &fonts[5]; }
    // Two saves of the seed member: 10,000 won with its coupon (700 points earned), then a
    // use of 12,000 points.
    void TwoSales() {
        ASSERT_EQ(m_client->CmdMemberInfo(apitest::kPhone.c_str()), 1);
        m_member.visit_key = "V1";
        VCOUPONLIST coupons = m_member.coupon_list;
        ASSERT_EQ(m_client->CmdPointUseSave(10000, &coupons, 0, 10000, 0, 0, "latte:1#"), 1);
        m_member.visit_key = "V2";
        const VCOUPONLIST none;
        ASSERT_EQ(m_client->CmdPointUseSave(0, &none, 0, 0, 1000, 0, ""), 1);
        m_member.Reset();
    }
    static POINT ScreenOf(const ui::CWnd& w, int x, int y) {
        POINT p{x, y};
        w.ClientToScreen(&p);
        return p;
    }

    ui::test::Watchdog watchdog{"history dialogs test", std::chrono::seconds(60)};
    MainWindow main;
    CFont fonts[6];
};

// The history dialog over the point store's two sales, at (200, 100) with the main window's
// fonts and records.
class HistoryPageTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        Login();
        TwoSales();
    }
    void TearDown() override {
        if (dlg) ui::CWnd::DestroyAndDelete(dlg.release());
        DialogTest::TearDown();
    }
    CHistoryDlg& Open() {
        if (dlg) ui::CWnd::DestroyAndDelete(dlg.release());
        dlg = std::make_unique<CHistoryDlg>();
        EXPECT_TRUE(dlg->Create(IDD_HISTORY_DIALOG, &main, nullptr));
        dlg->SetFontA(F22(), F14(), F18());
        dlg->SetCancelRecords(&m_store, &m_member);
        dlg->SetHistoryParam(&m_history);
        dlg->SetWindowPos(ui::HWND_TOP, 200, 100, 0, 0, ui::SWP_NOSIZE);
        Pump();
        return *dlg;
    }
    // Clicks row `row` of the list (rows are 43 pixels high), checking it.
    void ClickRow(int row) {
        probe::Click(ScreenOf(*dlg->List(), 200, 43 * row + 20));
        Pump();
    }
    std::unique_ptr<CHistoryDlg> dlg;
};

}  // namespace histtest
