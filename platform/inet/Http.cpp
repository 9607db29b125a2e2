#include "platform/inet/Http.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

namespace inet {

void Canceller::Cancel() {
    m_cancelled.store(true);
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Waiter& waiter : m_waiters) waiter.wake(waiter.handle);
}

void Canceller::Register(void* waiter, WakeFn wake) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_waiters.push_back({waiter, wake});
}

void Canceller::Unregister(void* waiter) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::erase_if(m_waiters, [waiter](const Waiter& w) { return w.handle == waiter; });
}

namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) std::abort();  // no TLS, no sockets: nothing works
    });
}

// Easy and multi handles are kept per thread and used again: setting one up costs a good part
// of a short request on loopback. A handle in use is out of its pool, so a request started
// from inside another one's idle hook takes a handle of its own.
class HandlePool {
public:
    HandlePool(void* (*create)(), void (*destroy)(void*), void (*clean)(void*))
        : m_create(create), m_destroy(destroy), m_clean(clean) {}
    HandlePool(const HandlePool&) = delete;
    HandlePool& operator=(const HandlePool&) = delete;
    ~HandlePool() {
        for (void* handle : m_free) m_destroy(handle);
    }
    void* Take() {
        if (m_free.empty()) return m_create();
        void* handle = m_free.back();
        m_free.pop_back();
        return handle;
    }
    void Give(void* handle) {
        if (handle == nullptr) return;
        if (m_free.size() >= kKeep) {
            m_destroy(handle);
            return;
        }
        m_clean(handle);
        m_free.push_back(handle);
    }

private:
    static constexpr size_t kKeep = 4;
    void* (*m_create)();
    void (*m_destroy)(void*);
    void (*m_clean)(void*);
    std::vector<void*> m_free;
};

HandlePool& EasyPool() {
    thread_local HandlePool pool([]() -> void* { return curl_easy_init(); }, [](void* h) { curl_easy_cleanup(h); },
                                 [](void* h) { curl_easy_reset(h); });
    return pool;
}

HandlePool& MultiPool() {
    thread_local HandlePool pool([]() -> void* { return curl_multi_init(); }, [](void* h) { curl_multi_cleanup(h); },
                                 [](void*) {});
    return pool;
}

bool SameLimits(const Limits& a, const Limits& b) {
    return a.connect == b.connect && a.transfer == b.transfer && a.stall == b.stall && a.maxDownload == b.maxDownload;
}

// The easy handles of Send, kept per thread with the shared options they were last given, so
// that a request like the one before sets only its own options: resetting a handle and setting
// the shared ones again costs more than a short request's own work. A handle given other
// shared options is reset first. Download keeps its handles apart (EasyPool), reset each time.
struct SendHandle {
    CURL* easy = nullptr;
    bool common = false;  // SetCommon took these:
    std::string caFile;
    Limits limits;
};

class SendHandlePool {
public:
    SendHandlePool() = default;
    SendHandlePool(const SendHandlePool&) = delete;
    SendHandlePool& operator=(const SendHandlePool&) = delete;
    ~SendHandlePool() {
        for (SendHandle& handle : m_free) curl_easy_cleanup(handle.easy);
    }
    SendHandle Take() {
        if (m_free.empty()) {
            SendHandle made;
            made.easy = curl_easy_init();
            return made;
        }
        SendHandle handle = std::move(m_free.back());
        m_free.pop_back();
        return handle;
    }
    void Give(SendHandle handle) {
        if (handle.easy == nullptr) return;
        if (m_free.size() >= kKeep) {
            curl_easy_cleanup(handle.easy);
            return;
        }
        // No pointer into the finished call stays behind: the next call sets its own.
        curl_easy_setopt(handle.easy, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
        curl_easy_setopt(handle.easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
        curl_easy_setopt(handle.easy, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
        curl_easy_setopt(handle.easy, CURLOPT_POSTFIELDS, static_cast<char*>(nullptr));
        m_free.push_back(std::move(handle));
    }

private:
    static constexpr size_t kKeep = 4;
    std::vector<SendHandle> m_free;
};

SendHandlePool& SendPool() {
    thread_local SendHandlePool pool;
    return pool;
}

// A handle of SendPool for the length of one Send.
class KeptHandle {
public:
    KeptHandle() : m_handle(SendPool().Take()) {}
    ~KeptHandle() { SendPool().Give(std::move(m_handle)); }
    KeptHandle(const KeptHandle&) = delete;
    KeptHandle& operator=(const KeptHandle&) = delete;
    SendHandle& operator*() { return m_handle; }
    SendHandle* operator->() { return &m_handle; }

private:
    SendHandle m_handle;
};

struct EasyDeleter {
    void operator()(CURL* easy) const { EasyPool().Give(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { MultiPool().Give(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

bool Append(HeaderList& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    list.release();
    list.reset(grown);
    return true;
}

// Options that every transfer shares: protocols, checks, time-outs, no signals.
// Returns the first failing option's code.
CURLcode SetCommon(CURL* easy, const Context& context, char* errorBuffer) {
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);  // one connection per request, as HTTP/1.0 without keep-alive
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!context.caFile.empty()) set(CURLOPT_CAINFO, context.caFile.c_str());
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(context.limits.connect.count()));
    if (context.limits.transfer.count() > 0)
        set(CURLOPT_TIMEOUT_MS, static_cast<long>(context.limits.transfer.count()));
    if (context.limits.stall.count() > 0) {
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME, static_cast<long>((context.limits.stall.count() + 999) / 1000));
    }
    return rc;
}

void WakeMulti(void* multi) { curl_multi_wakeup(static_cast<CURLM*>(multi)); }

// Runs one easy handle to its end, calling the idle hook while it waits.
// Returns the transfer's result; a cancellation reads as CURLE_ABORTED_BY_CALLBACK.
CURLcode Run(CURL* easy, const Context& context) {
    if (context.canceller != nullptr && context.canceller->IsCancelled()) return CURLE_ABORTED_BY_CALLBACK;
    Multi multi(MultiPool().Take());
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;

    struct Registration {
        Canceller* canceller;
        CURLM* multi;
        ~Registration() {
            if (canceller != nullptr) canceller->Unregister(multi);
        }
    } registration{context.canceller, multi.get()};
    if (context.canceller != nullptr) context.canceller->Register(multi.get(), WakeMulti);

    CURLcode result = CURLE_OK;
    for (;;) {
        if (context.canceller != nullptr && context.canceller->IsCancelled()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (running == 0) {
            int left = 0;
            result = CURLE_RECV_ERROR;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg == CURLMSG_DONE) result = message->data.result;
            }
            break;
        }
        if (context.idle) context.idle();
        if (curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(kIdleInterval.count()), nullptr) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
    }
    curl_multi_remove_handle(multi.get(), easy);
    return result;
}

std::string ErrorText(CURLcode code, const char* errorBuffer) {
    if (code == CURLE_ABORTED_BY_CALLBACK) return "cancelled";
    std::string text = curl_easy_strerror(code);
    if (errorBuffer[0] != '\0') text += std::string(": ") + errorBuffer;
    return text;
}

struct BodySink {
    std::string* body;
    std::size_t* received;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t bytes = size * count;
    *sink->received += bytes;
    if (sink->body->size() < kMaxBody) sink->body->append(data, std::min(bytes, kMaxBody - sink->body->size()));
    return bytes;  // the bytes beyond the cap are read and dropped, never refused
}

bool IsDnsName(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    size_t labelLength = 0;
    for (size_t i = 0; i < host.size(); ++i) {
        const char c = host[i];
        if (c == '.') {
            if (labelLength == 0) return false;
            labelLength = 0;
            continue;
        }
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && c != '-') return false;
        if (c == '-' && (labelLength == 0 || i + 1 == host.size() || host[i + 1] == '.')) return false;
        if (++labelLength > 63) return false;
    }
    return labelLength > 0;
}

bool IsIpv6Literal(std::string_view host) {
    if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
    const std::string_view inner = host.substr(1, host.size() - 2);
    int colons = 0;
    for (char c : inner) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (c == ':')
            ++colons;
        else if (!hex && c != '.')
            return false;
    }
    return colons >= 2;
}

}  // namespace

bool IsValidHost(std::string_view host) { return IsDnsName(host) || IsIpv6Literal(host); }

Response Send(const Request& request, const Context& context) {
    GlobalInit();
    Response response;
    if (!IsValidHost(request.host)) {
        response.error = "invalid host name";
        return response;
    }
    for (const std::string& line : request.headers) {
        if (line.find_first_of("\r\n") != std::string::npos) {
            response.error = "header line holds a line break";
            return response;
        }
    }
    if (request.path.empty() || request.path.front() != '/') {
        response.error = "path does not start with /";
        return response;
    }

    KeptHandle handle;
    CURL* const easy = handle->easy;
    if (easy == nullptr) {
        response.error = "out of memory";
        return response;
    }
    const std::string url = std::string(request.scheme == Scheme::Https ? "https://" : "http://") + request.host + ":" +
                            std::to_string(request.port) + request.path;

    HeaderList headers;
    bool headersOk = Append(headers, "Expect:");
    for (const std::string& line : request.headers) headersOk = headersOk && Append(headers, line);
    if (!headersOk) {
        response.error = "out of memory";
        return response;
    }

    char errorBuffer[CURL_ERROR_SIZE] = {};
    BodySink sink{&response.body, &response.bodyBytes};
    CURLcode rc = CURLE_OK;
    if (handle->common && handle->caFile == context.caFile && SameLimits(handle->limits, context.limits)) {
        rc = curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    } else {
        curl_easy_reset(easy);
        rc = SetCommon(easy, context, errorBuffer);
        handle->common = rc == CURLE_OK;
        handle->caFile = context.caFile;
        handle->limits = context.limits;
    }
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PATH_AS_IS, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    set(CURLOPT_USERAGENT, request.userAgent.c_str());
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_WRITEFUNCTION, WriteBody);
    set(CURLOPT_WRITEDATA, &sink);
    if (request.method == Method::Post) {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDS, request.body.data());
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
        set(CURLOPT_HTTPGET, 1L);
    }
    if (rc == CURLE_OK) rc = Run(easy, context);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK) {
        response.error = ErrorText(rc, errorBuffer);
        if (status == 0 || rc == CURLE_ABORTED_BY_CALLBACK) {
            // Nothing was answered (or the owner called it off): no status, no body.
            response.body.clear();
            response.bodyBytes = 0;
            return response;
        }
        // The answer broke off after its status line: the status stands, with what came of the
        // body. The server may have acted on the request already, so this is not "no answer".
    }
    response.status = status;
    return response;
}

namespace {

// A temporary file next to its target; deleted unless committed.
class TempFile {
public:
    explicit TempFile(const std::string& target) {
        const size_t slash = target.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        m_path = folder + "." + name + ".XXXXXX";
        m_fd = mkostemp(m_path.data(), O_CLOEXEC);
        if (m_fd < 0) m_path.clear();
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

    // Makes the data durable and moves it over the target. Returns false (and leaves the
    // temporary file to the destructor) when any step fails.
    bool CommitTo(const std::string& target) {
        if (::fsync(m_fd) != 0) return false;
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) return false;
        if (::rename(m_path.c_str(), target.c_str()) != 0) return false;
        m_path.clear();
        return true;
    }

private:
    std::string m_path;
    int m_fd = -1;
};

// Where a download's bytes go. The cap is counted here, in the write path: the transfer
// layer's own size limit acts on an announced length only, and a chunked answer has none.
struct FileSink {
    int fd = -1;
    std::int64_t written = 0;
    std::int64_t cap = kMaxDownloadBytes;
    bool tooLarge = false;
};

size_t WriteFile(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    const int fd = sink->fd;
    const size_t bytes = size * count;
    if (static_cast<std::int64_t>(bytes) > sink->cap - sink->written) {
        sink->tooLarge = true;
        return 0;  // a short count ends the transfer; nothing past the cap reaches the disk
    }
    sink->written += static_cast<std::int64_t>(bytes);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::write(fd, data + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;  // a short count aborts the transfer with a write error
        done += static_cast<size_t>(n);
    }
    return bytes;
}

}  // namespace

DownloadResult Download(const std::string& url, const std::string& target, const Context& context) {
    GlobalInit();
    DownloadResult result;
    if (url.empty() || target.empty()) {
        result.error = "no url or no target";
        return result;
    }
    TempFile temp(target);
    if (!temp.IsOpen()) {
        result.fileError = true;
        result.error = std::string("cannot create a temporary file: ") + std::strerror(errno);
        return result;
    }
    Easy easy(EasyPool().Take());
    if (!easy) {
        result.error = "out of memory";
        return result;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    FileSink sink;
    sink.fd = temp.Fd();
    sink.cap = context.limits.maxDownload > 0 ? context.limits.maxDownload : kMaxDownloadBytes;
    CURLcode rc = SetCommon(easy.get(), context, errorBuffer);
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(easy.get(), option, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 5L);
    set(CURLOPT_FAILONERROR, 1L);
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.cap));  // refuses an announced length at once
    set(CURLOPT_WRITEFUNCTION, WriteFile);
    set(CURLOPT_WRITEDATA, &sink);
    if (rc == CURLE_OK) rc = Run(easy.get(), context);
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.status);
    if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        result.error = "the file is larger than " + std::to_string(sink.cap) + " bytes";
        return result;
    }
    if (rc != CURLE_OK) {
        result.fileError = rc == CURLE_WRITE_ERROR;
        result.error = ErrorText(rc, errorBuffer);
        return result;
    }
    if (result.status < 200 || result.status > 299) {
        result.error = "HTTP status " + std::to_string(result.status);
        return result;
    }
    if (!temp.CommitTo(target)) {
        result.fileError = true;
        result.error = std::string("cannot move the file into place: ") + std::strerror(errno);
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace inet
