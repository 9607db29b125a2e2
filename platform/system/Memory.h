#pragma once

// Memory straight from the system, as VirtualAlloc gives it: whole pages that read as zero
// and cost nothing until they are first touched. Safe from any thread.

#include <cstddef>

namespace os {

// `size` bytes of fresh pages, all zero; null when the system has none to give.
void* AllocatePages(std::size_t size);

// Gives back pages from AllocatePages, with the size they were asked for.
void FreePages(void* pages, std::size_t size);

}  // namespace os
