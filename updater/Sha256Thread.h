#pragma once

// CSha256Thread: the SHA-256 digest of a byte stream, computed on a thread of its own while the
// stream's producer goes on with its work (receiving a file and writing it to the disk), so
// that the digest costs the transfer little more than a copy of its bytes.
//
//   producer: Update(chunk) ... Update(chunk)            HexDigest()  -> waits for the rest
//               |  copy into a free buffer                    |
//               v                                             v
//   [buffer][buffer][buffer]...  (kBuffers of kBufferBytes, handed over as they fill)
//               |
//   hashing thread: hashes each full buffer in order, then gives it back
//
// Update only waits when every buffer is still waiting to be hashed. HexDigest hands over what
// is left and waits until every byte fed has been hashed; Drop forgets a stream that broke off,
// without hashing the rest. One object serves stream after stream: its thread starts with the
// first stream larger than a buffer and stays for the next ones (a thread that lives as long
// as one file would share its first milliseconds with the producer's processor), until the
// object is destroyed, which ends and joins it. A stream that fits one buffer is hashed by
// HexDigest itself; so is everything when no thread can be started.
//
// The producer's side (Update, HexDigest, Drop, destruction) belongs to one thread.

#include "platform/system/Thread.h"
#include "updater/Sha256.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CSha256Thread {
public:
    static constexpr std::size_t kBufferBytes = 256 * 1024;
    static constexpr std::size_t kBuffers = 8;

    CSha256Thread();
    ~CSha256Thread();
    CSha256Thread(const CSha256Thread&) = delete;
    CSha256Thread& operator=(const CSha256Thread&) = delete;

    // Feeds a copy of the bytes to the digest; the caller's buffer is free again on return.
    void Update(const char* data, std::size_t size);
    // The digest of everything fed since the last HexDigest or Drop, as 64 lower-case hex
    // digits, once every byte has been hashed. Empty when the digest could not be computed.
    std::string HexDigest();
    // Forgets everything fed since the last HexDigest or Drop; returns once the thread no
    // longer hashes any of it.
    void Drop();

private:
    struct Buffer {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };

    Buffer* TakeFree();
    void Hand(Buffer* buffer);
    // Waits (under guard) until the thread has hashed every buffer handed to it.
    void WaitIdle(std::unique_lock<std::mutex>& guard);
    void Work();

    CSha256 m_digest;                                // the thread's while it hashes, the producer's while it is idle
    std::vector<std::unique_ptr<Buffer>> m_buffers;  // every buffer made, owned here
    Buffer* m_filling = nullptr;                     // the producer's, not yet handed over
    bool m_handed = false;                           // a buffer of this stream went to the thread
    bool m_started = false;                          // the thread runs
    bool m_inline = false;                           // no thread could be started
    os::Thread m_thread;                             // from the first hand-over to destruction

    std::mutex m_lock;
    std::condition_variable m_queued;  // the thread's wake-up: a buffer, or the end
    std::condition_variable m_freed;   // the producer's wake-up: a buffer came back
    std::deque<Buffer*> m_full;        // under m_lock, in the stream's order
    std::vector<Buffer*> m_free;       // under m_lock
    bool m_hashing = false;            // under m_lock: the thread holds a buffer
    bool m_stop = false;               // under m_lock
};
