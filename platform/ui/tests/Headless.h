#pragma once

// Window tests run on the headless back-end unless their environment names another, so a
// developer's DISPLAY never turns them into real windows. Only the X11 tests choose X11.

#include <cstdlib>

namespace ui::test {

inline const bool kHeadlessByDefault = [] {
    ::setenv("MERVANE_UI", "headless", 0);
    return true;
}();

}  // namespace ui::test
