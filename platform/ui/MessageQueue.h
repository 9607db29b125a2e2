#pragma once

// The message queue of a thread and the loops that run it.
//
// Every thread that owns windows has one queue, made on first use. Any thread may post
// to it; only its own thread takes messages out. Posted messages come out first in first
// out. After them a thread's message sources are asked for what they make up on demand
// (input from a display, paint, timers), so that these add to the core without changing it.
//
// The quit message (PostQuitMessage) waits in the queue in its place among the posted
// messages. Every loop that reaches it ends and leaves it where it is, so a quit posted
// inside nested modal loops ends each of them in turn; only the thread's outermost loop,
// run with OnQuit::Take, removes it. DeliverWaitingMessages never removes it either.
//
// Messages for a window that was destroyed after they were posted are dropped when they
// come up. Nothing from outside the process ever enters a queue.

#include "platform/ui/Win32Types.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ui {

namespace detail {
struct WindowEntry;
}

// Something that makes messages up when the thread asks: the display's input events,
// WM_PAINT for invalid windows, WM_TIMER for due timers. Owner thread only, except where
// it calls MessageQueue::Wake.
class MessageSource {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~MessageSource() = default;

    // Fills msg with the next message that is due now and returns true, or returns false.
    // Called only when no posted message waits. Must not block.
    virtual bool TakeMessage(MSG& msg) = 0;

    // When a message becomes due without outside events (the next timer), if ever.
    virtual std::optional<Clock::time_point> NextDue() const { return std::nullopt; }

    // A descriptor that turns readable when the source may have a message (a display
    // connection), or -1.
    virtual int WaitFd() const { return -1; }

    // True for the user's input (mouse and keys): an outside wait leaves it in the source.
    virtual bool IsInput() const { return false; }
};

enum class Delivery { Done, QuitWaiting };

class MessageQueue {
public:
    using Clock = std::chrono::steady_clock;

    // The calling thread's queue, made on first use. The pointer may be kept and used from
    // any thread (a watchdog posting a quit); it stays valid after its thread ended.
    static std::shared_ptr<MessageQueue> ForCurrentThread();

    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;
    ~MessageQueue();

    std::thread::id Thread() const { return m_thread; }

    // Appends a quit with the given exit code. Safe from any thread.
    void PostQuit(int exitCode);

    // Wakes the thread if it waits for messages, so that it asks its sources again.
    // Safe from any thread (a worker invalidating a window).
    void Wake();

    // Adds or removes a source of made-up messages; the source must outlive its
    // registration. Owner thread only.
    void AddSource(MessageSource* source);
    void RemoveSource(MessageSource* source);

    // Appends a message for a window already looked up by the handle table.
    void PostToWindow(std::shared_ptr<detail::WindowEntry> entry, const MSG& msg);

    // ---- owner thread only ----

    enum class Next { Message, Quit, Empty };
    // Takes the next posted message (Message), reports a quit at the head without taking
    // it (Quit, with its exit code in msg.wParam), or Empty.
    Next TakePosted(MSG& msg, std::shared_ptr<detail::WindowEntry>& entry);
    // Removes the quit at the head; false when the head is not a quit.
    bool RemoveQuit();
    bool QuitAtHead() const;
    std::size_t PostedCount() const;

    // Asks the sources in the order they were added; true when one gave a message. During
    // an outside wait the input sources are passed over.
    bool TakeFromSources(MSG& msg);

    // The outside waits (OutsideWait) running on this thread now.
    int OutsideWaits() const { return m_outsideWaits; }

    // Blocks until a message is posted, Wake is called, a source's descriptor turns
    // readable, a source's NextDue passes, or deadline passes.
    void Wait(std::optional<Clock::time_point> deadline);

private:
    friend class OutsideWait;
    friend Delivery DeliverWaitingMessages();

    MessageQueue();

    struct Item {
        MSG msg;
        std::shared_ptr<detail::WindowEntry> entry;  // null for a quit
        bool quit = false;
    };

    void Signal();

    const std::thread::id m_thread;
    int m_wakeFd = -1;  // eventfd
    mutable std::mutex m_lock;
    std::deque<Item> m_items;               // guarded by m_lock
    bool m_waiting = false;                 // guarded by m_lock
    std::vector<MessageSource*> m_sources;  // owner thread only
    int m_outsideWaits = 0;                 // owner thread only
    std::deque<Item> m_held;                // owner thread only: input held back by a wait
};

// Posts a message to the window's thread and returns at once. False when hwnd is not a
// live window or its thread has ended; a message whose window is destroyed before it comes up is dropped.
// Safe from any thread.
bool PostMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// Posts a quit with exitCode to the calling thread's queue.
void PostQuitMessage(int exitCode);

// Hands one taken message to its window; a message for a destroyed window is dropped.
void DispatchMessage(const MSG& msg);

// Delivers, synchronously and on the calling thread, the messages that wait in the calling
// thread's queue when it is called (posted ones, then what the sources have due). Messages
// posted meanwhile wait for the next call, so a handler that posts again cannot keep it
// busy for ever. It stops at a waiting quit, leaves it in place and returns QuitWaiting;
// the caller should end its wait so the loops above see the quit. UI thread of the caller.
Delivery DeliverWaitingMessages();

// ---- waits on outside work ----
//
// A thread that waits on outside work (a server's answer, a program it runs, a batch file)
// keeps its windows painted and looked at, but must not start work of its own inside the wait:
// a second customer's number handled inside the first one's look-up mixes the two. So while an
// OutsideWait lives on a thread, DeliverWaitingMessages delivers painting, timers, the probe's
// looking commands and the layer's housekeeping, and holds back every input message: the
// user's mouse and keys stay in their source, and posted messages of a code registered with
// HoldDuringWaits are taken out and kept. When the wait ends they go back to the head of the
// queue in their order, ahead of everything posted since, and the thread's loop delivers them
// as if they had just come. Waits nest; a quit is never held (it ends the wait as before).
class OutsideWait {
public:
    OutsideWait();   // on the calling thread
    ~OutsideWait();  // gives the held messages back to the queue's head, in their order
    OutsideWait(const OutsideWait&) = delete;
    OutsideWait& operator=(const OutsideWait&) = delete;

private:
    std::shared_ptr<MessageQueue> m_queue;
};

// True while an OutsideWait runs on the calling thread.
bool InOutsideWait();

// Registers a message code as input: an outside wait holds posted messages of it back. The
// layer registers the mouse, key and close messages and its probe's input commands; a program
// registers its own input messages (a customer's event, a dialog's result). Safe from any
// thread; registrations are never removed.
void HoldDuringWaits(UINT message);
bool HeldDuringWaits(UINT message);

enum class OnQuit {
    Leave,  // a modal loop: end and leave the quit for the loops outside
    Take,   // the thread's outermost loop: end and remove it
};

enum class LoopEnd { Ended, Quit, TimedOut };

struct LoopResult {
    LoopEnd end = LoopEnd::Ended;
    int exitCode = 0;  // the quit's exit code when end is Quit
};

// Runs the calling thread's messages until a quit comes up, the time-out passes (when one
// is given; a watchdog-friendly wait) or ended, checked before each message, returns true.
// Loops nest: a handler may run a loop of its own (a modal dialog's).
LoopResult RunMessageLoop(OnQuit onQuit, std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                          const std::function<bool()>& ended = {});

}  // namespace ui
