#pragma once

// The agent's busy state. While it is held, the floating window and its sub-buttons ignore
// clicks and the tablet ping pauses. Several parties hold it for reasons of their own: an API
// command (on the UI thread or the offline replay of a worker), an open modal box, the tablet
// link's rebuild, and the main window's own steps (the store login). Each owner counts its own
// holds, so no party can end another's: a box that closes, or a replay that ends on a worker
// thread, never makes the agent look idle while something else still runs.
//
// Every function is safe from any thread.

enum class BusyOwner : unsigned {
    Command,     // an API command runs
    ModalBox,    // a modal box of the agent is open
    Reconnect,   // the tablet link is being rebuilt
    MainWindow,  // a step of the main window (the store login)
    kCount
};

// Adds one hold of owner.
void HoldBusy(BusyOwner owner);
// Removes one hold of owner; nothing when owner holds none.
void ReleaseBusy(BusyOwner owner);
// Removes every hold of owner (the main window's "clear the busy flag").
void ClearBusy(BusyOwner owner);
// True while any owner holds the busy state.
bool IsBusy();
// The holds of one owner, for logs and tests.
int BusyHolds(BusyOwner owner);

// One hold for the life of a scope.
class BusyScope {
public:
    explicit BusyScope(BusyOwner owner) : m_owner(owner) { HoldBusy(owner); }
    ~BusyScope() { ReleaseBusy(m_owner); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    BusyOwner m_owner;
};
