#pragma once

// The pieces of the command pattern that every command file of CHTTPClient shares.

#include "agent/api/AnswerSource.h"
#include "agent/api/HTTPClient.h"
#include "agent/api/JsonRead.h"
#include "shared/codec/UriCodec.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The preamble every command shares, held as one guard for the command's whole run:
//
//   entry line -> the client's lock -> refuse a command nested on this thread -> clear the
//   last result code -> check the records -> the command's own argument checks -> busy hold
//
// The constructor does everything up to the records; Start runs the argument checks and takes
// the busy hold (BusyOwner::Command), which the destructor gives back with the lock. While
// another thread's command holds the lock (the offline replay against a slow server), the
// wait for it delivers this thread's waiting window messages, as a request's own wait does,
// input held back for after the command; a command started from a message delivered there
// is refused like any nested one.
//
//   Command command(*this, "CmdMemberInfo(char*)");
//   if (!command.Start([&] { return CheckPhone(phone); })) return command.Failure();
class CHTTPClient::Command {
public:
    enum class Needs { Records, Nothing };

    // Writes the entry line (as it stands: the caller masks what it holds) and takes the lock.
    Command(CHTTPClient& client, std::string_view entry, Needs needs = Needs::Records);
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // Runs checks (which log their own error lines) unless the command was refused or lacks
    // its records; when everything passes, holds the busy state and returns true. False: the
    // command ends now with Failure(), and the busy state was not touched.
    bool Start(const std::function<bool()>& checks = {});
    // The result of a command that did not start: HTTP_ERROR_BUSY when refused, else what a
    // check set with Fail, HTTP_ERROR_FUNCTION by default.
    int Failure() const { return m_failure; }
    // For a check whose failure has another result than HTTP_ERROR_FUNCTION.
    void Fail(int result) { m_failure = result; }

private:
    CHTTPClient& m_client;
    std::unique_lock<std::recursive_mutex> m_lock;
    bool m_refused = false;
    bool m_hasRecords = true;
    bool m_busy = false;
    int m_failure = HTTP_ERROR_FUNCTION;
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

// How a command reads the `data` of its answer (AnswerSource.h): its answer text in place when
// that is plain JSON, else jsoncpp's tree of it. Made by With from one generic
// fill(source, data), which replaces what an earlier call wrote.
struct CHTTPClient::DataReader {
    template <class Fill>
    static DataReader With(Fill& fill) {
        return {[&fill](api::TextSource& source, api::TextSource::Value data) { fill(source, data); },
                [&fill](api::TreeSource& source, const Json::Value& data) { fill(source, data); }};
    }

    std::function<void(api::TextSource&, api::TextSource::Value)> text;
    std::function<void(api::TreeSource&, const Json::Value&)> tree;
};

// "Json Param: %s" with the request text, its member data masked; only when a log exists.
void LogParam(const std::string& text);

// The check of a phone argument: false, with its error line, for a null phone.
bool CheckPhone(const char* phone);
// A phone argument as an entry line shows it: its last four digits; "NULL" when absent.
std::string ShownPhone(const char* phone);
