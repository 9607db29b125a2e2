#pragma once

// SaveSale: the one routine by which a sale's points are saved, whichever road asks (the
// automatic save after a receipt, the manual save from the member card, the reset or the
// history). It decides what the save carries and how it goes:
//
//   offline   a sale with a use (confirmed, or carried by a try whose answer was lost) is
//             refused, since the stored saves carry none; otherwise the save is stored
//   online    a use goes only when it was confirmed; the save is sent and checked
//
// and its transaction: a later save of a sale whose try went unanswered (the server may have
// booked it) carries that try's tran_id and payment_number, by any road, online or stored (the
// API client keeps the try; the visit keys keep the sale's key for the customer's retry). The
// callers present the outcome: the window's boxes, the dialog's notices.
//
// UI thread only.

#include "agent/dialogs/SaleHost.h"

class CMemberParam;
class CSale;
class CStoreParam;
class CStringQueue;
class VisitKeys;

struct SaleSaveContext {
    CSale& sale;                 // told when a manual save is done
    CMemberParam& member;        // the sale's member record (its use, its visit key)
    const CStoreParam& store;    // the offline and stamp flags
    VisitKeys& visitKeys;        // keeps the sale of a try whose answer was lost
    CStringQueue* offlineStore;  // null when there is none
};

// Saves the sale through g_pHTTPClient (which must exist) as the request's road asks.
SaleSaveOutcome SaveSale(const SaleSaveContext& context, const SaleSaveRequest& request);

// After a save of the sale that failed: the sale is kept for the customer's retry when the API
// client holds its try as unsettled (the server may have booked it), else nothing is kept.
// SaveSale does it; g_pHTTPClient must exist.
void NoteFailedSave(const SaleSaveContext& context);
