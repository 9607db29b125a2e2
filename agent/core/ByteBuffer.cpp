#include "agent/core/ByteBuffer.h"

#include <cstring>

CByteBuffer::CByteBuffer() : m_data(new char[kCapacity]()) {}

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
