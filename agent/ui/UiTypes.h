#pragma once

// The window layer's names as the agent's dialog code uses them, without the namespace.

#include "platform/ui/Win32Types.h"

#include <cstdint>

using BOOL = int;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using ui::COLORREF;
using ui::HWND;
using ui::LPARAM;
using ui::LRESULT;
using ui::POINT;
using ui::RECT;
using ui::WPARAM;
