#pragma once

// The visit keys of the main window's sales. A visit key names one sale to the server:
// "<login id>-<seconds since 1970>". The server takes a key it has seen as a resend of that
// sale's save, so two sales of one login never share one: a second already handed out moves
// on to the next.
//
// A sale whose save went unanswered (the server may have booked it) is kept with its key and
// the customer's phone: when the same customer identifies again for the same pending receipt,
// the same key goes out, so the server sees the same save again rather than a second one.
//
// UI thread only.

#include <string>

class VisitKeys {
public:
    // A new key for loginId at seconds (a later second when that one was handed out already).
    std::string Next(const std::string& loginId, long long seconds);

    // The kept key when phone is the kept sale's customer (compared by digits); else empty.
    const std::string& KeptFor(const std::string& phone) const;
    // Keeps the sale of key for the customer of phone.
    void Keep(const std::string& key, const std::string& phone);
    // The kept sale, if any, has ended.
    void Forget();

private:
    // The seconds of the last visit key handed out.
    long long m_llLastVisitSeconds = 0;
    std::string m_strRetryVisitKey;
    std::string m_strRetryPhone;  // its digits (PhoneDigits)
};
