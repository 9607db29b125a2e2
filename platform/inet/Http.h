#pragma once

// HTTP and HTTPS requests and file downloads, in place of WinINet and urlmon.
//
// Every request runs synchronously on the calling thread and opens its own connection
// (HTTP/1.0, no keep-alive), so a request started from inside another one's idle hook is
// independent of it. While a transfer waits, the context's idle hook is called again and
// again on the calling thread (at least every kIdleInterval), so that a UI thread can deliver
// its waiting messages. Certificate and host-name checks are always on for HTTPS; nothing
// can turn them off. A transport failure before any status arrived (no connection, time-out,
// refused certificate, a reset before the answer) gives status 0, and so does a cancellation.
// An answer that breaks off after its status line keeps that status and the body bytes that
// came, with the error text telling why it ended.
//
// Safe from any thread; requests on different threads do not share anything.

#include "platform/inet/Canceller.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace inet {

// At most this many body bytes of an answer are kept; the rest is read and dropped.
inline constexpr std::size_t kMaxBody = 524287;
// A dead host must not hold the caller for long: connection set-up, including TLS.
inline constexpr std::chrono::milliseconds kConnectTimeout{5000};
// The whole of one API request, answer included.
inline constexpr std::chrono::milliseconds kTransferTimeout{15000};
// A download may take long, but not stand still: no byte for this long ends it.
inline constexpr std::chrono::milliseconds kStallTimeout{30000};
// Longest gap between two calls of the idle hook.
inline constexpr std::chrono::milliseconds kIdleInterval{10};
// Largest file a download accepts, announced or not (a chunked answer announces no length).
inline constexpr std::int64_t kMaxDownloadBytes = 512LL * 1024 * 1024;

enum class Method { Get, Post };
enum class Scheme { Http, Https };

struct Limits {
    std::chrono::milliseconds connect = kConnectTimeout;
    std::chrono::milliseconds transfer = kTransferTimeout;  // 0: no limit on the whole transfer
    std::chrono::milliseconds stall = kStallTimeout;        // 0: no limit on a standstill
    std::int64_t maxDownload = kMaxDownloadBytes;           // Download: the most bytes a file may have
};

// What a transfer shares with its caller. Borrowed for the length of the call.
struct Context {
    Limits limits;
    std::function<void()> idle;      // called on the calling thread while the transfer waits
    Canceller* canceller = nullptr;  // optional; must outlive the call
    std::string caFile;              // extra trusted certificates (PEM); empty: the system's store
};

struct Request {
    Method method = Method::Get;
    Scheme scheme = Scheme::Http;
    std::string host;  // a host name or IP literal (IPv6 in brackets); see IsValidHost
    std::uint16_t port = 80;
    std::string path;  // sent exactly as given (it may carry "+", "/" and "=")
    std::string userAgent;
    std::vector<std::string> headers;  // whole header lines without CR LF, e.g. "token:abc"
    std::string body;                  // sent with POST only
};

struct Response {
    long status = 0;            // the HTTP status; 0 when none arrived (or cancelled)
    std::string body;           // the first kMaxBody bytes of the answer (as far as it came)
    std::size_t bodyBytes = 0;  // body bytes received in all (may exceed body.size())
    std::string error;          // why the transfer failed or broke off, for the log; empty on success
};

// Sends one request and waits for its answer. A request whose host fails IsValidHost, or
// whose header lines hold CR or LF, is not sent and fails with status 0.
Response Send(const Request& request, const Context& context);

struct DownloadResult {
    bool ok = false;
    bool fileError = false;  // the failure was on the local side (create, write, rename)
    long status = 0;         // the final HTTP status; 0 when none arrived
    std::string error;       // why it failed, for the log
};

// Downloads an http or https url (redirects followed, within those two schemes) into `target`.
// The data streams into a temporary file next to the target, which replaces the target only
// when the whole file arrived with a 2xx status; on any failure the temporary file is deleted
// and an existing target stays as it was. A file larger than the context's maxDownload counts
// as a failure, whether its length was announced or not: the bytes are counted as they arrive
// and the transfer ends at the first byte past the cap.
DownloadResult Download(const std::string& url, const std::string& target, const Context& context);

// True for a host that can go into a URL unchanged: a DNS name (letters, digits, "-" and "."),
// an IPv4 literal, or an IPv6 literal in brackets. Anything that could change the URL's
// meaning ("/", "@", "?", "#", ":", blanks, control characters) is refused.
bool IsValidHost(std::string_view host);

}  // namespace inet
