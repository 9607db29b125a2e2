#pragma once

// CTCPIPServer: the receipt intake on 127.0.0.1 (port 5000, or $MERVANE_RECEIPT_PORT).
//
// The capture program hands over each printed receipt in a connection of its own: it connects,
// writes the print bytes and closes. One accept thread takes the connections; each gets a
// thread (UserThread) that collects its bytes in a CByteBuffer until the sender closes, writes
// them to the main and raw-data logs, has them parsed by parsePacket, and turns a "success"
// result into a RECEIPT on g_pReceiptList, announced to the main window with
// WM_LISTENMESSAGE (RV_RECEIPT). Whatever is not a usable new receipt is logged and dropped.
//
// A receipt is accepted only more than kRepeatWindowMs after the previous accepted one; the
// test and the update of that time form one critical section, so two receipts arriving
// together can never both pass. A sender that pauses kIdleTimeoutMs between two bytes, or that
// has not finished its receipt kReceiptTimeoutMs after it connected (one that trickles a byte
// now and then), is cut off with a log line. At most kMaxConnections connections are collected
// at once; a connection beyond them takes the place of the one that has been silent longest,
// so stuck or hostile local senders can pin neither the agent's threads and memory nor the
// port against the next real receipt. Print data larger than a byte buffer drops that receipt
// with a logged error; it is never parsed with holes in it. What a connection has received so
// far goes to the main log after each read that brought bytes, as long as those lines stay
// within kReceivedLogFactor times what it holds (a sender that trickles its receipt would
// otherwise grow the log as the square of the receipt); the whole print goes to both logs once
// more, as its "raw data" line, when the sender closed. Each connection has a thread of its
// own while it is read, but no thread is started or ended on a receipt's way: a connection
// thread that has handled its connection waits as a spare for a later one (up to kSpareThreads
// of them), the first spare is started with the accept thread, and a new thread is started
// only for a connection that comes while every spare is busy. Its byte buffer is one an
// earlier connection left empty when there is one (kKeptBuffers), so a receipt does not wait
// for a buffer to be mapped or unmapped either.
//
// Locks: the connection list's lock (m_csClientInfo) may be held while a connection's buffer
// is locked or freed, never the other way round.
//
// Open binds and listens before it starts the accept thread, so a port that cannot be bound
// (another program holds it) is known at once: Open says so, nothing of the server runs, and
// the agent goes on without receipts and tells the cashier. Close wakes the accept thread and
// every connection thread, joins them without holding a lock, and only then frees the
// connections: no thread ever touches what Close freed. Open and Close belong to the main
// window's thread; the rest is safe from any thread.

#include "agent/core/ByteBuffer.h"
#include "platform/net/Winsock.h"
#include "platform/system/Clock.h"
#include "platform/system/Thread.h"
#include "platform/ui/Win32Types.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using net::SOCKET;

// One accepted connection (the log calls it pci).
struct CLIENTINFO {
    enum State : int { kCollecting, kComplete, kEvicted };

    SOCKET hSocket = 0;
    os::Thread* hThread = nullptr;                  // the thread running its UserThread (the server's)
    std::unique_ptr<CByteBuffer> pBuffer;           // what the sender wrote so far; taken by the UserThread
    net::WSAEVENT hEvent = net::WSA_INVALID_EVENT;  // its socket events; set by Close to wake it
    // kCollecting until the sender closed (kComplete) or the accept thread gave its place to a
    // newer connection (kEvicted); only one of the two changes ever happens.
    std::atomic<int> state{kCollecting};
    std::atomic<std::uint32_t> lastData{0};  // system tick of the accept or of the last bytes
};

class CTCPIPServer {
public:
    static constexpr unsigned kDefaultPort = 5000;
    // Room for connections the accept thread has not taken yet. A full queue makes the kernel
    // drop a sender's handshake while the sender already believes it delivered; senders that
    // connect together must all fit.
    static constexpr int kBacklog = 128;
    static constexpr std::uint32_t kRepeatWindowMs = 3000;
    // A pause this long between two bytes of one receipt (or after the connect) cuts the sender
    // off. A capture program may stream a slow print in pieces, or close a few seconds after its
    // last byte, and its receipt must still be heard; a sender silent this long is stuck. Stuck
    // senders cannot shut out the next receipt meanwhile: a new connection takes the place of
    // the one silent longest.
    static constexpr std::uint32_t kIdleTimeoutMs = 10000;
    // The whole of one receipt must have arrived this long after the connection was taken
    // (the largest print that fits arrives in well under a second on loopback).
    static constexpr std::uint32_t kReceiptTimeoutMs = 30000;
    // Connections collected at once. A further one takes the place of the connection that has
    // been silent longest (cut off with a log line); only when every connection has delivered
    // its receipt and is being handled is the new one closed at once.
    static constexpr int kMaxConnections = 16;
    // One receive step takes at most this many bytes.
    static constexpr int kReceiveChunk = 0x40000;
    // Byte buffers kept for the next connections, and the largest receipt whose buffer is kept
    // (emptied by zeroing what it held); a larger one's buffer is freed, so the kept ones hold
    // little memory and emptying one costs little.
    static constexpr std::size_t kKeptBuffers = 2;
    static constexpr int kKeptBufferBytes = 0x10000;
    // Connection threads kept waiting for the next connections once they handled theirs: two,
    // so that two senders at the same moment both find a waiting thread once such a pair came
    // before. A thread beyond them ends after its connection.
    static constexpr std::size_t kSpareThreads = 2;
    // The lines of what a connection received so far, written after its reads, hold at most
    // this many times what it received: the first read's line is always written, a later
    // one while the bytes logged before it do not exceed what the buffer holds.
    static constexpr std::size_t kReceivedLogFactor = 2;

    using ParseFunction = std::function<void(std::string posType, int reserved, char* printText, std::string& out)>;

    // What the main window (or a test) gives the server.
    struct Options {
        unsigned port = 0;                 // 0: $MERVANE_RECEIPT_PORT, else kDefaultPort
        bool ephemeralPort = false;        // tests: let the system choose (see GetPort)
        ui::HWND hwndNotify = nullptr;     // the main window, told of each receipt
        const os::Clock* clock = nullptr;  // timeGetTime; null: the system clock
        std::uint32_t repeatWindowMs = kRepeatWindowMs;
        std::uint32_t idleTimeoutMs = kIdleTimeoutMs;
        std::uint32_t receiptTimeoutMs = kReceiptTimeoutMs;  // measured on the system's clock
        int maxConnections = kMaxConnections;
        ParseFunction parse;                   // null: the parser library's parsePacket
        std::function<void()> connectionDone;  // tests: called when a connection was handled
    };

    CTCPIPServer();
    explicit CTCPIPServer(Options options);
    // Closes the server when it is still open.
    ~CTCPIPServer();
    CTCPIPServer(const CTCPIPServer&) = delete;
    CTCPIPServer& operator=(const CTCPIPServer&) = delete;

    // Open's result when the port cannot be bound or listened on, or no socket can be made:
    // nothing runs and no receipt can come, yet the agent goes on (its cashier's roads need
    // no receipt port).
    static constexpr int kNotListening = -1;

    // Binds 127.0.0.1 on the port, listens and starts the accept thread. 1 when the server
    // runs; kNotListening when the port cannot be bound or listened on; 0 when the accept
    // thread cannot start. Each failure is logged and leaves nothing running.
    int Open();

    // The port Open binds: the options' port, else $MERVANE_RECEIPT_PORT, else kDefaultPort;
    // 0 for an ephemeral port.
    unsigned PortToOpen() const;

    // Stops the server: no thread of it runs and no connection stays open afterwards.
    // A second call does nothing.
    void Close();

    // One receive step of a connection: 1 when bytes were appended to the buffer; 0 when the
    // sender closed, nothing waits or an argument is missing; -1 when the bytes did not fit
    // (logged; they are lost and the caller drops the receipt).
    static int Receiver(SOCKET hSocket, CByteBuffer* pBuffer);

    // The POS type handed to the parser (port.ini [SETUP] TYPE); the next receipt uses it.
    void SetPosType(const std::wstring& posType);

    // Forgets the last accepted receipt, so the next one is accepted at once (the main
    // window's transaction reset).
    void ResetLastReceiptTime();

    // The port the server listens on; 0 while closed.
    unsigned GetPort() const { return m_nPort.load(); }

    // Connections being served now (those cut off for a newer one until their thread ended).
    int GetConnectionCount() const;

    // Connection threads the server keeps now, busy or waiting as spares (not those that end
    // after their connection).
    int GetThreadCount() const;

private:
    // A connection thread: it serves one connection after another, waiting as a spare between
    // them for the accept thread to hand it the next (or for Close).
    struct Worker {
        os::Thread thread;
        std::mutex lock;
        std::condition_variable handed;
        CLIENTINFO* pci = nullptr;  // guarded by lock: the connection handed over, not yet taken
        bool stop = false;          // guarded by lock
        bool retire = false;        // its own: ends after its connection (no room among the spares)
    };
    // Starts a connection thread, with a connection to serve at once or none (a spare); null
    // when no thread could be started. Under m_csClientInfo.
    Worker* StartWorker(CLIENTINFO* pci);
    void WorkerLoop(Worker* worker);
    static void HandOver(Worker* worker, CLIENTINFO* pci);

    void ConnectThread(SOCKET listening);
    void UserThread(CLIENTINFO* pci, Worker* self);
    static bool Discard(SOCKET hSocket);  // true when bytes were thrown away
    bool MakeRoom();                      // under m_csClientInfo: false when the new connection must be refused
    // Writes the buffer's contents to the main log, unless that takes the bytes this connection
    // has logged so far (logged, updated) beyond kReceivedLogFactor times the buffer's length.
    static void LogReceivedSoFar(CByteBuffer& buffer, std::size_t& logged);
    void HandlePrint(char* printText);
    bool AcceptNow();  // the repeat window: true (and the time taken) when a receipt may pass
    void Cleanup(CLIENTINFO* pci, Worker* self);  // also gives self its next turn
    std::unique_ptr<CByteBuffer> TakeBuffer();    // a kept one, else a new one
    void ReapFinished();
    std::uint32_t Tick() const;

    Options m_options;
    SOCKET m_hWinSock = 0;
    std::unique_ptr<os::Thread> m_hConnectThread;
    std::atomic<int> m_bRun{0};
    std::atomic<int> m_bUserThreadRun{1};
    std::atomic<unsigned> m_nPort{0};
    bool m_bStarted = false;  // WSAStartup holds a start for this server

    // m_csClientInfo guards the connection lists and the repeat window.
    mutable std::recursive_mutex m_csClientInfo;
    std::vector<std::unique_ptr<CLIENTINFO>> m_vClientInfo;  // open connections, in accept order
    std::vector<std::unique_ptr<Worker>> m_vWorkers;         // connection threads, busy or spare
    std::vector<Worker*> m_vSpares;                          // of m_vWorkers: waiting, the latest last
    std::vector<std::unique_ptr<Worker>> m_vRetired;         // ending after their connection; joined next
    std::vector<std::unique_ptr<CByteBuffer>> m_vBuffers;    // empty (all zeros), for the next connections
    std::uint32_t m_dwLastReceiptTime = 0;
    bool m_bHaveReceipt = false;  // a receipt was accepted since the start or the last reset

    std::mutex m_posTypeLock;
    std::string m_strPosType;  // lower-cased, trimmed, code page 949
};

// The process-wide server, created and deleted by the main window; null outside its life.
extern CTCPIPServer* g_pTCPIPServer;
