/*
 * Keeps the receipts and the current payment; locking is left to the callers except during
 * construction.
 */
#include "agent/core/records/ReceiptList.h"

CReceiptList* g_pReceiptList = nullptr;

CReceiptList::CReceiptList() {
    // Clear expects the lock to be held.
    std::lock_guard lock(m_lock);
    Clear();
}

void CReceiptList::Clear() {
    payment_amount = -1;
    total_amount = -1;
    payment_string.clear();
    receipts.clear();
}

void CReceiptList::PushBack(const RECEIPT& receipt) { receipts.push_back(receipt); }

void PushBackReceipt(const RECEIPT& receipt) {
    if (g_pReceiptList != nullptr) {
        g_pReceiptList->PushBack(receipt);
    }
}
