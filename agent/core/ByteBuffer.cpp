#include "agent/core/ByteBuffer.h"

#include "platform/system/Memory.h"

#include <cstring>
#include <new>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MERVANE_BUFFER_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define MERVANE_BUFFER_FROM_HEAP 1
#endif
#endif

// The buffer's pages come straight from the kernel as zero pages, and only those the content
// touches are ever faulted in: a buffer that holds a small receipt costs a page or two. calloc
// gives that only while the allocator hands a block this size out as a fresh mapping; once it
// serves one from a heap arena (as it does after such blocks were freed) it clears all 512 KB,
// for every receipt connection. Sanitizer builds keep the heap, whose bounds they check.
char* ZeroPages() {
#ifdef MERVANE_BUFFER_FROM_HEAP
    return static_cast<char*>(std::calloc(CByteBuffer::kCapacity, 1));
#else
    return static_cast<char*>(os::AllocatePages(CByteBuffer::kCapacity));
#endif
}

}  // namespace

void CByteBuffer::Free::operator()(char* p) const {
#ifdef MERVANE_BUFFER_FROM_HEAP
    std::free(p);
#else
    os::FreePages(p, kCapacity);
#endif
}

CByteBuffer::CByteBuffer() : m_data(ZeroPages()) {
    if (!m_data) {
        throw std::bad_alloc();
    }
}

CByteBuffer::~CByteBuffer() {
    std::lock_guard lock(m_lock);
    m_data.reset();
}

bool CByteBuffer::Append(int count, const void* bytes) {
    std::lock_guard lock(m_lock);
    if (bytes == nullptr || count <= 0 || count > kMaxLength - m_length) {
        return false;
    }
    std::memcpy(m_data.get() + m_length, bytes, static_cast<std::size_t>(count));
    m_length += count;
    return true;
}

bool CByteBuffer::Consume(int count) {
    std::lock_guard lock(m_lock);
    if (count < 0 || count > m_length) {
        return false;
    }
    // Everything past the content is zero already, so moving the content and zeroing what it
    // leaves behind gives the same bytes as moving the whole buffer.
    const int rest = m_length - count;
    std::memmove(m_data.get(), m_data.get() + count, static_cast<std::size_t>(rest));
    std::memset(m_data.get() + rest, 0, static_cast<std::size_t>(count));
    m_length = rest;
    return true;
}

bool CByteBuffer::Truncate(int length) {
    std::lock_guard lock(m_lock);
    if (length < 0 || length > m_length) {
        return false;
    }
    std::memset(m_data.get() + length, 0, static_cast<std::size_t>(m_length - length));
    m_length = length;
    return true;
}
