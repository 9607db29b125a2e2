#pragma once

// SaveSale: the one routine by which a sale's points are saved, whichever road asks (the
// automatic save after a receipt, the manual save from the member card, the reset or the
// history). Every rule of a sale's save is here:
//
//   what      the save after a receipt saves the receipt list's payment; the manual save what
//             the cashier typed (nothing typed and no use: nothing to save), the waiting
//             receipt's amounts when no payment was typed, and nothing once the sale's visit
//             key is spent
//   offline   a sale with a use (confirmed, or carried by a try whose answer was lost) is
//             refused, since the stored saves carry none; otherwise the save is stored
//   online    a use goes only when it was confirmed; the save is sent and checked
//
// and its transaction, which the unanswered sale decides (UnansweredSale.h): a later save of a
// sale whose try went unanswered carries that try's tran_id and payment_number, by any road,
// online or stored. The outcome says how the sale was saved (sent or stored); the callers
// present it: the window's boxes and panel, the dialog's notices.
//
// UI thread only.

#include "agent/dialogs/SaleHost.h"

class CMemberParam;
class CReceiptList;
class CSale;
class CStoreParam;
class CStringQueue;
class UnansweredSale;

struct SaleSaveContext {
    CSale& sale;                 // told when a manual save is done; knows the waiting payment
    CMemberParam& member;        // the sale's member record (its use, its visit key)
    const CStoreParam& store;    // the offline and stamp flags
    UnansweredSale& unanswered;  // the sale of a try whose answer was lost
    CStringQueue* offlineStore;  // null when there is none
    CReceiptList* receipts;      // the receipt list; null when there is none
};

// Saves the sale through g_pHTTPClient (which must exist) as the request's road asks.
SaleSaveOutcome SaveSale(const SaleSaveContext& context, const SaleSaveRequest& request);
