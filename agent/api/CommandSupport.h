#pragma once

// The pieces of the command pattern that every command file of CHTTPClient shares.

#include "agent/api/HTTPClient.h"
#include "agent/api/JsonRead.h"
#include "agent/core/UriCodec.h"

#include <mutex>
#include <string>
#include <vector>

// Holds the client's lock for one command. A command nested on the same thread is refused:
// Refused() is true and nothing of the running command is touched. Otherwise the last result
// code is cleared, and SetBusy() raises g_bHTTPBusy until the command ends.
class CHTTPClient::Command {
public:
    explicit Command(CHTTPClient& client);
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    bool Refused() const { return m_refused; }
    void SetBusy();

private:
    CHTTPClient& m_client;
    std::lock_guard<std::recursive_mutex> m_guard;
    bool m_refused = false;
    bool m_busy = false;
};

// One request of a command and what may be logged of it.
struct CHTTPClient::Exchange {
    explicit Exchange(std::wstring p, const std::string* b = nullptr) : path(std::move(p)), body(b) {}

    std::wstring path;
    const std::string* body = nullptr;  // the JSON text of a POST; null for GET
    const std::string* wire = nullptr;  // a POST body already in the wire form, sent as it is
    UriLog requestCodecLog = UriLog::On;
    UriLog answerCodecLog = UriLog::On;
    std::vector<api::KeyPath> answerMasks;  // members shown masked in "Json 응답"
    bool logAnswer = true;
};

// Which answer fills the history record: a query (with its query texts), the latest
// transaction, or the page returned after a cancellation (fewer members per entry).
enum class CHTTPClient::HistoryAnswer { Query, Latest, AfterCancel };

// "Json Param: %s" with the request text, written only when a log exists.
void LogParam(const std::string& text);
