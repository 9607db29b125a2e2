#pragma once

// A fixed 512 KB byte buffer with a length and a lock: the tablet link's receive and send
// buffers and the receive buffer of each receipt connection.
//
//   0                        length                         kCapacity (524,288)
//   +------------------------+------------------------------+
//   | content                | zero bytes                   |
//   +------------------------+------------------------------+
//
// The content is at most kMaxLength (524,287) bytes, so at least one zero byte always follows
// it and Data() reads as a NUL-terminated text. Every operation holds the buffer's lock; take
// Lock() around Data() and Length() when reading the content. Lock order where locks nest:
// tablet client, then packet queue, then byte buffer.

#include <cstdlib>
#include <memory>
#include <mutex>

class CByteBuffer {
public:
    static constexpr int kCapacity = 0x80000;
    static constexpr int kMaxLength = kCapacity - 1;

    CByteBuffer();
    ~CByteBuffer();
    CByteBuffer(const CByteBuffer&) = delete;
    CByteBuffer& operator=(const CByteBuffer&) = delete;

    // Appends count bytes behind the content. False (nothing appended) when bytes is null,
    // count is 0 or negative, or the content would grow past kMaxLength.
    bool Append(int count, const void* bytes);

    // Drops count bytes from the front; the rest moves to the front and the freed tail reads
    // as zeros. False (nothing changed) when count is negative or above the length.
    bool Consume(int count);

    // Keeps the first length bytes and drops the rest; the freed tail reads as zeros. False
    // (nothing changed) when length is negative or above the length.
    bool Truncate(int length);

    std::recursive_mutex& Lock() { return m_lock; }
    // The content; kCapacity bytes, writable (the parser may cut the text in place).
    char* Data() { return m_data.get(); }
    const char* Data() const { return m_data.get(); }
    int Length() const { return m_length; }

private:
    std::recursive_mutex m_lock;
    struct Free {
        void operator()(char* p) const;
    };
    std::unique_ptr<char, Free> m_data;  // kCapacity bytes; guarded by m_lock
    int m_length = 0;                    // guarded by m_lock
};
