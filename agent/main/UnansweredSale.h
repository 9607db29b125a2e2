#pragma once

// UnansweredSale: the sale whose last save try went unanswered.
//
// A try whose answer never settled it (no answer within the limit, the connection broken off,
// an answer that cannot be read, the server's own error) may have been booked all the same.
// Until a save of that sale is settled, every later save of it goes under the try's
// transaction (its payment number and transaction id; online also its payment time), so a
// server that knows the transaction answers with the booking it made and books the sale once.
// This record alone decides whether a save is that sale's (the same visit key and the same
// member by the phone's digits, a try of the last hour) and what the save carries; the API
// client sends what it is handed and reports how the answer left the booking.
//
//   kept    a save try of the sale whose answer left its booking open
//   ended   a settled answer (booked, or refused by the server), another receipt, the end of
//           the sale (the cashier's reset, a saved result); a try older than an hour is
//           never used
//
// The try is also kept in the install folder's kFileName, so the sale outlives a restart of the
// agent: one line, the wire text (percent form, as the offline store keeps its saves) of
//
//   { "data":    { the try as sent: coupon_list, manual_earn_yn, occur_point,
//                  payment_amount, payment_number, payment_string, phone,
//                  pos_payment_datetime, total_amount, tran_id, use_point, visit_key },
//     "receipt": { payment_amount, payment_string, total_amount }   (the waiting receipt)
//     "version": 1 }
//
// replaced atomically, owner-only, removed when the try ends. A file that cannot be read is
// logged, removed and ignored.
//
// UI thread only.

#include "agent/api/HTTPClient.h"
#include "platform/system/Clock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class UnansweredSale {
public:
    static constexpr char kFileName[] = "UnansweredSave.dat";
    // A try older than this is never used: a retry is made at the till, not the next day.
    static constexpr int kMaxAgeSeconds = 3600;

    // A save of the sale: what it asks for, or what a try sent. The amounts are those after the
    // manual rule (a manual point save sends them as 0).
    struct Save {
        std::string visitKey;
        std::string phone;  // as the member record has it; the sale's member by its digits
        int earned = 0;     // asked: 0 in a point store is reckoned from the payment
        int used = 0;
        std::vector<std::pair<int, int>> coupons;  // customer_coupon_key, coupon_key
        int payment = 0;
        int total = 0;
        bool manual = false;
        std::string paymentString;
    };
    // The receipt whose payment the sale waits for.
    struct Receipt {
        int payment = 0;
        int total = 0;
        std::string menu;
        bool operator==(const Receipt&) const = default;
    };
    // What a save of the sale goes with: the transaction (empty: numbers made at the send) and
    // the points, use and coupons to send.
    struct Plan {
        SaveTransaction transaction;
        int earned = 0;
        int used = 0;
        std::vector<std::pair<int, int>> coupons;
    };

    // The record of the install folder's kFileName (found at each use), on the local time of
    // clock; or of the file at path.
    explicit UnansweredSale(const os::Clock& clock = os::GetSystemClock());
    UnansweredSale(std::string path, const os::Clock& clock);

    // At start: takes the try the file holds, when it is whole and of the last hour. A file
    // that cannot be read, or an older try, is logged and removed.
    void Load();

    // Whether a try is kept (of the last hour).
    bool Open() const;
    // The online save asked: under the kept try's transaction when it is the same sale. The
    // customer's retry (the try's amounts and no use of its own: a look-up began the member
    // record afresh) sends the try as it was, its use included; another save of the sale (a
    // manual save, whose amounts are its own) sends its own points under the try's
    // transaction, with the try's use when it has none of its own. Another sale: its own,
    // under a new transaction.
    Plan PlanOnline(const Save& asked) const;
    // The offline save of visitKey's sale for phone: the kept try's transaction when it is
    // that sale, else empty (new numbers).
    SaveTransaction TransactionFor(const std::string& visitKey, const std::string& phone) const;
    // Whether the kept try of that sale used points or coupons: its later save cannot go into
    // the offline store, whose saves carry no use.
    bool WithUse(const std::string& visitKey, const std::string& phone) const;
    // The kept sale's visit key when phone is its member's (by digits); else empty.
    const std::string& VisitKeyFor(const std::string& phone) const;

    // Counts the ends of kept tries: read before a try is sent, handed to AfterTry.
    std::uint64_t Generation() const { return m_generation; }
    // After an online save try that sent `sent` under `numbers`, read at `generation`: an open
    // answer keeps the try (on disk before this returns), with receipt the payment it was
    // made for; a settled one ends a kept try; a save that did not go changes nothing. A sale
    // that ended while its try waited (the messages delivered meanwhile: a new receipt, a
    // reset) is not kept.
    void AfterTry(SaveSettlement settlement, const Save& sent, const SaveTransaction& numbers,
                  const std::optional<Receipt>& receipt, std::uint64_t generation);
    // A receipt was taken as the payment: the same amounts and menu as the kept try's receipt
    // are a reprint of that sale, which goes on (true); any other receipt ends it (false).
    bool TakeReceipt(const Receipt& receipt);
    // The sale has ended another way (the cashier's reset, a saved result).
    void End();

    std::string Path() const;

private:
    struct Kept {
        Save save;
        SaveTransaction numbers;
        std::optional<Receipt> receipt;
        long long at = 0;  // when it was first tried, in seconds of the local calendar
    };
    long long Now() const;
    // The kept try when it is of the last hour; else null.
    const Kept* Live() const;
    // The kept try when it is the sale of visitKey and phone.
    const Kept* SaleOf(const std::string& visitKey, const std::string& phone) const;
    void Write() const;
    void RemoveFile() const;

    std::string m_path;  // empty: the install folder's
    const os::Clock& m_clock;
    std::optional<Kept> m_kept;
    std::uint64_t m_generation = 0;
};
