#pragma once

// The handful of Win32 names that window code reads best with. Only what the layer uses.

#include <cstdint>

namespace ui {

// A window handle: opaque, compared and copied, never dereferenced. The layer hands out
// each value once, so a stale handle can never name a newer window.
using HWND = struct HWND__*;

using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

struct MSG {
    HWND hwnd = nullptr;  // null for a thread message such as WM_QUIT
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

}  // namespace ui
