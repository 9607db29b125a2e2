/*
 * Streams the body of one URL to a caller's function through a fresh libcurl easy handle, and
 * turns curl's outcome into one failure kind. Fetch picks the scheme, sets the options and blocks
 * in curl_easy_perform. During that call curl runs OnBody for data and OnProgress for cancelling
 * and idling, and both reach the same Transfer record. What the callbacks note there lets Classify
 * tell apart failures that curl reports with one code.
 */
#include "platform/inet/Fetch.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace inet {

namespace {

// curl's global setup must come before any handle is made. Threads that start their first fetch
// together wait here until one of them has done it.
void GlobalInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) std::abort();  // no sockets, no TLS: nothing works
    });
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Only text is lowered, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// Lives on Fetch's stack and borrows the sink and the context, so it is valid only until
// curl_easy_perform has returned.
struct Transfer {
    CURL* easy = nullptr;
    FetchScheme scheme = FetchScheme::Http;
    const FetchSink* sink = nullptr;
    const Context* context = nullptr;
    std::int64_t bytes = 0;
    bool statusRefused = false;  // the first body byte came with a status other than 200
    bool sinkRefused = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // No byte accepted yet means this is the first chunk, the moment to judge the status. FTP is
    // left out because its reply codes never use 200 to announce a file.
    if (transfer->bytes == 0 && transfer->scheme != FetchScheme::Ftp) {
        long status = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) {
            transfer->statusRefused = true;
            return CURL_WRITEFUNC_ERROR;
        }
    }
    // Returning the size received means success to curl, so an empty body passes without a call to
    // the sink.
    if (bytes == 0) return 0;
    if (!(*transfer->sink)(data, bytes)) {
        transfer->sinkRefused = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // Counted only after the sink took the chunk, so a refused one never shows in the result.
    transfer->bytes += static_cast<std::int64_t>(bytes);
    return bytes;
}

// Cancelling is polled here rather than woken through Canceller::Register. A nonzero return makes
// curl end with CURLE_ABORTED_BY_CALLBACK, which Classify reads as Cancelled.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    const Context& context = *transfer->context;
    if (context.canceller != nullptr && context.canceller->IsCancelled()) return 1;
    if (context.idle) context.idle();
    return 0;
}

FetchFailure Classify(CURLcode rc, const Transfer& transfer, long status) {
    // The flags come before the code, since both refusals in OnBody reach this point as the same
    // curl write error.
    if (transfer.statusRefused) return FetchFailure::Status;
    if (transfer.sinkRefused) return FetchFailure::Sink;
    switch (rc) {
    // A redirect to a scheme outside http and https also ends here, although the first URL passed
    // ParseFetchScheme.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return FetchFailure::BadUrl;
    case CURLE_ABORTED_BY_CALLBACK: return FetchFailure::Cancelled;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_REMOTE_ACCESS_DENIED:
        return transfer.scheme == FetchScheme::Ftp ? FetchFailure::NoFile : FetchFailure::Connect;
    case CURLE_SEND_ERROR: return transfer.bytes > 0 ? FetchFailure::Read : FetchFailure::Send;
    default: break;
    }
    // Must stay ahead of the connection codes: once body bytes were delivered, a time-out is a
    // broken body. With no bytes, a time-out at status 0 is Connect, but one after a 200 is Read.
    if (transfer.bytes > 0) return FetchFailure::Read;
    if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_COULDNT_CONNECT ||
        rc == CURLE_LOGIN_DENIED || rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CONNECT_ERROR ||
        rc == CURLE_SSL_CACERT_BADFILE || rc == CURLE_FTP_WEIRD_SERVER_REPLY ||
        (rc == CURLE_OPERATION_TIMEDOUT && status == 0))
        return FetchFailure::Connect;
    // The transfer had begun (a status or reply came) and then broke: what came is the body.
    if (status == 200 || (transfer.scheme == FetchScheme::Ftp && status >= 100)) return FetchFailure::Read;
    return FetchFailure::NoStatus;
}

}  // namespace

bool ParseFetchScheme(std::string_view url, FetchScheme& scheme) {
    if (StartsWithNoCase(url, "ftp://"))
        scheme = FetchScheme::Ftp;
    else if (StartsWithNoCase(url, "https://"))
        scheme = FetchScheme::Https;
    else if (StartsWithNoCase(url, "http://"))
        scheme = FetchScheme::Http;
    else
        return false;
    return true;
}

std::string RedactUrl(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    const size_t hostStart = scheme + 3;
    const size_t hostEnd = std::min(url.find_first_of("/?#", hostStart), url.size());
    const size_t at = url.rfind('@', hostEnd == 0 ? 0 : hostEnd - 1);
    if (at == std::string_view::npos || at < hostStart) return std::string(url);
    return std::string(url.substr(0, hostStart)) + std::string(url.substr(at + 1));
}

FetchResult Fetch(const FetchRequest& request, const Context& context, const FetchSink& sink) {
    GlobalInitOnce();
    FetchResult result;
    Transfer transfer;
    if (!ParseFetchScheme(request.url, transfer.scheme)) {
        result.failure = FetchFailure::BadUrl;
        result.error = "not an http, https or ftp address";
        return result;
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        result.failure = FetchFailure::Connect;
        result.error = "out of memory";
        return result;
    }
    transfer.easy = easy.get();
    transfer.sink = &sink;
    transfer.context = &context;

    // curl keeps only the pointer to this list, so it has to live until the transfer is over.
    std::unique_ptr<curl_slist, ListDeleter> headers;
    if (transfer.scheme != FetchScheme::Ftp) {
        curl_slist* list = curl_slist_append(nullptr, "Accept: */*");
        if (list != nullptr) list = curl_slist_append(list, "Pragma: no-cache");
        if (list != nullptr) list = curl_slist_append(list, "Cache-Control: no-cache");
        headers.reset(list);
    }

    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURLcode rc = CURLE_OK;
    // The first option that fails sticks in rc: later ones are skipped, the transfer is not
    // started, and the error branch below reports it. Values go through C varargs, so numbers must
    // be passed as long.
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(easy.get(), option, value);
    };
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!context.caFile.empty()) set(CURLOPT_CAINFO, context.caFile.c_str());
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(context.limits.connect.count()));
    // curl takes whole seconds here, so the limit is rounded up: 1500 ms gives 2, and 1 ms gives 1
    // instead of 0, which would switch the check off.
    if (context.limits.stall.count() > 0) {
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME, static_cast<long>((context.limits.stall.count() + 999) / 1000));
    }
    set(CURLOPT_URL, request.url.c_str());
    if (request.port != 0) set(CURLOPT_PORT, static_cast<long>(request.port));
    set(CURLOPT_BUFFERSIZE, static_cast<long>(kMaxFetchChunk));
    set(CURLOPT_WRITEFUNCTION, OnBody);
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, OnProgress);
    set(CURLOPT_XFERINFODATA, &transfer);
    if (!request.userAgent.empty()) set(CURLOPT_USERAGENT, request.userAgent.c_str());
    if (transfer.scheme == FetchScheme::Ftp) {
        set(CURLOPT_TRANSFERTEXT, 0L);
        set(CURLOPT_FTP_USE_EPSV, 1L);
        // Without a user name curl logs in anonymously, and a password given alone is not used.
        if (!request.user.empty()) {
            set(CURLOPT_USERNAME, request.user.c_str());
            set(CURLOPT_PASSWORD, request.password.c_str());
        }
    } else {
        set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
        set(CURLOPT_HTTPGET, 1L);
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, 5L);
        set(CURLOPT_HTTPHEADER, headers.get());
    }
    if (rc == CURLE_OK) rc = curl_easy_perform(easy.get());

    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    result.status = status;
    result.bytes = transfer.bytes;
    // Catches answers without a body, such as a 404 of length 0: OnBody had no chunk to refuse, so
    // curl reports success.
    if (rc == CURLE_OK && transfer.scheme != FetchScheme::Ftp && status != 200) {
        result.failure = FetchFailure::Status;
        result.error = "HTTP status " + std::to_string(status);
        return result;
    }
    if (rc != CURLE_OK) {
        result.failure = Classify(rc, transfer, status);
        result.code = static_cast<int>(rc);
        result.error = result.failure == FetchFailure::Status ? "HTTP status " + std::to_string(status)
                                                              : std::string(curl_easy_strerror(rc));
        // After a refused status the buffer would only tell of the write error OnBody caused, so
        // it is left out.
        if (errorBuffer[0] != '\0' && result.failure != FetchFailure::Status)
            result.error += std::string(": ") + RedactUrl(errorBuffer);
    }
    return result;
}

}  // namespace inet
