#pragma once

// Streaming GETs over HTTP, HTTPS and FTP, in place of WinINet's InternetOpenUrl and
// InternetReadFile loop: the body is handed to the caller's sink chunk by chunk, as it
// arrives, so the caller decides where it goes (memory, a temporary file) and can show
// progress.
//
// HTTP(S): one GET with HTTP/1.0, "Accept: */*" and no caching; redirects are followed within
// http and https. Only status 200 counts: the status is checked before the first body byte
// reaches the sink, so an error page is never delivered. HTTPS always checks the
// certificate and the host name.
// FTP: a binary RETR of the url's path (relative to the login folder), passive mode; an empty
// user logs in anonymously.
//
// Safe from any thread; fetches on different threads share nothing.

#include "platform/inet/Http.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace inet {

enum class FetchScheme { Http, Https, Ftp };

struct FetchRequest {
    std::string url;         // http://, https:// or ftp:// (scheme in any case)
    std::uint16_t port = 0;  // overrides the url's port when not 0
    std::string user;        // FTP only; empty: anonymous
    std::string password;    // FTP only; never logged by this layer
    std::string userAgent;
};

// Where a fetch stopped; each names one step of the WinINet sequence.
enum class FetchFailure {
    None,
    BadUrl,    // the url cannot be split, or its scheme is not http, https or ftp
    Connect,   // no connection, refused certificate, FTP login refused
    Send,      // the request could not be sent
    NoStatus,  // no readable answer arrived
    Status,    // an HTTP status other than 200 (status holds it)
    NoFile,    // FTP: the file cannot be opened on the server
    Read,      // the body broke off after it had begun (the sink has the part that came)
    Sink,      // the sink refused a chunk
    Cancelled,
};

struct FetchResult {
    FetchFailure failure = FetchFailure::None;
    long status = 0;         // the HTTP status, or the last FTP reply code; 0 when none came
    std::int64_t bytes = 0;  // body bytes handed to the sink
    int code = 0;            // the transfer layer's own error number, for log lines
    std::string error;       // why it failed, for the log; never holds credentials
    bool Ok() const { return failure == FetchFailure::None; }
};

// Receives each chunk of the body in order (at most kMaxFetchChunk bytes). false stops the
// fetch with FetchFailure::Sink.
using FetchSink = std::function<bool(const char* data, std::size_t size)>;
inline constexpr std::size_t kMaxFetchChunk = 256 * 1024;

// The scheme of a url, compared without regard to case; false for any other scheme.
bool ParseFetchScheme(std::string_view url, FetchScheme& scheme);

// Fetches the url into the sink. The context's connect and stall limits apply (its transfer
// limit is ignored: a release file may take long); its idle hook runs now and then while the
// fetch waits, and its canceller ends it.
FetchResult Fetch(const FetchRequest& request, const Context& context, const FetchSink& sink);

// The url with any "user:password@" part removed, for log lines.
std::string RedactUrl(std::string_view url);

}  // namespace inet
