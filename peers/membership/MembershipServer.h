#pragma once

// The local membership server: a real HTTP server that speaks the agent's JSON API in the wire
// form, for tests and the demo. Stores, members, balances (points or stamps per point
// programme), coupons, memos, one-time codes and the save history live in memory, seeded from
// a JSON file (see seed.json next to this header).
//
// Every request but the login carries the "token:" header of a login; an unknown token answers
// E8001, the token of a store that has logged in again since answers E8002. Codes it answers:
//
//   G0000 done                  E1001 a request member is missing or wrong
//   E8001 not logged in         E8002 logged in again elsewhere
//   E8003 save without a visit  E8004 no such member or entry
//   E8005 not enough points     E8007 coupon not held or already used
//   E8010 cancel refused: the points it would take back are no longer held
//   E8998 wrong id or password  E9999 the body is not a wire-encoded JSON object
//
// Resends (ResendRule): by default a save whose tran_id, payment_number and phone (whatever its
// dashes) repeat an earlier save's is that sale sent again: it is answered with the earlier
// booking's answer and not booked twice. What the save asks for does not name the sale: its
// amounts (a manual save's are its own), points (an offline save reckons them without the
// member's grade), use, coupons, tags, visit_key, offline_mode and time may differ from the
// try it repeats. A server need not do so; with ResendRule::BookEvery each save is booked as it
// comes, so a test sees every save the agent sent twice.
//
// A member's use password stays on the server: a look-up answers passwd "Y" when the member
// has one and "N" when not, and the password is checked by POST /api/json/point/otp with the
// type "passwd".
//
// History rows carry the type "취소" once cancelled (with the cancel_reason given), else "사용"
// for a use that earned nothing and "적립" for the other saves, and offline_mode "cd_y" for a
// save sent with offline_mode "Y", else "cd_n".
//
// Faults for tests: InjectFault makes the next requests under a path fail in one of the ways
// the agent must handle. POST /control/fault with a plain JSON body {"path": "/api/...",
// "kind": "drop|garbage|notjson|empty|status|code|slow|body|unpadded|hold|reset|reset_after",
// "status": 503, "code": "E8005",
// "body": "{...}", "delay_ms": 2000, "count": 1} does the same from outside; POST /control/clear removes them.
//
// Start, Stop and the inspection members are safe from any thread.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

namespace membership {

enum class FaultKind {
    Drop,        // the answer breaks off midway, after its status line: the client gets a 200 and
                 // part of a body
    Garbage,     // 200 with a body that is not in the wire form
    NotJson,     // 200 with a wire-encoded text that is not JSON
    Empty,       // 200 with an empty body
    Status,      // the given HTTP status; with a code, a wire-encoded {"code": code} body
    Code,        // 200 with {"code": code}
    Slow,        // the request is handled (a save booked) after the delay, then answered
    Body,        // 200 with the given UTF-8 JSON text, wire-encoded: answers of any shape
    Unpadded,    // the normal answer, its Base64 without the "=" padding
    Hold,        // the request is handled (a save booked) at once; its answer goes out after the delay
    Reset,       // the connection is reset before the request is handled: it never reached the books
    ResetAfter,  // the request is handled (a save booked), then the connection is reset unanswered
};

enum class ResendRule {
    SameSave,   // a repeat of an earlier save's tran_id, payment_number and phone is answered again
    BookEvery,  // every save is booked
};

struct Fault {
    FaultKind kind = FaultKind::Drop;
    int status = 500;
    std::string code{};
    std::string body{};  // Body
    std::chrono::milliseconds delay{0};
    int count = 1;  // requests it applies to; -1: until cleared
};

// One request as the server received it; the body decoded from the wire form.
struct Received {
    std::string method;
    std::string path;
    std::string token;  // the "token" header; empty when none came
    std::string userAgent;
    std::string body;  // the decoded UTF-8 JSON text; the raw body when it did not decode
};

class Server {
public:
    // Throws std::runtime_error when the seed lacks a store or holds wrong kinds.
    explicit Server(const Json::Value& seed, std::string filesFolder = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Reads a seed file (UTF-8 JSON); throws std::runtime_error with the reason.
    static Json::Value LoadSeed(const std::string& path);

    // Binds host and port (0: any free port) and serves on a thread of its own.
    // Returns the port, or -1 when it cannot bind.
    int Start(const std::string& host = "127.0.0.1", int port = 0);
    // Ends serving and waits for the thread; slow answers in progress end at once.
    void Stop();
    int Port() const;

    void SetResendRule(ResendRule rule);
    void InjectFault(const std::string& pathPrefix, const Fault& fault);
    void ClearFaults();

    std::vector<Received> Requests() const;
    int Balance(const std::string& phone, int pointKey) const;  // -1: no such member
    std::string LastOtp(const std::string& phone) const;
    // The next one-time code handed out, in place of a random one.
    void SetNextOtp(const std::string& code);
    // The member's use password from now on; empty: the member has none. False when no member
    // has the phone (digits only).
    bool SetUsePassword(const std::string& phone, const std::string& password);
    int HistorySize() const;
    // The history entries of the member of phone (whatever its dashes).
    int HistoryOf(const std::string& phone) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace membership
