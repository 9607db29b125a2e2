/*
 * Keeps the process's map from window handles to shared entries, each holding a window's target,
 * owner thread, queue and handler depth. Lookups copy the shared pointer under the lock and work
 * on it after the lock is released, so a handler may itself create, find or destroy windows.
 * Destroying a window removes its row, clears the alive flag and then releases the target. If a
 * handler of that window is still running, CallHandler does the release when the outermost call
 * returns.
 */
#include "platform/ui/WindowTable.h"

#include "platform/ui/WindowEntry.h"

#include <cassert>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace ui {

namespace {

class HandleTable {
public:
    // The calling thread becomes the owner: its id and its queue are recorded here and decide
    // later which calls are accepted.
    HWND Add(MessageTarget* target) {
        auto entry = std::make_shared<detail::WindowEntry>();
        entry->queue = MessageQueue::ForCurrentThread();
        entry->thread = std::this_thread::get_id();
        entry->target = target;
        std::lock_guard lock(m_lock);
        // Handles count up from an odd base and are never handed out twice.
        entry->hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(m_next++));
        m_rows.emplace(entry->hwnd, entry);
        return entry->hwnd;
    }

    std::shared_ptr<detail::WindowEntry> Find(HWND hwnd) const {
        std::lock_guard lock(m_lock);
        auto it = m_rows.find(hwnd);
        return it == m_rows.end() ? nullptr : it->second;
    }

    // The entry is moved out and returned, so it outlives its row while the caller finishes the
    // release.
    std::shared_ptr<detail::WindowEntry> Remove(HWND hwnd) {
        std::lock_guard lock(m_lock);
        auto it = m_rows.find(hwnd);
        if (it == m_rows.end()) return nullptr;
        auto entry = std::move(it->second);
        m_rows.erase(it);
        return entry;
    }

private:
    mutable std::mutex m_lock;
    std::uint64_t m_next = 0x10001;
    std::unordered_map<HWND, std::shared_ptr<detail::WindowEntry>> m_rows;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // lives until exit: workers may post late
    return *table;
}

bool OnOwnerThread(const detail::WindowEntry& entry) { return entry.thread == std::this_thread::get_id(); }

// The target pointer is cleared before OnFinalRelease, because the target may delete itself there
// and a second pass must find null.
void ReleaseIfDone(detail::WindowEntry& entry) {
    if (entry.alive.load() || entry.depth > 0 || !entry.target) return;
    MessageTarget* target = entry.target;
    entry.target = nullptr;
    target->OnFinalRelease(entry.hwnd);
}

}  // namespace

namespace detail {

std::shared_ptr<WindowEntry> FindWindowEntry(HWND hwnd) { return Table().Find(hwnd); }

LRESULT CallHandler(WindowEntry& entry, UINT message, WPARAM wParam, LPARAM lParam) {
    assert(OnOwnerThread(entry));
    if (!entry.alive.load() || !entry.target) return 0;
    // Counts nested handler calls. If a handler at depth 1 destroys its own window, the release
    // waits until this destructor brings the depth to 0, which also happens when an exception
    // leaves the handler.
    struct Depth {
        WindowEntry& entry;
        explicit Depth(WindowEntry& e) : entry(e) { ++entry.depth; }
        ~Depth() {
            --entry.depth;
            ReleaseIfDone(entry);
        }
    } depth(entry);
    return entry.target->HandleMessage(entry.hwnd, message, wParam, lParam);
}

}  // namespace detail

HWND RegisterWindow(MessageTarget* target) {
    assert(target);
    return Table().Add(target);
}

bool DestroyWindowHandle(HWND hwnd) {
    auto entry = Table().Find(hwnd);
    // The thread is checked before the row is removed, so a refused call from another thread
    // leaves the window intact.
    if (!entry || !OnOwnerThread(*entry)) return false;
    entry = Table().Remove(hwnd);
    if (!entry || !entry->alive.exchange(false)) return false;
    ReleaseIfDone(*entry);
    return true;
}

bool IsWindow(HWND hwnd) {
    if (!hwnd) return false;
    auto entry = Table().Find(hwnd);
    return entry && entry->alive.load();
}

bool IsWindowOfCurrentThread(HWND hwnd) {
    if (!hwnd) return false;
    auto entry = Table().Find(hwnd);
    return entry && entry->alive.load() && OnOwnerThread(*entry);
}

MessageTarget* FindTarget(HWND hwnd) {
    auto entry = hwnd ? Table().Find(hwnd) : nullptr;
    if (!entry || !entry->alive.load() || !OnOwnerThread(*entry)) return nullptr;
    return entry->target;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto entry = hwnd ? Table().Find(hwnd) : nullptr;
    if (!entry || !OnOwnerThread(*entry)) return 0;
    return detail::CallHandler(*entry, message, wParam, lParam);
}

}  // namespace ui
