#pragma once

// OfflineReplay: one turn of the replay of the offline save store. The oldest stored save is
// sent through the send function; the store keeps it until the server booked it, so a save
// that could not be sent goes again at the next turn. Only an answer that refuses what the
// save itself holds moves it out of the way, so that it holds back no later one:
//
//   OffLineMode.dat           the stored saves (CStringQueue)
//   OffLineMode.dat.refused   saves the server refused for good, one a line with CR LF, kept
//                             for support and never sent again
//
// Any thread; the agent runs it on Thread1. The store outlives the object.

#include <functional>
#include <string>

class CStringQueue;

class OfflineReplay {
public:
    // The answer to one send: the command's result (1 booked, 0 no answer, -1 not readable,
    // -2 a result code other than success) and the result code the answer carried.
    struct Answer {
        int result = 0;
        std::string code;
    };
    using Sender = std::function<Answer(const std::string& body)>;

    enum class Outcome {
        Idle,      // nothing stored, or the oldest line is empty: nothing sent
        Booked,    // the server booked it; it left the store
        Kept,      // not booked, for a reason that says nothing of the save: it waits (logged)
        SetAside,  // refused for what it holds: moved to the side file (logged)
        Stuck,     // refused for good, but the side file could not take it: it stays (logged)
    };

    // The codes that refuse a stored save for what it holds, so that sending the same body
    // again can only be refused again.
    static bool RefusesTheSave(const std::string& code);

    explicit OfflineReplay(CStringQueue& store) : m_store(store) {}

    // What the caller does once the server booked a save, while that save is still stored.
    using Booked = std::function<void()>;

    // Sends the oldest stored save once and settles it as the outcome says. On Booked, booked
    // (when given) runs first and the save leaves the store after it.
    Outcome SendOldest(const Sender& send, const Booked& booked = {});

    // The side file beside the store's file.
    std::string RefusedFilePath() const;

private:
    CStringQueue& m_store;
};
