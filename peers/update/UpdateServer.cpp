/*
 * Serves one folder over HTTP and FTP on the loopback and writes file digests into an info file.
 * HTTP requests are recorded and then meet any fault set for their path, which can replace the
 * answer, cut it short or slow it down. For FTP, a thread accepts connections and starts one
 * vsftpd process for each, with a configuration written to a temporary folder. Impl's lock guards
 * the faults, the request log, the session list and the last error, which the server threads share
 * with the callers. Stop ends the threads before it kills the sessions and removes their
 * configuration.
 */
#include "peers/update/UpdateServer.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace update_peer {

namespace fs = std::filesystem;

namespace {

// FailWith, CutAfter and SlowDown fill this by position, so the order of the fields matters. The
// default value means no fault.
struct HttpFault {
    int status = 0;            // answer this instead of the file
    std::size_t cutAfter = 0;  // with cut set: send this many bytes, then break off
    bool cut = false;
    std::chrono::milliseconds slow{0};
    int passing = 0;  // requests served normally before the fault applies
};

// The read size for digests and the largest piece of an HTTP answer, so the slow delay falls once
// per 64 KiB.
constexpr std::size_t kChunk = 64 * 1024;

// Compares whole path components: "a/../b" is refused, while "a..b" passes.
bool SafeRelative(const std::string& path) {
    if (path.empty()) return false;
    for (const auto& part : fs::path(path))
        if (part == "..") return false;
    return true;
}

// The SHA-256 of a file in lower-case hex; empty when it cannot be read.
std::string FileSha256(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool good = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    std::vector<char> buffer(kChunk);
    while (good && in) {
        // The last read usually comes up short and sets the failure state, so gcount decides how
        // much to hash.
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got > 0) good = EVP_DigestUpdate(context, buffer.data(), got) == 1;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Reaching the end of the file tells a complete read from a failed one. An empty file is valid
    // and gives the digest of no bytes.
    good = good && in.eof() && EVP_DigestFinal_ex(context, digest, &length) == 1;
    EVP_MD_CTX_free(context);
    if (!good) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xA7 becomes "a7".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0xF];
    }
    return text;
}

// A line of the info file without its line end and trailing blanks, as the updater reads it.
std::string Trimmed(const std::string& line) {
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n' || line[end - 1] == ' ')) --end;
    return line.substr(0, end);
}

// Changes A to Z only and leaves every other byte alone, whatever the locale.
std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

// Copies the info file line by line, drops old sha256 lines inside file sections and adds a fresh
// one at each section's end. Running it again therefore replaces the digests instead of piling
// them up. False means the file could not be read or replaced.
bool PublishDigests(const std::string& infoPath) {
    std::ifstream in(infoPath, std::ios::binary);
    if (!in) return false;
    std::vector<std::string> lines;  // each with its own line end
    // getline removes the newline, and reaching the end of the file during a read means the last
    // line had none. So each line goes back exactly as it was.
    for (std::string line; std::getline(in, line);) lines.push_back(in.eof() ? line : line + "\n");
    in.close();
    const fs::path folder = fs::path(infoPath).parent_path();
    // Added lines follow the first line's ending, so a CRLF file stays one.
    const std::string eol = !lines.empty() && lines[0].ends_with("\r\n") ? "\r\n" : "\n";

    std::string out;
    std::string section;  // the current file section's name, empty outside one
    std::string url;
    // Runs at the next header and once after the last line, when the section's url is known
    // wherever it stood. If the file cannot be read, no digest is written, and the old one is gone
    // too.
    auto closeSection = [&] {
        if (section.empty()) return;
        const std::string digest = FileSha256(folder / (url + section));
        if (!digest.empty()) {
            // The file's last line may lack a line end; without this the digest would be glued to
            // it.
            if (!out.empty() && out.back() != '\n') out += eol;
            out += "sha256=" + digest + eol;
        }
        section.clear();
    };
    for (const std::string& line : lines) {
        const std::string text = Trimmed(line);
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            closeSection();
            // Every bracket at either end is stripped, so "[[a]]" names "a". "[]" leaves nothing
            // and gives an empty name.
            const std::size_t first = text.find_first_not_of('[');
            const std::size_t last = text.find_last_not_of(']');
            const std::string name =
                first == std::string::npos || last < first ? "" : text.substr(first, last - first + 1);
            // Sections with an empty name or one starting with "$" are copied unchanged, including
            // any sha256 line in them.
            if (!name.empty() && name.front() != '$') {
                section = name;
                // Each section starts without a url, so one section's value does not reach the
                // next.
                url.clear();
            }
        } else if (!section.empty()) {
            const std::size_t equals = text.find('=');
            const std::string name = LowerAscii(text.substr(0, equals));
            if (equals != std::string::npos && name == "sha256") continue;  // replaced below
            if (equals != std::string::npos && name == "url") {
                url = text.substr(equals + 1);
                // The updater's rule for a value that ends in "/".
                if (!url.empty() && url.back() == '/') url = url.substr(0, url.find('/'));
            }
        }
        out += line;
    }
    closeSection();

    // The new text goes to a neighbouring file that is then renamed over the original, so a reader
    // sees the old or the new content, never a half-written one. The inner scope closes the file
    // before the rename.
    const std::string temporary = infoPath + ".digests";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << out;
        if (!file.flush()) return false;
    }
    std::error_code error;
    fs::rename(temporary, infoPath, error);
    return !error;
}

struct UpdateServer::Impl {
    fs::path folder;

    httplib::Server http;
    std::thread httpThread;

    int ftpListen = -1;
    int ftpStop[2] = {-1, -1};
    std::thread ftpThread;
    fs::path ftpConfigFolder;
    std::vector<pid_t> sessions;  // guarded by lock

    mutable std::mutex lock;
    std::map<std::string, HttpFault> faults;
    std::vector<std::string> requests;
    std::string lastError;

    // May run on several server threads at once. The fault is copied under the lock and the file
    // is sent without it, so a slow answer does not hold up other requests.
    void ServeFile(const httplib::Request& request, httplib::Response& response) {
        HttpFault fault;
        {
            std::lock_guard guard(lock);
            // Recorded before any check, so requests that end in a fault or a 404 are listed too.
            requests.push_back(request.path);
            if (auto it = faults.find(request.path); it != faults.end()) {
                // With passing at 2, the first two requests are served normally and the third and
                // later ones meet the fault.
                if (it->second.passing > 0)
                    --it->second.passing;
                else
                    fault = it->second;
            }
        }
        // Answered before the file is looked up, so the path need not exist.
        if (fault.status != 0) {
            response.status = fault.status;
            response.set_content("fault", "text/plain");
            return;
        }
        // The route matches only paths that begin with a slash, so there is a character to remove.
        const std::string relative = request.path.substr(1);
        const fs::path file = folder / relative;
        std::error_code error;
        if (!SafeRelative(relative) || !fs::is_regular_file(file, error)) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        const std::size_t size = static_cast<std::size_t>(fs::file_size(file, error));
        // The provider runs after this method has returned, so the lambda shares ownership of the
        // stream.
        auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
        response.set_content_provider(size, "application/octet-stream",
                                      [stream, fault](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          // The full size was announced, so the client can tell
                                          // that the body is short. With cutAfter at 100000, a
                                          // larger file goes out as 65536 and then 34464 bytes,
                                          // and the next call breaks off.
                                          if (fault.cut && offset >= fault.cutAfter)
                                              return false;  // break the connection off
                                          if (fault.slow.count() > 0) std::this_thread::sleep_for(fault.slow);
                                          std::size_t want = std::min(length, kChunk);
                                          if (fault.cut) want = std::min(want, fault.cutAfter - offset);
                                          std::vector<char> buffer(want);
                                          stream->seekg(static_cast<std::streamoff>(offset));
                                          stream->read(buffer.data(), static_cast<std::streamsize>(want));
                                          const auto got = static_cast<std::size_t>(stream->gcount());
                                          // The file has become shorter than announced; giving up
                                          // avoids being called for the same offset again and
                                          // again.
                                          if (got == 0) return false;
                                          return sink.write(buffer.data(), got);
                                      });
    }

    // With all set, kills every session and waits for it; otherwise collects only those that have
    // ended, so they do not stay behind as zombies.
    void Reap(bool all) {
        std::lock_guard guard(lock);
        for (auto it = sessions.begin(); it != sessions.end();) {
            if (all) ::kill(*it, SIGKILL);
            int status = 0;
            const pid_t done = ::waitpid(*it, &status, all ? 0 : WNOHANG);
            // ECHILD means there is no such child left to wait for, so its entry goes as well.
            if (done == *it || (done < 0 && errno == ECHILD))
                it = sessions.erase(it);
            else
                ++it;
        }
    }

    bool WriteFtpConfig() {
        char pattern[] = "/tmp/mervane-ftp-XXXXXX";
        // mkdtemp replaces the X characters in pattern with a unique name and creates the folder.
        if (::mkdtemp(pattern) == nullptr) return false;
        ftpConfigFolder = pattern;
        std::error_code error;
        fs::create_directory(ftpConfigFolder / "empty", error);
        const fs::path config = ftpConfigFolder / "vsftpd.conf";
        std::ofstream out(config);
        // vsftpd is told not to listen itself, because StartSession hands it a connected socket.
        // The served folder is written as an absolute path, so it does not depend on the working
        // directory.
        out << "listen=NO\nlisten_ipv6=NO\n"
            << "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=NO\n"
            << "anon_world_readable_only=NO\nno_anon_password=YES\n"
            << "anon_root=" << fs::absolute(folder).string() << "\n"
            << "run_as_launching_user=YES\nseccomp_sandbox=NO\n"
            << "pasv_enable=YES\npasv_address=127.0.0.1\nconnect_from_port_20=NO\n"
            << "xferlog_enable=NO\nsyslog_enable=NO\ndual_log_enable=NO\n"
            << "vsftpd_log_file=" << (ftpConfigFolder / "vsftpd.log").string() << "\n"
            << "secure_chroot_dir=" << (ftpConfigFolder / "empty").string() << "\n"
            << "hide_ids=YES\nidle_session_timeout=60\ndata_connection_timeout=60\n";
        // Closed before the result is tested, so an error in the final flush counts too.
        out.close();
        fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write, error);
        return static_cast<bool>(out);
    }

    // Takes over the client descriptor. The child gets it as standard input and output; the parent
    // closes its own copy, or the connection would stay open after the session ended.
    void StartSession(int client) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // A duplicate made by dup2 survives exec, while the original is closed by its
        // close-on-exec flag.
        posix_spawn_file_actions_adddup2(&actions, client, 0);
        posix_spawn_file_actions_adddup2(&actions, client, 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string config = (ftpConfigFolder / "vsftpd.conf").string();
        char* argv[] = {const_cast<char*>(kVsftpd), const_cast<char*>(config.c_str()), nullptr};
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, kVsftpd, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(client);
        std::lock_guard guard(lock);
        // posix_spawn returns the error number, so the text is made from rc and not from errno.
        if (rc == 0)
            sessions.push_back(pid);
        else
            lastError = std::string("cannot start vsftpd: ") + std::strerror(rc);
    }

    void AcceptLoop() {
        for (;;) {
            pollfd fds[2] = {{ftpListen, POLLIN, 0}, {ftpStop[0], POLLIN, 0}};
            // The timeout lets ended sessions be collected within about 200 ms even when no new
            // client comes.
            const int ready = ::poll(fds, 2, 200);
            if (ready < 0 && errno != EINTR) return;
            // Tested before accepting, so no new session starts once Stop has written to the pipe.
            if (fds[1].revents != 0) return;
            Reap(false);
            if ((fds[0].revents & POLLIN) == 0) continue;
            const int client = ::accept4(ftpListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) StartSession(client);
        }
    }
};

UpdateServer::UpdateServer(std::string folder) : m_impl(std::make_unique<Impl>()) {
    m_impl->folder = std::move(folder);
    m_impl->http.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
        m_impl->ServeFile(request, response);
    });
}

UpdateServer::~UpdateServer() { Stop(); }

// Returns the bound port, or -1 if binding failed. Binding comes before the thread starts, so the
// port is known and clients can already connect when this returns.
int UpdateServer::StartHttp(int port) {
    Impl& impl = *m_impl;
    const int bound =
        port == 0 ? impl.http.bind_to_any_port("127.0.0.1") : (impl.http.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0) return -1;
    impl.httpThread = std::thread([&impl] { impl.http.listen_after_bind(); });
    // Connections queue on the bound socket meanwhile; stop() needs the loop to be running.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!impl.http.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return bound;
}

// Returns the real port, also when 0 was asked for, or -1. What a failed start has already opened
// or written stays in Impl until Stop clears it.
int UpdateServer::StartFtp(int port) {
    Impl& impl = *m_impl;
    if (::access(kVsftpd, X_OK) != 0) {
        std::lock_guard guard(impl.lock);
        impl.lastError = std::string(kVsftpd) + " is not installed";
        return -1;
    }
    if (!impl.WriteFtpConfig() || ::pipe2(impl.ftpStop, O_CLOEXEC) != 0) return -1;
    impl.ftpListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int yes = 1;
    ::setsockopt(impl.ftpListen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    socklen_t length = sizeof address;
    if (impl.ftpListen < 0 || ::bind(impl.ftpListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(impl.ftpListen, 16) != 0 ||
        ::getsockname(impl.ftpListen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::lock_guard guard(impl.lock);
        impl.lastError = std::string("cannot listen: ") + std::strerror(errno);
        return -1;
    }
    impl.ftpThread = std::thread([&impl] { impl.AcceptLoop(); });
    return ntohs(address.sin_port);
}

// May be called again, as the destructor does: threads are joined only if joinable, descriptors go
// back to -1 and the folder's name is cleared.
void UpdateServer::Stop() {
    Impl& impl = *m_impl;
    if (impl.httpThread.joinable()) {
        impl.http.stop();
        impl.httpThread.join();
    }
    if (impl.ftpThread.joinable()) {
        // One byte makes the pipe readable, which ends AcceptLoop's poll at once.
        const char stop = 1;
        (void)!::write(impl.ftpStop[1], &stop, 1);
        impl.ftpThread.join();
    }
    // Comes after the join, because AcceptLoop could otherwise add another session. The
    // configuration is removed only when no session is left to read it.
    impl.Reap(true);
    for (int* fd : {&impl.ftpListen, &impl.ftpStop[0], &impl.ftpStop[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (!impl.ftpConfigFolder.empty()) {
        std::error_code error;
        fs::remove_all(impl.ftpConfigFolder, error);
        impl.ftpConfigFolder.clear();
    }
}

// The path is compared with the request's, so it needs its leading slash. A new fault replaces an
// earlier one for the same path, whichever method set it.
void UpdateServer::FailWith(const std::string& path, int status, int passing) {
    std::lock_guard guard(m_impl->lock);
    m_impl->faults[path] = HttpFault{status, 0, false, {}, passing};
}

// A count at or above the file's size cuts nothing, and 0 breaks off before the first byte.
void UpdateServer::CutAfter(const std::string& path, std::size_t bytes) {
    std::lock_guard guard(m_impl->lock);
    m_impl->faults[path] = HttpFault{0, bytes, true, {}, 0};
}

// At 100 ms, a 200 KiB file goes out in four pieces and takes at least 400 ms.
void UpdateServer::SlowDown(const std::string& path, std::chrono::milliseconds perChunk) {
    std::lock_guard guard(m_impl->lock);
    m_impl->faults[path] = HttpFault{0, 0, false, perChunk, 0};
}

// Answers already under way keep the copy of the fault they began with.
void UpdateServer::ClearFaults() {
    std::lock_guard guard(m_impl->lock);
    m_impl->faults.clear();
}

std::vector<std::string> UpdateServer::Requests() const {
    std::lock_guard guard(m_impl->lock);
    return m_impl->requests;
}

std::string UpdateServer::LastError() const {
    std::lock_guard guard(m_impl->lock);
    return m_impl->lastError;
}

}  // namespace update_peer
