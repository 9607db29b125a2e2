#pragma once

// Internal to the message core: one row of the handle table, shared by the table and by
// the queued messages that name the window, so dispatch needs no second look-up.

#include "platform/ui/MessageQueue.h"
#include "platform/ui/WindowTable.h"

#include <atomic>
#include <memory>

namespace ui::detail {

struct WindowEntry {
    HWND hwnd = nullptr;
    std::thread::id thread;             // the owner
    std::weak_ptr<MessageQueue> queue;  // the owner's; weak, as queued messages hold entries
    std::atomic<bool> alive{true};
    // Owner thread only:
    MessageTarget* target = nullptr;  // null once released
    int depth = 0;                    // HandleMessage calls of this window on the stack
};

// Runs the window's handler on the calling (owner) thread, keeping the target until the
// outermost call returns. Returns 0 when the window is no longer alive.
// The live row of hwnd, or null. Safe from any thread.
std::shared_ptr<WindowEntry> FindWindowEntry(HWND hwnd);

LRESULT CallHandler(WindowEntry& entry, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace ui::detail
