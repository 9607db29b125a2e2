/*
 * Keeps frames in a deque that is read from the front: PushBack adds behind the waiting records,
 * while PushFront puts one ahead of them, so the next PopFront returns it.
 */
#include "agent/core/RecordQueue.h"

void CRecordQueue::Clear() {
    std::lock_guard lock(m_lock);
    m_records.clear();
}

int CRecordQueue::PushBack(const SENDRECORD& record) {
    std::lock_guard lock(m_lock);
    m_records.push_back(record);
    return 0;
}

int CRecordQueue::PushFront(const SENDRECORD& record) {
    std::lock_guard lock(m_lock);
    m_records.push_front(record);
    return 0;
}

int CRecordQueue::PopFront(SENDRECORD* out) {
    std::lock_guard lock(m_lock);
    if (out == nullptr || m_records.empty()) {
        return 0;
    }
    *out = m_records.front();
    m_records.pop_front();
    return 1;
}
