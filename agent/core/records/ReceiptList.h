#pragma once

// The accepted receipts and the current payment. The receipt intake's connection threads
// append, the main window takes the newest one as the current payment and clears the list when
// a transaction ends, and the API commands read the current payment. Every access to the
// receipts or the current payment holds the list's lock (Lock()); the members below are
// guarded by it.

#include <mutex>
#include <string>
#include <vector>

// One parsed receipt.
struct RECEIPT {
    int payment_amount = -1;  // the receipt's sum (from the parser's sumPrice)
    int total_amount = -1;    // its total (from totalPrice)
    std::string menu;         // per item: name ":" amount "#", items in order
    std::wstring sumPrice;    // the parser's values as received
    std::wstring totalPrice;
};

class CReceiptList {
public:
    CReceiptList();
    CReceiptList(const CReceiptList&) = delete;
    CReceiptList& operator=(const CReceiptList&) = delete;

    // The list's lock; take it around every use of the members below. Re-entrant.
    std::recursive_mutex& Lock() { return m_lock; }

    // No current payment (both amounts -1, empty text) and no receipts. Caller holds Lock().
    void Clear();

    // Appends a copy of the receipt. Caller holds Lock().
    void PushBack(const RECEIPT& receipt);

    std::vector<RECEIPT> receipts;  // oldest first
    int payment_amount = -1;        // the current payment's amount; -1 when there is none
    int total_amount = -1;          // its total; -1 when there is none
    std::string payment_string;     // its menu text

private:
    std::recursive_mutex m_lock;
};

// The process-wide receipt list, created and deleted by the main window; null outside its life.
extern CReceiptList* g_pReceiptList;

// Appends a copy of the receipt to g_pReceiptList (nothing when there is none). Caller holds
// the list's lock.
void PushBackReceipt(const RECEIPT& receipt);
