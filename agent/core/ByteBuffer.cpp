#include "agent/core/ByteBuffer.h"

#include <cstring>
#include <new>

// calloc, not a value-initialised new[]: a block of this size comes straight from the system as
// zero pages, so a buffer that only ever holds a small receipt touches a page or two, not 512 KB.
CByteBuffer::CByteBuffer() : m_data(static_cast<char*>(std::calloc(kCapacity, 1))) {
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
