#pragma once

// What the dialogs of a sale (member card, phone input, use, manual save) need of the main
// window beyond the results they post to it: the member of the transaction, the offline state
// and store, and the box font; and what they tell the sale (a new member's number, a use
// confirmed, a save booked). The main window implements it; the dialogs find it through their
// main window pointer, so their Create keeps the shape the routing calls. UI thread only.

#include <string>

class CMemberParam;
class CStringQueue;
namespace ui {
class CFont;
}

class ISaleHost {
public:
    virtual ~ISaleHost() = default;
    // The member record of the current transaction. The dialogs read its transaction's flags
    // and its visit key; the sale writes them (and a member look-up's answer).
    virtual CMemberParam& SaleMember() = 0;
    // The cashier confirmed a member's number: the sale's member record begins afresh with it
    // and a new visit key (empty without an API client).
    virtual void SaleNewMember(const std::string& phone) = 0;
    // The store's offline flag at this moment.
    virtual int SaleOffline() const = 0;
    // The offline save store; null when there is none.
    virtual CStringQueue* OfflineStore() = 0;
    // 1 while the manual save was opened from the history's manual save.
    virtual int FromHistorySave() const = 0;
    // The font of the dialogs' message boxes (18 px); may be null.
    virtual ui::CFont* BoxFont() const = 0;
    // Whether a receipt waits for this sale's save (the sale knows; the receipt list's
    // amounts are the payment's).
    virtual bool SalePaymentPending() const = 0;
    // The manual save was booked (or stored offline): the sale marks its points saved and
    // spends the visit key.
    virtual void SaleSaveBooked() = 0;
    // The use dialog confirmed a use that needs no verification: the sale marks it confirmed
    // at once, before the dialog posts its result, so a receipt whose notice is already queued
    // is saved with the use.
    virtual void SaleUseConfirmed() = 0;
};
