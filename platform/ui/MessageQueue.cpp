/*
 * Gives each thread a message queue and the loops that empty it. Any thread may post; only the
 * owner takes messages, and it sleeps in poll on an eventfd together with the descriptors of its
 * sources. Posted messages go before those the sources make up, and a quit stays at the head until
 * a loop removes it, so that enclosing loops can see it too. While an OutsideWait exists, messages
 * with held codes are set aside in m_held and go back to the front of the queue when it ends.
 * m_lock guards the posted items and m_waiting; the owner alone uses the rest.
 */
#include "platform/ui/MessageQueue.h"

#include "platform/ui/WindowEntry.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace ui {

namespace {

// Made on the thread's first use. PostMessage reaches a queue through the window's entry, and
// finds none once the thread has ended.
thread_local std::shared_ptr<MessageQueue> t_queue;

// Bounds one DeliverWaitingMessages call's share of made-up messages, so that a source
// that always has something due (a zero-interval timer) cannot keep a wait from ending.
constexpr int kMaxSourceMessagesPerDelivery = 256;

// The message codes an outside wait holds back; the layer's own input from the start.
struct HeldCodeTable {
    HeldCodeTable() {
        for (UINT input : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_KEYDOWN, WM_KEYUP, WM_CHAR,
                           WM_CLOSE, WM_COMMAND})
            codes[input].store(true);
    }
    // One flag for each 16-bit code, atomic so that threads can read and set them without a lock.
    std::array<std::atomic<bool>, 0x10000> codes{};
};

std::array<std::atomic<bool>, 0x10000>& HeldCodes() {
    static HeldCodeTable table;
    return table.codes;
}

}  // namespace

void HoldDuringWaits(UINT message) {
    // Codes from 0x10000 up have no flag, so they are delivered even during a wait.
    if (message < 0x10000) HeldCodes()[message].store(true);
}

bool HeldDuringWaits(UINT message) { return message < 0x10000 && HeldCodes()[message].load(); }

MessageQueue::MessageQueue() : m_thread(std::this_thread::get_id()) {
    // Non-blocking, because Wait also reads it after a timeout, when nothing may have been
    // written.
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        std::perror("MessageQueue: eventfd");
        std::abort();  // no queue can work without its wake-up
    }
}

MessageQueue::~MessageQueue() { ::close(m_wakeFd); }

std::shared_ptr<MessageQueue> MessageQueue::ForCurrentThread() {
    if (!t_queue) t_queue = std::shared_ptr<MessageQueue>(new MessageQueue);
    return t_queue;
}

void MessageQueue::Signal() {
    const std::uint64_t one = 1;
    // EAGAIN means the counter is already non-zero: the thread wakes anyway.
    while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void MessageQueue::PostToWindow(std::shared_ptr<detail::WindowEntry> entry, const MSG& msg) {
    bool wake;
    {
        std::lock_guard lock(m_lock);
        m_items.push_back(Item{msg, std::move(entry), false});
        // Read under the same lock as the push. Either Wait sees the new item before it sleeps, or
        // this thread sees m_waiting and signals, so no wake-up is lost. The signal follows the
        // unlock, so the woken thread need not wait for the lock.
        wake = m_waiting;
    }
    if (wake) Signal();
}

void MessageQueue::PostQuit(int exitCode) {
    bool wake;
    {
        std::lock_guard lock(m_lock);
        MSG msg;
        msg.message = WM_QUIT;
        msg.wParam = static_cast<WPARAM>(exitCode);
        // Queued behind what was posted before it, so those messages are delivered first.
        m_items.push_back(Item{msg, nullptr, true});
        wake = m_waiting;
    }
    if (wake) Signal();
}

void MessageQueue::Wake() { Signal(); }

void MessageQueue::AddSource(MessageSource* source) {
    assert(std::this_thread::get_id() == m_thread);
    // The queue does not own the source: it must stay valid until RemoveSource. Sources are asked
    // in the order they were added.
    m_sources.push_back(source);
}

void MessageQueue::RemoveSource(MessageSource* source) {
    assert(std::this_thread::get_id() == m_thread);
    std::erase(m_sources, source);
}

MessageQueue::Next MessageQueue::TakePosted(MSG& msg, std::shared_ptr<detail::WindowEntry>& entry) {
    std::lock_guard lock(m_lock);
    if (m_items.empty()) return Next::Empty;
    Item& head = m_items.front();
    msg = head.msg;
    // The quit stays in place, with its exit code already in msg. What is queued behind it stays
    // out of reach until RemoveQuit.
    if (head.quit) return Next::Quit;
    entry = std::move(head.entry);
    m_items.pop_front();
    return Next::Message;
}

bool MessageQueue::RemoveQuit() {
    std::lock_guard lock(m_lock);
    if (m_items.empty() || !m_items.front().quit) return false;
    m_items.pop_front();
    return true;
}

bool MessageQueue::QuitAtHead() const {
    std::lock_guard lock(m_lock);
    return !m_items.empty() && m_items.front().quit;
}

std::size_t MessageQueue::PostedCount() const {
    std::lock_guard lock(m_lock);
    return m_items.size();
}

bool MessageQueue::TakeFromSources(MSG& msg) {
    assert(std::this_thread::get_id() == m_thread);
    // A source may remove itself from inside TakeMessage's consequences; walk a copy.
    const std::vector<MessageSource*> sources = m_sources;
    for (MessageSource* source : sources) {
        // Input stays with its source during an outside wait and is asked for again afterwards.
        if (m_outsideWaits > 0 && source->IsInput()) continue;
        if (source->TakeMessage(msg)) return true;
    }
    return false;
}

void MessageQueue::Wait(std::optional<Clock::time_point> deadline) {
    assert(std::this_thread::get_id() == m_thread);
    std::vector<pollfd> fds;
    fds.push_back({m_wakeFd, POLLIN, 0});
    for (MessageSource* source : m_sources) {
        if (int fd = source->WaitFd(); fd >= 0) fds.push_back({fd, POLLIN, 0});
        // The earliest due time of any source shortens the sleep.
        if (auto due = source->NextDue(); due && (!deadline || *due < *deadline)) deadline = due;
    }
    {
        std::lock_guard lock(m_lock);
        // Checked in the same locked step that sets m_waiting; with a gap between them, a message
        // could arrive without a signal.
        if (!m_items.empty()) return;
        m_waiting = true;
    }
    int timeoutMs = -1;
    if (deadline) {
        // Rounded up, so that 0.3 ms left sleeps 1 ms and does not spin with a timeout of 0. A
        // time already past gives 0, and a sleep lasts a day at most; the message loop then simply
        // waits again.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
    }
    if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) {
        std::perror("MessageQueue: poll");
        std::abort();
    }
    {
        std::lock_guard lock(m_lock);
        m_waiting = false;
    }
    std::uint64_t count;
    // One read sets the counter back to zero, however many signals came. If there were none, it
    // fails with EAGAIN and the loop ends.
    while (::read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto entry = hwnd ? detail::FindWindowEntry(hwnd) : nullptr;
    if (!entry || !entry->alive.load()) return false;
    auto queue = entry->queue.lock();
    if (!queue) return false;  // its thread has ended
    queue->PostToWindow(std::move(entry), MSG{hwnd, message, wParam, lParam});
    return true;
}

void PostQuitMessage(int exitCode) { MessageQueue::ForCurrentThread()->PostQuit(exitCode); }

void DispatchMessage(const MSG& msg) {
    auto entry = msg.hwnd ? detail::FindWindowEntry(msg.hwnd) : nullptr;
    // A handler runs only on its window's own thread; a message for an unknown window or for
    // another thread's is dropped.
    if (entry && entry->thread == std::this_thread::get_id())
        detail::CallHandler(*entry, msg.message, msg.wParam, msg.lParam);
}

namespace {

// Takes and delivers the next posted message. Returns the kind found at the head.
MessageQueue::Next DeliverNextPosted(MessageQueue& queue, MSG& msg) {
    std::shared_ptr<detail::WindowEntry> entry;
    const auto next = queue.TakePosted(msg, entry);
    // The queue's lock is already released here, so the handler may post messages itself.
    if (next == MessageQueue::Next::Message && entry) detail::CallHandler(*entry, msg.message, msg.wParam, msg.lParam);
    return next;
}

}  // namespace

Delivery DeliverWaitingMessages() {
    auto queue = MessageQueue::ForCurrentThread();
    const bool holding = queue->m_outsideWaits > 0;
    MSG msg;
    // The count is taken once, so messages posted by the handlers wait for a later call. With
    // three waiting and a handler that posts one more, three are taken and one stays; a handler
    // that always posts again cannot trap the loop.
    for (std::size_t waiting = queue->PostedCount(); waiting > 0; --waiting) {
        std::shared_ptr<detail::WindowEntry> entry;
        const auto next = queue->TakePosted(msg, entry);
        if (next == MessageQueue::Next::Quit) return Delivery::QuitWaiting;
        if (next == MessageQueue::Next::Empty) break;
        if (holding && HeldDuringWaits(msg.message)) {
            queue->m_held.push_back(MessageQueue::Item{msg, std::move(entry), false});
            continue;
        }
        if (entry) detail::CallHandler(*entry, msg.message, msg.wParam, msg.lParam);
    }
    for (int i = 0; i < kMaxSourceMessagesPerDelivery; ++i) {
        // Asked before each source message, as the handler of the last one may have posted a quit.
        if (queue->QuitAtHead()) return Delivery::QuitWaiting;
        if (!queue->TakeFromSources(msg)) break;
        if (holding && HeldDuringWaits(msg.message)) {
            // A display's close request: kept for after the wait like posted input.
            if (auto entry = msg.hwnd ? detail::FindWindowEntry(msg.hwnd) : nullptr)
                queue->m_held.push_back(MessageQueue::Item{msg, std::move(entry), false});
            continue;
        }
        DispatchMessage(msg);
    }
    return queue->QuitAtHead() ? Delivery::QuitWaiting : Delivery::Done;
}

// A count, not a flag, so waits can nest.
OutsideWait::OutsideWait() : m_queue(MessageQueue::ForCurrentThread()) { ++m_queue->m_outsideWaits; }

OutsideWait::~OutsideWait() {
    --m_queue->m_outsideWaits;
    if (m_queue->m_held.empty()) return;
    std::lock_guard lock(m_queue->m_lock);
    // Held messages return in their own order, ahead of anything still queued: held A and B with C
    // posted since gives A, B, C.
    m_queue->m_items.insert(m_queue->m_items.begin(), std::make_move_iterator(m_queue->m_held.begin()),
                            std::make_move_iterator(m_queue->m_held.end()));
    m_queue->m_held.clear();
}

bool InOutsideWait() { return MessageQueue::ForCurrentThread()->OutsideWaits() > 0; }

LoopResult RunMessageLoop(OnQuit onQuit, std::optional<std::chrono::milliseconds> timeout,
                          const std::function<bool()>& ended) {
    auto queue = MessageQueue::ForCurrentThread();
    std::optional<MessageQueue::Clock::time_point> deadline;
    if (timeout) deadline = MessageQueue::Clock::now() + *timeout;
    MSG msg;
    for (;;) {
        if (ended && ended()) return {LoopEnd::Ended, 0};
        const auto next = DeliverNextPosted(*queue, msg);
        if (next == MessageQueue::Next::Quit) {
            // Otherwise the quit stays at the head and ends the enclosing loop as well.
            if (onQuit == OnQuit::Take) queue->RemoveQuit();
            return {LoopEnd::Quit, static_cast<int>(msg.wParam)};
        }
        if (next == MessageQueue::Next::Message) continue;
        if (queue->TakeFromSources(msg)) {
            DispatchMessage(msg);
            continue;
        }
        // Looked at only when nothing is left to deliver, so messages already due go out even
        // after the deadline.
        if (deadline && MessageQueue::Clock::now() >= *deadline) return {LoopEnd::TimedOut, 0};
        // May return early, on a signal or a source's due time; the loop then checks everything
        // again from the top.
        queue->Wait(deadline);
    }
}

}  // namespace ui
