#pragma once

// The visit keys of the main window's sales. A visit key names one sale to the server:
// "<login id>-<seconds since 1970>". The server takes a key it has seen as a resend of that
// sale's save, so two sales of one login never share one: a second already handed out moves
// on to the next. (The key of a sale whose save went unanswered is the unanswered sale's to
// give again: UnansweredSale.)
//
// UI thread only.

#include <string>

class VisitKeys {
public:
    // A new key for loginId at seconds (a later second when that one was handed out already).
    std::string Next(const std::string& loginId, long long seconds);

private:
    // The seconds of the last visit key handed out.
    long long m_llLastVisitSeconds = 0;
};
