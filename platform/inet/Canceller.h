#pragma once

// A cancellation switch shared by an owner and the transfers it starts. The owner calls
// Cancel() at shutdown; every transfer that watches the switch, running or started later,
// ends at once with status 0. Reset() re-arms it. The switch must outlive the transfers that
// watch it. Safe from any thread.

#include <atomic>
#include <mutex>
#include <vector>

namespace inet {

class Canceller {
public:
    Canceller() = default;
    Canceller(const Canceller&) = delete;
    Canceller& operator=(const Canceller&) = delete;

    void Cancel();
    void Reset() { m_cancelled.store(false); }
    bool IsCancelled() const { return m_cancelled.load(); }

    // Used by the transfers: a registered waiter is woken by Cancel(). A waiter is an opaque
    // handle of the transfer layer; the callback is called under the switch's lock.
    using WakeFn = void (*)(void* waiter);
    void Register(void* waiter, WakeFn wake);
    void Unregister(void* waiter);

private:
    struct Waiter {
        void* handle;
        WakeFn wake;
    };
    std::atomic<bool> m_cancelled{false};
    std::mutex m_lock;
    std::vector<Waiter> m_waiters;
};

}  // namespace inet
