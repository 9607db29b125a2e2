#pragma once

// CTCPIPClient: the agent's end of the link to the customer-facing tablet application.
//
// The agent connects to 127.0.0.1 on the tablet port (15000, or $MERVANE_TABLET_PORT), which
// the Android Debug Bridge forwards to the tablet. Socket events reach the main window as
// WM_SOCKET and come back here (OnConnect, OnSend, Receive; Close on FD_CLOSE). Received bytes
// are cut into frames on the main window's second worker thread (ParseFrame) and dispatched
// by ProcessPacket, which posts WM_TABLETMESSAGE events and keeps the texts that came with
// them. The sending operations build one frame each:
//
//   frame:   0x01 | total length L (u32 little-endian, header included, L <= 4,096) | payload
//   payload: UriEncode (percent off) of "0xNN|" followed by every field and its "|"
//
// The texts in a message come mostly from the server: each is kept to one field (its "|", CR
// and LF become blanks) and the longest are cut, at a character boundary, so that every frame
// fits its 4,096 bytes and goes out (tablet::Payload). Nothing is written to the socket
// before the tablet's hello (0x11); frames built meanwhile wait in the send buffer, frames
// built while closed are lost. The display, member, save result and code check frames are
// also kept in the disconnect queue and replayed in order after a reconnect, behind the init
// frame pushed at its front; while such a replay is due they are only queued, so the tablet
// gets each of them once, after init.
//
// The member password field of 0x16 never reaches a log: the log line shows the frame with
// that field masked, and replayed frames are logged by code and length only.
//
// Threads: the UI thread (socket events, most sends), Thread1 (the countdown), Thread2 (frame
// cutting, dispatch, ping, reconnect, replay). Everything runs under the client lock (Lock()),
// which is re-entrant; the link's buffers and queues are taken inside it, never before it.

#include "agent/core/ByteBuffer.h"
#include "agent/core/PacketQueue.h"
#include "agent/core/RecordQueue.h"
#include "agent/core/TabletSender.h"
#include "agent/core/records/CouponList.h"
#include "agent/core/records/HttpFile.h"
#include "platform/net/Winsock.h"
#include "platform/system/Clock.h"
#include "platform/ui/Win32Types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class CStoreParam;
class CMemberParam;
class CHistoryParam;
class CSystemCmd;

class CTCPIPClient : public ITabletSender {
public:
    static constexpr unsigned kDefaultPort = 15000;
    static constexpr int kReceiveChunk = 0x20000;
    static constexpr const char* kTabletPackage = "com.orvagroup.tqx.mervane.orvatabletapp";

    struct Options {
        unsigned port = 0;                 // 0: $MERVANE_TABLET_PORT, else kDefaultPort
        const os::Clock* clock = nullptr;  // timeGetTime; null: the system clock
    };

    CTCPIPClient();
    explicit CTCPIPClient(Options options);
    ~CTCPIPClient();
    CTCPIPClient(const CTCPIPClient&) = delete;
    CTCPIPClient& operator=(const CTCPIPClient&) = delete;

    // ---- connection (Part of the main window's start-up, socket events and reconnect) ----

    // Starts a connection attempt for the window that receives WM_SOCKET and WM_TABLETMESSAGE.
    // 1 when the attempt is under way (its outcome arrives as FD_CONNECT), 0 when a connection
    // exists already (its buffers are kept) or on failure (logged; the link stays closed, with
    // no socket or Winsock start kept, so the next Connect tries again).
    int Connect(ui::HWND hWnd);
    // Ends the connection and frees the per-connection buffers. The disconnect queue, the kept
    // texts, the resend flag and the records stay.
    void Close();
    // FD_CONNECT: selects read, write and close, or closes on an error.
    void OnConnect(ui::LPARAM lParam, ui::HWND hWnd);
    // FD_WRITE: sends what waits, or closes on an error.
    void OnSend(ui::LPARAM lParam);
    // FD_READ: 1 when received bytes were appended to the receive buffer, 0 otherwise. Bytes
    // that do not fit are dropped with a log line, together with the beginning of the frame
    // they belonged to.
    int Receive();
    // Whether a notice's socket (its wParam) is the link's current one; a notice queued for a
    // closed link must be dropped.
    bool IsCurrentSocket(ui::WPARAM socket) const;

    // Hands the send buffer to the socket: 1 when bytes went out, 0 otherwise.
    int Send();
    // Appends one frame and sends: 0 sent, -5 kept for later, -1 no send buffer (lost),
    // -2 no socket or no frame, -4 no length, -3 no room in the send buffer.
    int SendPacket(const char* frame, int length);

    // ---- worker thread ----

    // Cuts at most one frame off the receive buffer into the packet queue (CPacketQueue's
    // results); 1 while there is no connection. On -2 (a length no frame has) the bytes up to
    // the next start byte are dropped with a log line, so the frames behind them still come.
    int ParseFrame();
    // Dispatches every waiting payload, newest first.
    void ProcessPacket();
    // Bytes received and not yet cut into frames; 0 while there is no connection.
    int ReceivedLength() const;

    // ---- disconnect queue ----
    void PushBackDisconnectQueue(const char* frame, int length);
    void PushFrontDisconnectQueue(const char* frame, int length);
    // Replays the queue once the tablet greeted the new link and a replay is due.
    void SendDisconnectQueue();
    // Empties the queue (the end of a transaction).
    void ClearDisconnectQueue();
    void SetResend(int resend);

    // ---- messages to the tablet ----
    void SendInit(int phoneInputSecs, int paymentWaitSecs);
    void PushFrontInit(int phoneInputSecs, int paymentWaitSecs);
    void SendDisplay(const char* screenCode) override;
    void SendMemberInfo(int offline);
    void SendUseSaveResult(const VCOUPONLIST* coupons) override;
    void SendOTPResult(const char* kind);
    void SendPing();
    void SendCount(int seconds);

    // ---- tablet application and files ----

    // Replaces the tablet application in place (stop, install -r, start; never an uninstall)
    // when the downloaded package's version differs from the tablet's, and pushes each image
    // and announces it with 0x1B. 0, or -1 when a package was due and could not be installed
    // (logged): the tablet then keeps the application it had.
    int SendDownloadFile(const VHTTPFILE* files);
    // Pushes one file: 1 when adb reported success, 0 when it failed or an argument is missing.
    int SendDownloadFileAdb(const char* localFile, const char* tabletPath, CSystemCmd* cmd);
    // Builds and sends 0x1B for a pushed file.
    void SendFileInfo(const char* tabletPath, const char* division, const char* datetime, const char* localFile);
    // The file's length in bytes; -1 when it is no regular file that can be opened.
    static int GetFileSize(const char* path);

    // ---- state the main window reads and sets ----
    void SetData(CStoreParam* store, CMemberParam* member, CHistoryParam* history);
    void SetPhoneNumber(const std::string& phone);
    // The main window's ping-answered flag, set when the tablet answers a ping.
    void SetPingAnsweredFlag(std::atomic<int>* flag);
    void ResetFailCount();

    std::string GetPhone() const;
    std::string GetAuthType() const;
    std::string GetAuthCode() const;
    std::string GetAppVersion() const;
    int IsConnected() const;
    int GetFailCount() const;
    net::SOCKET GetSocket() const;

    std::uint32_t GetLastSend() const { return m_dwLastSend.load(); }
    void SetLastSend(std::uint32_t tick) { m_dwLastSend = tick; }

    std::recursive_mutex& Lock() const { return m_cs; }

private:
    enum class Queue { No, Back, Front };
    // Frees the socket, the Winsock start and the per-connection buffers (Close's work).
    void Release(bool logClose);
    // Builds the frame of a payload text and sends and queues it as its kind asks; logName
    // names the log line ("SendInit"), null for none; shown replaces the payload in the log.
    void Deliver(const char* logName, const std::string& payload, Queue queue, bool send,
                 const std::string* shown = nullptr);
    std::string DisplayName() const;
    // The display name as the log's copy of a frame shows it: no member name.
    std::string ShownName() const;
    int RemainPoint() const;
    void PostEvent(int event);
    std::uint32_t Tick() const;

    Options m_options;

    std::string m_strPhone;
    std::string m_strAuthType;
    std::string m_strAuthCode;
    std::string m_strAppVersion;
    net::SOCKET m_hWinSock = 0;
    ui::HWND m_hWnd = nullptr;
    bool m_bStarted = false;  // a WSAStartup is held for the connection
    std::unique_ptr<CByteBuffer> m_pSendBuffer;
    std::unique_ptr<CByteBuffer> m_pRecvBuffer;
    std::unique_ptr<CPacketQueue> m_pPacketQueue;
    std::unique_ptr<CRecordQueue> m_pDisconnectQueue;
    int m_bConnected = 0;
    int m_bResend = 0;
    CStoreParam* m_pStoreParam = nullptr;
    CMemberParam* m_pMemberParam = nullptr;
    CHistoryParam* m_pHistoryParam = nullptr;
    std::atomic<std::uint32_t> m_dwLastSend{0};
    int m_nFailCount = 0;
    std::atomic<int>* m_pPingAnswered = nullptr;

    mutable std::recursive_mutex m_cs;
};

// The process-wide tablet client and command runner, created and deleted by the main window;
// null outside their life.
extern CTCPIPClient* g_pTCPIPClient;
extern CSystemCmd* g_pSystemCmd;
