#pragma once

// What the dialogs of a sale (member card, phone input, use, manual save) need of the main
// window beyond the results they post to it: the member of the transaction, the offline state
// and the box font; what they tell the sale (a new member's number, a use confirmed); and the
// save of the sale, which the main window's save after a receipt makes through the same
// routine. The main window implements it; the dialogs find it through their main window
// pointer, so their Create keeps the shape the routing calls. UI thread only.

#include <string>

class CMemberParam;
namespace ui {
class CFont;
}

// The road a save of the sale takes: the automatic save after a receipt, or the manual save.
enum class SaveRoad {
    Receipt,
    Manual,
};

// One save of the sale, as its road asks for it. The save after a receipt takes the receipt
// list's payment; the manual save what the cashier typed, and the waiting receipt's amounts
// when no payment was typed.
struct SaleSaveRequest {
    SaveRoad road = SaveRoad::Receipt;
    int earned = 0;       // points or stamps typed; 0 in a point store: reckoned from the payment
    int payment = 0;      // the manual save's payment typed
    int paymentMode = 1;  // the manual save's: 1 opened for a receipt waiting in the list
};

// What became of it; the caller shows the notice or box its text gives.
struct SaleSaveOutcome {
    enum class Kind {
        Nothing,     // the manual save had nothing to save (no amount, no use): no notice
        KeySpent,    // the sale's visit key was spent by an earlier save (logged): no notice
        Sent,        // booked online
        Stored,      // kept in the offline store for the later send
        UseOffline,  // refused: offline, and the sale has a use (the stored saves carry none)
        NotStored,   // refused: the offline store did not take it
        Failed,      // the server did not book it, or its answer did not say (ValidityCheck's text)
    };
    Kind kind = Kind::Failed;
    std::wstring title;
    std::wstring message;
    bool Done() const { return kind == Kind::Sent || kind == Kind::Stored; }
};

class ISaleHost {
public:
    virtual ~ISaleHost() = default;
    // The member record of the current transaction. The dialogs read it; the sale writes its
    // transaction's flags and visit key (and a member look-up's answer replaces it).
    virtual const CMemberParam& SaleMember() const = 0;
    // The cashier confirmed a member's number: the sale's member record begins afresh with it
    // and a new visit key (empty without an API client).
    virtual void SaleNewMember(const std::string& phone) = 0;
    // 1 while the manual save was opened from the history's manual save.
    virtual int FromHistorySave() const = 0;
    // The font of the dialogs' message boxes (18 px); may be null.
    virtual ui::CFont* BoxFont() const = 0;
    // Whether a receipt waits for this sale's save (the sale knows; the receipt list's
    // amounts are the payment's).
    virtual bool SalePaymentPending() const = 0;
    // The use dialog confirmed a use that needs no verification: the sale marks it confirmed
    // at once, before the dialog posts its result, so a receipt whose notice is already queued
    // is saved with the use.
    virtual void SaleUseConfirmed() = 0;
    // Saves the sale (the routine of every road: what it saves, its transaction, the offline
    // rule and the use rule; SaveSale in agent/main/SaleSave.h). A manual save that is done is
    // told to the sale there: its points saved, its visit key spent. Needs the API client.
    virtual SaleSaveOutcome SaveSale(const SaleSaveRequest& request) = 0;
};
