// The main window's ownership of its dialogs: dropped, replaced or moved, a dialog is
// destroyed and deleted exactly once, and never under a handler of its own that still runs.

#include "platform/ui/tests/Headless.h"

#include "agent/main/DialogPtr.h"

#include "platform/ui/MessageQueue.h"
#include "platform/ui/Wnd.h"

#include <gtest/gtest.h>

namespace {

using ui::HWND;
using ui::LPARAM;
using ui::LRESULT;
using ui::RECT;
using ui::UINT;
using ui::WPARAM;

constexpr UINT kDropMe = ui::WM_APP + 0x300;

// A window that counts its deletions and, on kDropMe, has its owner let go of it.
class Counted : public ui::CWnd {
public:
    explicit Counted(int& deleted) : m_deleted(deleted) {}
    ~Counted() override { ++m_deleted; }

    bool Make() { return CreateEx(0, L"Counted", L"", ui::WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0) != 0; }

    DialogPtr<Counted>* owner = nullptr;
    bool* aliveAfterDrop = nullptr;  // set by kDropMe: the window was gone, the object still here

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != kDropMe) return ui::CWnd::WindowProc(message, wParam, lParam);
        SAFE_DELETE_DIALOG(*owner);
        *aliveAfterDrop = m_deleted == 0 && m_hWnd == nullptr;
        return 0;
    }

private:
    int& m_deleted;
};

TEST(DialogPtr, ADialogDroppedInsideItsOwnHandlerIsDeletedOnceTheHandlerReturns) {
    int deleted = 0;
    DialogPtr<Counted> owner(new Counted(deleted));
    ASSERT_TRUE(owner->Make());
    bool aliveAfterDrop = false;
    owner->owner = &owner;
    owner->aliveAfterDrop = &aliveAfterDrop;
    const HWND hwnd = owner->m_hWnd;
    ASSERT_TRUE(ui::PostMessage(hwnd, kDropMe, 0, 0));
    ui::DeliverWaitingMessages();
    EXPECT_TRUE(aliveAfterDrop);
    EXPECT_TRUE(owner == nullptr);
    EXPECT_FALSE(ui::IsWindow(hwnd));
    EXPECT_EQ(deleted, 1);
}

TEST(DialogPtr, ReplacedOrMovedEachDialogGoesExactlyOnce) {
    int first = 0, second = 0;
    DialogPtr<Counted> a(new Counted(first));
    ASSERT_TRUE(a->Make());
    const HWND firstWindow = a->m_hWnd;

    DialogPtr<Counted> b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_TRUE(ui::IsWindow(firstWindow)) << "a move destroys nothing";
    EXPECT_EQ(first, 0);

    b.reset(new Counted(second));
    EXPECT_FALSE(ui::IsWindow(firstWindow));
    EXPECT_EQ(first, 1);
    ASSERT_TRUE(b->Make());

    a = std::move(b);
    EXPECT_EQ(second, 0);
    SAFE_DELETE_DIALOG(a);
    SAFE_DELETE_DIALOG(a);  // an empty one: nothing
    EXPECT_EQ(second, 1);
    EXPECT_EQ(first, 1);
}

TEST(DialogPtr, ADialogWhoseCreateFailedIsDeletedWithoutAWindow) {
    int deleted = 0;
    { DialogPtr<Counted> never(new Counted(deleted)); }
    EXPECT_EQ(deleted, 1);
}

}  // namespace
