/*
 * Wraps anonymous private mmap and munmap, turning MAP_FAILED into null so that callers have one
 * failure value to test.
 */
#include "platform/system/Memory.h"

#include <sys/mman.h>

namespace os {

void* AllocatePages(std::size_t size) {
    void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void FreePages(void* pages, std::size_t size) {
    if (pages != nullptr) ::munmap(pages, size);
}

}  // namespace os
