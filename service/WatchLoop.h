#pragma once

// The watch loop of the service, apart from what it waits with and asks whether to go on, so
// that its tests can run it against a fake clock instead of sleeping through its pauses.

#include "service/CServiceUtility.h"

#include <cstdint>

namespace quendal {

// What the watch loop asks of its surroundings. As a service: the service manager's state and a
// real sleep; in the console: the keyboard and a real sleep; in a test: a FakeClock that Sleep
// moves on.
class WatchControl {
public:
    virtual ~WatchControl() = default;
    // true when the loop is to end (the service stopped, a key was pressed in the console).
    virtual bool Ended() = 0;
    // true while the service is paused; the loop then only waits.
    virtual bool Paused() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
};

// Once a second, until control says it ended: while neither "C:\Mervane\Update.exe" nor
// "C:\Mervane\Brellix.exe" runs and the exit marker "C:\Mervane\finish.dat" is absent, starts
// the updater in the console user's session through utility and waits 5 s more. Returns when
// control ended it.
void RunWatchLoop(WatchControl& control, CServiceUtility& utility);

}  // namespace quendal
