#pragma once

// A local stand-in for the customer-facing tablet application: a TCP server on the loopback
// that speaks the tablet frame protocol with the shared wire codec.
//
// It accepts one link at a time (the agent is the client) and, when a link opens, says hello
// (0x11 with its version) unless told otherwise. It answers every ping (0x19) unless it was
// told to go silent, records every message that arrives, and can be told to send any tablet
// event, to drop the link (the next connection is accepted again) or to send raw bytes. Its
// own frame parser and socket code are independent of the agent's.
//
// Every member is safe from any thread; the server runs on a thread of its own.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace peer {

// One decoded message: the code of its first field and the fields that follow (CP949 text).
struct TabletMessage {
    int code = -1;                    // -1 when the first field is no hexadecimal code
    std::vector<std::string> fields;  // each field that was followed by "|"
    std::string text;                 // the decoded payload as it came
    std::string frame;                // the frame's bytes as received
    // When the read that completed the frame returned, before the frame was cut out and decoded.
    std::chrono::steady_clock::time_point received;
};

// Builds the payload "0xNN|f1|f2|...|" and its frame (0x01, length, encoded payload).
std::string BuildTabletPayload(int code, const std::vector<std::string>& fields);
std::string BuildTabletFrame(std::string_view payload);

class TabletApp {
public:
    struct Options {
        unsigned port = 0;              // 0: an ephemeral port (see Port())
        std::string version = "1.0.0";  // sent with the hello
        bool helloOnConnect = true;
    };

    explicit TabletApp(Options options);
    TabletApp() : TabletApp(Options{}) {}
    ~TabletApp();
    TabletApp(const TabletApp&) = delete;
    TabletApp& operator=(const TabletApp&) = delete;

    // The listening port; 0 when the server could not start.
    unsigned Port() const { return m_port; }

    // ---- what happened ----
    std::vector<TabletMessage> Received() const;
    int CountOf(int code) const;
    int Connections() const;  // links accepted so far
    bool Linked() const;      // a link is open now
    // Waits until pred holds over the received messages (or the limit passes); true when it held.
    bool WaitFor(const std::function<bool(const std::vector<TabletMessage>&)>& pred,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    bool WaitForCount(int code, int count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    bool WaitForConnections(int count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    bool WaitForUnlinked(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    void ClearReceived();

    // ---- behaviour ----
    void SetSilent(bool silent);  // no ping answers while silent
    void SetVersion(std::string version);
    void SetHelloOnConnect(bool hello);
    // Called (on the server's thread or the caller's) after every change: a message arrived,
    // a link opened or closed. Lets a test's message loop wake up and look.
    void SetObserver(std::function<void()> observer);
    void DropLink();  // closes the open link; the next connection is accepted

    // ---- scripted events (false without an open link) ----
    bool SendHello();                                                                              // 0x11|version|1|1|
    bool SendCancel();                                                                             // 0x13|0|
    bool SendInput();                                                                              // 0x14|1|
    bool SendQuery(const std::string& phone);                                                      // 0x15|1|phone|
    bool SendPingAnswer();                                                                         // 0x19|
    bool SendConfirm(const std::string& kind, const std::string& phone, const std::string& code);  // 0x1A
    bool SendSmsRequest(const std::string& kind, const std::string& phone);                        // 0x1D
    bool SendMessage(int code, const std::vector<std::string>& fields);
    bool SendRaw(std::string_view bytes);

private:
    void Run();
    void OnBytes(const char* data, std::size_t size, std::chrono::steady_clock::time_point received);
    void HandleFrame(std::string frame, std::chrono::steady_clock::time_point received);
    void CloseLinkLocked();
    void Wake() const;
    void Notify();

    Options m_options;
    unsigned m_port = 0;
    int m_listenFd = -1;
    int m_wakeFd = -1;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    int m_linkFd = -1;
    std::string m_inbound;  // bytes not yet cut into frames
    std::vector<TabletMessage> m_received;
    int m_connections = 0;
    bool m_silent = false;
    bool m_stop = false;
    bool m_dropRequested = false;

    std::function<void()> m_observer;  // guarded by m_lock; called outside it

    std::mutex m_sendLock;  // one frame at a time on the link
    std::thread m_thread;
};

}  // namespace peer
