#pragma once

// CHTTPClient: the agent's client of the membership server's JSON API.
//
// One instance lives in g_pHTTPClient, made by the main window at start-up, which also sets the
// server's host, port and scheme and hands it the records that the commands fill. Every
// command (CmdLogin, CmdMemberInfo, CmdPointUseSave ...) runs synchronously on the calling
// thread and follows one pattern:
//
//   log entry -> lock -> refuse a command nested on the same thread -> clear the last result
//   code -> check records and arguments -> busy (BusyOwner::Command) -> JSON body (styled
//   writer) -> wire encode -> POST/GET -> wire decode -> parse -> take "code" -> fill the
//   records on "G0000" -> busy released -> unlock
//
// (the preamble up to the busy hold is one guard object, CHTTPClient::Command.)
//
// While a request waits, the calling thread's waiting window messages are delivered (the idle
// hook), so the UI stays painted; input (a customer's event, a dialog's result, a click) is
// held back until the wait ends and then comes in its order (ui::OutsideWait), so no second
// command starts inside the first. A command that a message delivered meanwhile still tries
// on the same thread is refused with HTTP_ERROR_BUSY and touches nothing of the running one. Commands on two threads
// (the UI thread and the offline replay of Thread1) are serialised by the client's lock; a thread that waits for it
// runs the idle hook meanwhile as well, so the UI thread never stands still behind a replay against a slow server.
//
// Results of every command: 1 TRUE, 0 HTTP_ERROR_FUNCTION, -1 HTTP_ERROR_JASON,
// -2 HTTP_ERROR_RETURNCODE, -3 HTTP_ERROR_BUSY. The last result code (GetLastError) holds the
// answer's "code" or the transport's own code of an HTTP outcome:
//
//   status 0 (no answer)  E0000    400  E4400    403, 404  E4404
//   408                   E4408    414  E4414    500, 503  E9999
//
// No log line carries the token, the data key, a password or a one-time code: they are masked,
// and the codec's own logging is off for the texts that hold them. Phone numbers show only
// their last four digits, and members' names, ages and sexes are left out (LogPrivacy.h).

#include "agent/core/Busy.h"
#include "agent/core/records/CouponList.h"
#include "agent/core/records/HttpFile.h"
#include "platform/inet/Canceller.h"
#include "platform/inet/Http.h"
#include "platform/system/Clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <json/value.h>

namespace api {
enum class HistoryPage;  // HistoryAnswer.h
}

class CStoreParam;
class CMemberParam;
class CHistoryParam;
class CReceiptList;

inline constexpr int HTTP_ERROR_FUNCTION = 0;
inline constexpr int HTTP_ERROR_JASON = -1;
inline constexpr int HTTP_ERROR_RETURNCODE = -2;
inline constexpr int HTTP_ERROR_BUSY = -3;  // another command runs on this thread; nothing was sent

// The transaction a point save goes under, as the server knows a sale by it.
struct SaveTransaction {
    std::string paymentNumber;
    std::string tranId;
    std::string dateTime;  // pos_payment_datetime, "YYYYMMDDhhmmss" local
    bool Empty() const { return tranId.empty() || paymentNumber.empty(); }
    bool operator==(const SaveTransaction&) const = default;
};

// How the answer of a save try left its booking.
enum class SaveSettlement {
    NotSent,  // refused before it went (no visit key, a bad argument, a busy client)
    Settled,  // booked ("G0000"), or refused by the server itself: not booked
    Open,     // no answer, one broken off or unreadable, the server's own error: it may be booked
};

// What a save try sent and how it ended.
struct SaveReport {
    SaveSettlement settlement = SaveSettlement::NotSent;
    SaveTransaction sent;
    int earned = 0;  // occur_point as sent: the points reckoned from the payment where asked
};

class CHTTPClient {
public:
    // An empty client: no records, no server, port 0, plain HTTP.
    explicit CHTTPClient(const os::Clock& clock = os::GetSystemClock());
    ~CHTTPClient();
    CHTTPClient(const CHTTPClient&) = delete;
    CHTTPClient& operator=(const CHTTPClient&) = delete;

    // Empties the last result code, login id, token, data key and the tablet file list.
    void Reset();
    // Sets the three records (owned by the main window, which keeps them alive longer than the
    // client) and takes the receipt list from g_pReceiptList.
    void SetData(CStoreParam* store, CMemberParam* member, CHistoryParam* history);
    // The membership server's host name or address (server.ini [Agent]). A host that cannot go
    // into a URL unchanged is logged now, and every request to it fails with "E0000".
    void SetServerName(const std::wstring& host);

    // Written by the main window at start-up from server.ini [Agent] PORT and HTTPS.
    int m_nServerPort = 0;
    int m_nHTTPS = 0;

    // Called again and again while a request waits, and while a command waits for another
    // thread's command to end. By default it delivers the calling thread's waiting window
    // messages; once a quit waits it stops doing so and ends the client's transfers as
    // CancelTransfers does, so the request ends at once with status 0 ("E0000").
    void SetIdleHook(std::function<void()> idle);
    // Time-outs of the API requests and downloads.
    void SetLimits(const inet::Limits& limits);
    // Extra trusted certificates (PEM file) for HTTPS; the system's store is always used as well.
    void SetCaFile(const std::string& path);
    // Ends every running request at once (status 0) and refuses later ones: for shutdown, so
    // that a worker thread inside a request can be joined. Safe from any thread.
    void CancelTransfers();

    // The primitives: POST of an encoded body, GET of a path. The answer body (at most 524,287
    // bytes) replaces `response`. Return 1 when a status outside the table above came with at
    // least one body byte, else 0. The caller holds the lock.
    int JsonPost(const wchar_t* path, const char* body, std::string& response);
    int JsonGet(const wchar_t* path, std::string& response);

    // Login, point policy and tablet files.
    int CmdLogin(const char* id, const char* password);
    int CmdPointInfo();
    // Downloads every file of the tablet file list that is not on disk yet into
    // "download/<datetime>/<name>" below the current folder and marks what the tablet should
    // get. Always 0. UI thread.
    int GetDownload();
    // Downloads one url into one file: 1 done, 0 failed (then no file is left behind).
    int GetDownload(const char* url, const std::wstring& path);

    // Member look-up and memo.
    int CmdMemberInfo(const char* phone);
    int CmdMemberInfoLight(const char* phone);
    int CmdMemo(const std::wstring& age, const std::wstring& sex, const std::wstring& saveTag1,
                const std::wstring& saveTag2, const std::wstring& saveTag3, const std::wstring& tag1,
                const std::wstring& tag2, const std::wstring& tag3, const std::wstring& tag4);

    // History and cancellation. A page of -1 and empty texts stand for the current query.
    int CmdHistory(int page, const std::string& phone, const std::string& ymd, const std::string& startTime,
                   const std::string& endTime);
    int CmdEveHistory();
    int CmdCancel(int index, const std::wstring& reason);

    // One-time code and password checks; the outcome is the member record's otp_verified.
    int CmdGenerateOTP(const char* phone);
    int CmdCheckOTP(const char* phone, const char* otp);
    int CmdCheckPassword(const char* phone, const char* password);

    // Payments and point saves.
    int CmdPayment();
    // "<login id>-<seconds since 1970>": never the same second twice in one run, so two saves
    // within one second get numbers of their own (one save's two numbers share theirs).
    std::string GeneratePaymentNumber();
    std::string GenerateTransactionID();
    // The points earned on an amount at the store's base rate plus the member's added rate,
    // in single precision as the server computes them; -1 for an amount of 0 or less.
    int CalcEarnPoint(int paymentAmount);
    // The save goes under transaction when one is given and not empty (a later save of a sale
    // whose try went unanswered: its payment number, transaction id and payment time sent
    // again), else under numbers made now. report, when given, says what went and how the
    // answer left the booking; the caller decides what a save belongs to, the client only
    // sends it.
    int CmdPointUseSave(int paymentAmount, const VCOUPONLIST* coupons, int earnedPoints, int totalAmount,
                        int usedPoints, int manual, const std::string& paymentString,
                        const SaveTransaction* transaction = nullptr, SaveReport* report = nullptr);
    // Builds the encoded body of an offline save (sends nothing); empty on bad arguments. With
    // a transaction that is not empty, its payment number and transaction id are stored in
    // place of new ones (the time is that of the store, as for every offline save).
    std::string CmdPointSave(int earnedPoints, int paymentAmount, int totalAmount, const std::string& paymentString,
                             int manual, const SaveTransaction* transaction = nullptr);
    // Sends one stored offline save as stored. Its answer belongs to a past sale, so it is
    // checked and logged but never written into the member record of the current customer.
    // Sends nothing (HTTP_ERROR_FUNCTION) before a store login has given a token.
    int CmdOffLineModeSave(const std::string& body);

    // Read by other parts of the agent. The last result code is that of the calling thread's
    // latest command. Safe from any thread.
    std::string GetLastError() const;
    std::string GetLoginID() const;
    // The tablet file list; the tablet link reads it and sets the send flags (UI thread).
    VHTTPFILE& GetHttpFileList() { return m_vHttpFile; }

private:
    class Command;
    struct Exchange;
    struct DataReader;

    inet::Context Context() const;
    std::function<void()> IdleHook() const;
    // Takes m_csLock; while another thread holds it, runs the idle hook every kIdleInterval.
    // Null (nothing taken) when this thread already waits for it further up its stack.
    std::unique_lock<std::recursive_mutex> LockDelivering();
    int Send(inet::Method method, const wchar_t* path, const char* body, std::string& response);
    int Run(const Exchange& exchange, Json::Value& root);
    // The same, reading the answer's `data` through reader, in place where the text allows.
    int Run(const Exchange& exchange, const DataReader& reader);
    // The request and the decoding of its answer: 1 with decoded set, or the command's result.
    int Fetch(const Exchange& exchange, std::string& decoded);
    // jsoncpp's reading of a decoded answer, its log line and its code.
    int ReadTree(const Exchange& exchange, const std::string& decoded, Json::Value& root);
    int MemberInfo(const char* entry, const char* phone, bool light);
    int CheckCode(const char* entry, const char* phone, const char* code, const char* type);
    void SetLastError(std::string code);
    std::string PaymentDateTime() const;
    // The second of a new payment number or transaction id: now, or one past the last one
    // given when that is not earlier.
    std::int64_t NextNumberSeconds();
    std::string NumberWithTime(const char* entry, const char* what, std::int64_t seconds);
    // A history command's request and its answer read into the history record, which changes
    // only when the result is 1.
    int RunHistory(const Exchange& exchange, api::HistoryPage kind);
    bool HasRecords() const;

    // A new transaction: a payment number and transaction id of one second, the time now.
    SaveTransaction NewTransaction();

    const os::Clock& m_clock;
    CStoreParam* m_pStoreParam = nullptr;
    CMemberParam* m_pMemberParam = nullptr;
    CHistoryParam* m_pHistoryParam = nullptr;
    CReceiptList* m_pReceiptList = nullptr;
    mutable std::recursive_mutex m_csLock;
    bool m_bRunning = false;      // a command holds the lock; guarded by m_csLock
    bool m_bDownloading = false;  // GetDownload walks the file list (UI thread)
    bool m_bWarnedPlainHttp = false;
    std::wstring m_strServerName;
    // Guards what is read without m_csLock, so that no reader waits behind a running command:
    // the last result code of each thread's latest command (the UI thread's ValidityCheck
    // reads its own command's code, never that of an offline replay running on Thread1), the
    // login id, the idle hook and the threads waiting for m_csLock.
    mutable std::mutex m_stateLock;
    std::map<std::thread::id, std::string> m_strLastError;
    std::string m_strLoginID;  // written under both locks
    std::function<void()> m_idle;
    std::vector<std::thread::id> m_waiting;
    std::string m_strToken;
    std::string m_strDataKey;
    VHTTPFILE m_vHttpFile;
    inet::Limits m_limits;
    std::string m_caFile;
    std::int64_t m_llLastNumberSeconds = 0;  // second of the last number given; guarded by m_stateLock
    mutable inet::Canceller m_canceller;     // shared with the running transfers, not state of the client
};

// The process-wide API client; null outside the main window's life.
extern CHTTPClient* g_pHTTPClient;

// 1 when the path names an existing file or folder, else 0, as a Windows file search answers:
// a path that ends in a separator names nothing, and "*" and "?" in the last part match.
int FileExists(const std::wstring& path);
