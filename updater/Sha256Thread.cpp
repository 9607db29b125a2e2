/*
 * Hashes a stream on a second thread while the caller goes on receiving. Update copies bytes into
 * fixed-size buffers; Work takes each full one from m_full, hashes it and returns it to m_free,
 * and HexDigest waits until that is done before it reads the result. The lock guards the lists and
 * the m_hashing and m_stop flags, but not m_digest: the worker uses that while m_hashing is set,
 * the caller once WaitIdle has returned or when no thread could be started.
 */
#include "updater/Sha256Thread.h"

#include <algorithm>
#include <cstring>
#include <system_error>

CSha256Thread::CSha256Thread() = default;

CSha256Thread::~CSha256Thread() {
    // Discards what is queued and waits out the buffer being hashed, so Work has nothing in hand
    // when it sees m_stop.
    Drop();
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_queued.notify_one();
    m_thread.Join();
}

void CSha256Thread::Update(const char* data, std::size_t size) {
    while (size > 0) {
        if (m_filling == nullptr) m_filling = TakeFree();
        // A piece may straddle buffers: with 10 bytes of room and 25 arriving, this pass copies 10
        // and hands the buffer over, and the other 15 go into the next one.
        const std::size_t part = std::min(size, kBufferBytes - m_filling->size);
        std::memcpy(m_filling->bytes.get() + m_filling->size, data, part);
        m_filling->size += part;
        data += part;
        size -= part;
        if (m_filling->size == kBufferBytes) {
            Buffer* full = m_filling;
            m_filling = nullptr;
            Hand(full);
        }
    }
}

std::string CSha256Thread::HexDigest() {
    Buffer* last = m_filling;
    m_filling = nullptr;
    // Once a buffer of this stream was handed over, the tail must queue behind it to keep the
    // bytes in order.
    if (m_handed && last != nullptr) {
        Hand(last);
        last = nullptr;
    }
    std::unique_lock guard(m_lock);
    WaitIdle(guard);
    // The thread is idle and gets nothing more from this stream: the digest is this thread's.
    if (last != nullptr) {
        // All of it fitted one buffer: hashed here, without waking the thread.
        m_digest.Update(last->bytes.get(), last->size);
        last->size = 0;
        m_free.push_back(last);
    }
    m_handed = false;
    return m_digest.HexDigest();
}

void CSha256Thread::Drop() {
    std::unique_lock guard(m_lock);
    for (Buffer* buffer : m_full) {
        buffer->size = 0;
        m_free.push_back(buffer);
    }
    m_full.clear();
    WaitIdle(guard);
    if (m_filling != nullptr) {
        m_filling->size = 0;
        m_free.push_back(m_filling);
        m_filling = nullptr;
    }
    m_handed = false;
    m_digest.HexDigest();  // starts the digest over
}

CSha256Thread::Buffer* CSha256Thread::TakeFree() {
    std::unique_lock guard(m_lock);
    if (m_free.empty() && m_buffers.size() < kBuffers) {
        auto buffer = std::make_unique<Buffer>();
        buffer->bytes = std::make_unique<char[]>(kBufferBytes);
        m_buffers.push_back(std::move(buffer));
        return m_buffers.back().get();
    }
    // Every buffer is made; the thread gives one back once it has hashed it.
    m_freed.wait(guard, [this] { return !m_free.empty(); });
    Buffer* buffer = m_free.back();
    m_free.pop_back();
    return buffer;
}

void CSha256Thread::Hand(Buffer* buffer) {
    m_handed = true;
    if (!m_started && !m_inline) {
        try {
            m_started = m_thread.Start([this] { Work(); });
        } catch (const std::system_error&) {
        }
        // Stays set after a failed start, which is not tried again.
        m_inline = !m_started;  // the digest is then computed in line with the stream
    }
    if (m_inline) {
        m_digest.Update(buffer->bytes.get(), buffer->size);
        buffer->size = 0;
        std::lock_guard guard(m_lock);
        m_free.push_back(buffer);
        return;
    }
    {
        std::lock_guard guard(m_lock);
        m_full.push_back(buffer);
    }
    m_queued.notify_one();
}

void CSha256Thread::WaitIdle(std::unique_lock<std::mutex>& guard) {
    m_freed.wait(guard, [this] { return m_full.empty() && !m_hashing; });
}

void CSha256Thread::Work() {
    std::unique_lock guard(m_lock);
    for (;;) {
        m_queued.wait(guard, [this] { return !m_full.empty() || m_stop; });
        if (m_stop) return;
        Buffer* buffer = m_full.front();
        m_full.pop_front();
        // Set before the lock is released: m_full may be empty by now, and only this flag tells
        // WaitIdle that a buffer is still being hashed.
        m_hashing = true;
        guard.unlock();
        m_digest.Update(buffer->bytes.get(), buffer->size);
        buffer->size = 0;
        guard.lock();
        m_hashing = false;
        m_free.push_back(buffer);
        m_freed.notify_one();
    }
}
