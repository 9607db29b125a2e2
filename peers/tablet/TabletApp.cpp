/*
 * Runs a loopback TCP server that exchanges framed, encoded text messages with a single client at
 * a time. One background thread accepts the link, reads its bytes, cuts them into frames, decodes
 * and records each message, and answers pings; callers on other threads send, wait and change
 * settings. m_lock guards the shared state and m_sendLock keeps outgoing frames whole; where both
 * are held, m_sendLock is taken first. An eventfd interrupts the thread's poll when it has to stop
 * or drop the link.
 */
#include "peers/tablet/TabletApp.h"

#include "shared/codec/UriCodec.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace peer {

namespace {

constexpr unsigned char kStart = 0x01;
constexpr std::size_t kHeader = 5;
constexpr std::uint32_t kLargest = 4096;

// The frame must hold at least kHeader bytes, or substr throws; OnBytes cuts no shorter one. A
// decoded text of "0x15|1|555|" gives code 0x15 and the fields "1" and "555". Text after the last
// bar becomes no field and stays in message.text only.
TabletMessage Decode(std::string frame) {
    TabletMessage message;
    // Copied out before the frame is moved into the message on the next line.
    const std::string wire = frame.substr(kHeader);
    message.frame = std::move(frame);
    UriDecode(wire.c_str(), message.text, UriPercent::Off, UriLog::Off);
    std::size_t start = 0;
    bool first = true;
    for (std::size_t bar; (bar = message.text.find('|', start)) != std::string::npos; start = bar + 1) {
        std::string field = message.text.substr(start, bar - start);
        if (first) {
            char* end = nullptr;
            const long code = std::strtol(field.c_str(), &end, 16);
            // The whole field must parse as hexadecimal, with or without 0x. An empty field or one
            // with trailing characters such as "15z" gives -1.
            message.code = (!field.empty() && end && *end == '\0') ? static_cast<int>(code) : -1;
            first = false;
        } else {
            message.fields.push_back(std::move(field));
        }
    }
    return message;
}

}  // namespace

std::string BuildTabletPayload(int code, const std::vector<std::string>& fields) {
    char head[8];
    // The mask keeps the code at two digits, so the five characters and the terminator fit into
    // head: 0x119 is written as "0x19|".
    std::snprintf(head, sizeof head, "0x%02X|", code & 0xFF);
    std::string text = head;
    for (const std::string& field : fields) text += field + "|";
    return text;
}

std::string BuildTabletFrame(std::string_view payload) {
    std::string wire;
    UriEncode(std::string(payload).c_str(), wire, UriPercent::Off, UriLog::Off);
    // The length counts the header as well, low byte first: ten encoded bytes give 15, sent as 0F
    // 00 00 00. OnBytes reads it in the same way.
    const auto total = static_cast<std::uint32_t>(wire.size() + kHeader);
    std::string frame(1, static_cast<char>(kStart));
    for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>((total >> shift) & 0xFF));
    return frame + wire;
}

// The thread starts last, when the descriptors and the port it reads are set. It starts even if
// listening failed; m_port is then 0 and Run waits for wake-ups alone.
TabletApp::TabletApp(Options options) : m_options(std::move(options)) {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(m_options.port));
    socklen_t len = sizeof addr;
    // getsockname supplies the real port when the kernel chose one for port 0.
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(m_listenFd, 4) == 0 &&
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        m_port = ntohs(addr.sin_port);
    }
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_thread = std::thread([this] { Run(); });
}

// The stop flag is set before the wake-up, so the loop finds it on its next pass. The descriptors
// are closed only after the join, when the thread can no longer poll them.
TabletApp::~TabletApp() {
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    Wake();
    m_thread.join();
    {
        std::lock_guard sendGuard(m_sendLock);
        std::lock_guard guard(m_lock);
        CloseLinkLocked();
    }
    ::close(m_listenFd);
    ::close(m_wakeFd);
}

// The eventfd keeps a count, so a wake-up sent before the thread reaches poll is not lost, and
// several in a row merge into one.
void TabletApp::Wake() const {
    const uint64_t one = 1;
    ssize_t ignored = ::write(m_wakeFd, &one, sizeof one);
    (void)ignored;
}

// The caller holds m_sendLock and m_lock. Without m_sendLock, a SendRaw under way could write to a
// descriptor number that has been closed and reused. Clearing m_inbound keeps half a frame of this
// link from being joined to the next one's bytes.
void TabletApp::CloseLinkLocked() {
    if (m_linkFd >= 0) ::close(m_linkFd);
    m_linkFd = -1;
    m_inbound.clear();
    m_changed.notify_all();
}

void TabletApp::Run() {
    for (;;) {
        int linkFd;
        {
            std::lock_guard guard(m_lock);
            if (m_stop) return;
            // The copy stays valid for this pass, because only this thread changes m_linkFd until
            // the destructor has joined it.
            linkFd = m_linkFd;
        }
        // The listener is polled only while no link is open, so a second client waits in the
        // backlog.
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {linkFd >= 0 ? linkFd : m_listenFd, POLLIN, 0}};
        // poll skips an entry with a negative descriptor.
        if (m_port == 0) fds[1].fd = -1;
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) {
            uint64_t value;
            // Reading resets the count; otherwise poll would return at once on every pass.
            ssize_t ignored = ::read(m_wakeFd, &value, sizeof value);
            (void)ignored;
        }
        bool drop;
        {
            std::lock_guard guard(m_lock);
            drop = m_dropRequested;
            m_dropRequested = false;
        }
        if (drop) {
            {
                std::lock_guard sendGuard(m_sendLock);
                std::lock_guard guard(m_lock);
                CloseLinkLocked();
            }
            Notify();
            // linkFd is now a closed descriptor, so the next pass must fetch it afresh.
            continue;
        }
        // Hang-ups and errors go on to recv, which reports how the link ended.
        if (!(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        if (linkFd < 0) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            bool hello;
            {
                std::lock_guard guard(m_lock);
                m_linkFd = fd;
                ++m_connections;
                hello = m_options.helloOnConnect;
                m_changed.notify_all();
            }
            // Sent after m_lock is released, because SendHello takes that mutex itself.
            if (hello) SendHello();
            Notify();
            continue;
        }
        char buf[8192];
        const ssize_t n = ::recv(linkFd, buf, sizeof buf, MSG_DONTWAIT);
        const auto received = std::chrono::steady_clock::now();
        if (n > 0) {
            OnBytes(buf, static_cast<std::size_t>(n), received);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            {
                std::lock_guard sendGuard(m_sendLock);
                std::lock_guard guard(m_lock);
                CloseLinkLocked();
            }
            Notify();
        }
    }
}

// Complete frames are gathered under the lock and handled after it, since HandleFrame locks again
// and may send. An incomplete frame stays in m_inbound for the next read.
void TabletApp::OnBytes(const char* data, std::size_t size, std::chrono::steady_clock::time_point received) {
    std::vector<std::string> frames;
    {
        std::lock_guard guard(m_lock);
        m_inbound.append(data, size);
        for (;;) {
            if (m_inbound.empty()) break;
            if (static_cast<unsigned char>(m_inbound[0]) != kStart) {
                m_inbound.erase(0, 1);  // resynchronise on the next start byte
                continue;
            }
            if (m_inbound.size() < kHeader) break;
            std::uint32_t total = 0;
            for (int i = 0; i < 4; ++i) total |= std::uint32_t{static_cast<unsigned char>(m_inbound[1 + i])} << (8 * i);
            // A total of 0 would cut nothing and loop forever, and a huge one would wait for bytes
            // that may not come. Only the start byte is dropped, because a real frame may begin
            // among the bytes behind it.
            if (total < kHeader || total > kLargest) {
                m_inbound.erase(0, 1);
                continue;
            }
            if (m_inbound.size() < total) break;
            frames.push_back(m_inbound.substr(0, total));
            m_inbound.erase(0, total);
        }
    }
    for (std::string& frame : frames) HandleFrame(std::move(frame), received);
}

void TabletApp::HandleFrame(std::string frame, std::chrono::steady_clock::time_point received) {
    TabletMessage message = Decode(std::move(frame));
    message.received = received;
    // Read before the message is moved into the list.
    const bool ping = message.code == 0x19;
    bool silent;
    {
        std::lock_guard guard(m_lock);
        m_received.push_back(std::move(message));
        silent = m_silent;
        m_changed.notify_all();
    }
    if (ping && !silent) SendPingAnswer();
    Notify();
}

std::vector<TabletMessage> TabletApp::Received() const {
    std::lock_guard guard(m_lock);
    return m_received;
}

int TabletApp::CountOf(int code) const {
    std::lock_guard guard(m_lock);
    int n = 0;
    for (const TabletMessage& m : m_received) n += m.code == code;
    return n;
}

int TabletApp::Connections() const {
    std::lock_guard guard(m_lock);
    return m_connections;
}

bool TabletApp::Linked() const {
    std::lock_guard guard(m_lock);
    return m_linkFd >= 0;
}

// pred runs with m_lock held, so it must not call members that lock it, such as CountOf. It is
// tested at once and after each change; at the limit its last result is returned.
bool TabletApp::WaitFor(const std::function<bool(const std::vector<TabletMessage>&)>& pred,
                        std::chrono::milliseconds limit) const {
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, limit, [&] { return pred(m_received); });
}

bool TabletApp::WaitForCount(int code, int count, std::chrono::milliseconds limit) const {
    return WaitFor(
        [&](const std::vector<TabletMessage>& all) {
            int n = 0;
            for (const TabletMessage& m : all) n += m.code == code;
            return n >= count;
        },
        limit);
}

bool TabletApp::WaitForConnections(int count, std::chrono::milliseconds limit) const {
    std::unique_lock guard(m_lock);
    // The count alone would accept a link that has closed since, and an open link alone would
    // accept the old one while a drop is pending.
    return m_changed.wait_for(guard, limit, [&] { return m_connections >= count && m_linkFd >= 0; });
}

bool TabletApp::WaitForUnlinked(std::chrono::milliseconds limit) const {
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, limit, [&] { return m_linkFd < 0; });
}

void TabletApp::ClearReceived() {
    std::lock_guard guard(m_lock);
    m_received.clear();
}

void TabletApp::SetSilent(bool silent) {
    std::lock_guard guard(m_lock);
    m_silent = silent;
}

void TabletApp::SetVersion(std::string version) {
    std::lock_guard guard(m_lock);
    m_options.version = std::move(version);
}

void TabletApp::SetHelloOnConnect(bool hello) {
    std::lock_guard guard(m_lock);
    m_options.helloOnConnect = hello;
}

void TabletApp::SetObserver(std::function<void()> observer) {
    std::lock_guard guard(m_lock);
    m_observer = std::move(observer);
}

// The observer is copied under the lock and called without it, so it may call Received and the
// like. One that has just been replaced may still run once more.
void TabletApp::Notify() {
    std::function<void()> observer;
    {
        std::lock_guard guard(m_lock);
        observer = m_observer;
    }
    if (observer) observer();
}

// Only asks for the close; the server's thread carries it out, so WaitForUnlinked tells when it is
// done.
void TabletApp::DropLink() {
    {
        std::lock_guard guard(m_lock);
        m_dropRequested = true;
    }
    Wake();
}

bool TabletApp::SendRaw(std::string_view bytes) {
    // Held for the whole loop, so frames from several threads do not mix and the link cannot be
    // closed in between. m_lock is held just long enough to copy the descriptor.
    std::lock_guard sendGuard(m_sendLock);
    int fd;
    {
        std::lock_guard guard(m_lock);
        fd = m_linkFd;
    }
    if (fd < 0) return false;
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a broken link into an error return instead of SIGPIPE. send may take
        // only part of the bytes, so a false result can follow a partly sent frame.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool TabletApp::SendMessage(int code, const std::vector<std::string>& fields) {
    return SendRaw(BuildTabletFrame(BuildTabletPayload(code, fields)));
}

bool TabletApp::SendHello() {
    std::string version;
    {
        std::lock_guard guard(m_lock);
        version = m_options.version;
    }
    return SendMessage(0x11, {version, "1", "1"});
}
bool TabletApp::SendCancel() { return SendMessage(0x13, {"0"}); }
bool TabletApp::SendInput() { return SendMessage(0x14, {"1"}); }
bool TabletApp::SendQuery(const std::string& phone) { return SendMessage(0x15, {"1", phone}); }
bool TabletApp::SendPingAnswer() { return SendMessage(0x19, {}); }
bool TabletApp::SendConfirm(const std::string& kind, const std::string& phone, const std::string& code) {
    // The second field is sent empty but keeps its bar: "0x1A|SMS||PHONE|CODE|".
    return SendMessage(0x1A, {kind, "", phone, code});
}
bool TabletApp::SendSmsRequest(const std::string& kind, const std::string& phone) {
    return SendMessage(0x1D, {kind, "", phone});
}

}  // namespace peer
