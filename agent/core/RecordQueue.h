#pragma once

// The tablet link's queue of frames to send again (the disconnect queue). Records are copied
// in and out whole; every operation holds the queue's own lock. Safe from any thread.

#include "agent/core/PacketQueue.h"

#include <deque>
#include <mutex>

// One frame as sent.
struct SENDRECORD {
    char data[kMaxFrame] = {};
    int length = 0;  // valid bytes in data
};

class CRecordQueue {
public:
    CRecordQueue() = default;
    CRecordQueue(const CRecordQueue&) = delete;
    CRecordQueue& operator=(const CRecordQueue&) = delete;

    void Clear();
    int PushBack(const SENDRECORD& record);   // 0
    int PushFront(const SENDRECORD& record);  // 0
    // Copies the first record into out and removes it: 1, or 0 when the queue is empty (out
    // unchanged) or out is null.
    int PopFront(SENDRECORD* out);

private:
    std::recursive_mutex m_lock;
    std::deque<SENDRECORD> m_records;  // guarded by m_lock
};
