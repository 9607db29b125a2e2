/*
 * Moves frames between the agent and the tablet over one local socket. Incoming bytes go from
 * Receive into the receive buffer, ParseFrame cuts them into the packet queue, and ProcessPacket
 * decodes each payload, stores its texts and posts an event to the window. Outgoing messages are
 * built as payload texts, and Deliver frames, logs, sends and queues them. The hello gates the
 * sending side: until ProcessPacket has seen it, Send refuses and the bytes wait. Connect creates
 * the buffers and Release frees them, so a null buffer means a closed link, while the disconnect
 * queue outlives connections for the replay.
 */
#include "agent/controller/TCPIPClient.h"

#include "agent/controller/LinkPort.h"
#include "agent/controller/TabletPayload.h"
#include "agent/core/FieldText.h"
#include "agent/core/Messages.h"
#include "agent/core/TabletCodes.h"
#include "agent/core/records/MemberParam.h"
#include "agent/core/records/StoreParam.h"
#include "platform/system/Thread.h"
#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/codec/LogPrivacy.h"
#include "shared/codec/UriCodec.h"
#include "shared/log/Log.h"

#include <cstdlib>
#include <cstring>

using namespace net;

CTCPIPClient* g_pTCPIPClient = nullptr;

// Null while no client exists, so a caller has to test the result before sending.
ITabletSender* TabletSender() { return g_pTCPIPClient; }

namespace {

// Goes out as the first field of the init payload, so changing it changes what the tablet
// receives, not just a log line.
const std::string kStoreIdLabel = text::Ansi("매장ID");
const std::string kClosedByUs = text::Ansi("[CTCPIPClient] 내가 접속종료: closesocket(m_hWinSock);");
const std::string kReplayStart = text::Ansi("SendDisconnectQueue:: 무한 루프가 돈다면 여기야");
const std::string kPingAnswered = text::Ansi("[Info] 핑을 받았습니다!");
// This text and the next two are format strings for LogWrite: their placeholders must keep
// matching the arguments in Deliver, Receive and ParseFrame in number, type and order.
const std::string kTooLong = text::Ansi("[Error] %s: 프레임이 4096 바이트를 넘어 보내지 않습니다");
const std::string kRecvFull =
    text::Ansi("[Error] CTCPIPClient::Receive: 받는 큐가 가득 차서 받은 데이터 %d 바이트를 버립니다");
const std::string kBadLength =
    text::Ansi("[Error] CTCPIPClient::ParseFrame: 프레임 길이가 잘못되었습니다(%u). %d 바이트를 버립니다");

const char* YesNo(bool yes) { return yes ? "Y" : "N"; }

// The link's socket notices as window messages: each is posted to hWnd as `message` (wParam
// the socket), so that it arrives on the window's thread in the order it happened.
int WSAAsyncSelect(SOCKET s, ui::HWND hWnd, ui::UINT message, long events) {
    // The window and message are captured by value because notices can arrive after this function
    // has returned.
    auto post = [hWnd, message](SOCKET socket, net::LPARAM notice) {
        ui::PostMessage(hWnd, message, static_cast<ui::WPARAM>(socket), notice);
    };
    return SelectNotices(s, post, events);
}

// Adds exactly ten fields per coupon. Fields are positional, so an empty value still has to be
// added, or the fields behind it would shift.
void AddCoupon(tablet::Payload& payload, const COUPONITEM& coupon) {
    payload.Add(coupon.customer_coupon_key);
    payload.Add(coupon.coupon_division);
    payload.Add(coupon.discount_rate);
    payload.Add(coupon.discount_amount);
    payload.Add(coupon.menu_name);
    payload.Add(YesNo(coupon.duplicate_use_yn == "cd_y"));
    payload.Add(coupon.min_order_amount);
    payload.Add(coupon.start_date);
    payload.Add(coupon.end_date);
    // One field serves two kinds of name: the franchise name wins, and the point name stands in
    // only when that is empty.
    payload.Add(coupon.franchise_name.empty() ? coupon.point_name : coupon.franchise_name);
}

}  // namespace

CTCPIPClient::CTCPIPClient() : CTCPIPClient(Options{}) {}

// The disconnect queue is created here and not in Connect, because its frames must survive a Close
// and the next Connect. The other queues and buffers belong to one connection.
CTCPIPClient::CTCPIPClient(Options options) : m_options(options), m_pDisconnectQueue(std::make_unique<CRecordQueue>()) {
    // After this the port stays fixed for the client's life; a port given in the options is used
    // without consulting the environment.
    if (m_options.port == 0) m_options.port = LinkPort("MERVANE_TABLET_PORT", kDefaultPort);
}

CTCPIPClient::~CTCPIPClient() {
    Close();
    m_pDisconnectQueue.reset();
}

std::uint32_t CTCPIPClient::Tick() const { return m_options.clock ? m_options.clock->TickMs() : os::TimeGetTime(); }

// ---- connection ----

int CTCPIPClient::Connect(ui::HWND hWnd) {
    LogWrite("Connect(HWND, char*, int)");
    std::lock_guard guard(m_cs);
    if (m_hWinSock) return 0;  // a connection exists: its buffers and unsent frames stay
    // New buffers for each connection, so half a frame left from an earlier link can never be
    // joined to the first bytes of this one.
    m_pSendBuffer = std::make_unique<CByteBuffer>();
    m_pRecvBuffer = std::make_unique<CByteBuffer>();
    m_pPacketQueue = std::make_unique<CPacketQueue>();
    m_hWnd = hWnd;
    // A failed attempt keeps nothing: with its socket left behind, every later Connect would
    // take the link for open and return 0 until somebody called Close.
    auto fail = [this](const char* line) {
        LogWrite("%s", line);
        // Release undoes only what this attempt reached, judged by m_bStarted and m_hWinSock, so
        // it fits a failure at any step. The client lock is re-entrant, so taking it again inside
        // Release is fine.
        Release(false);
        return 0;
    };
    if (WSAStartup(MAKEWORD(2, 2)) != 0) return fail("[Error] WSAStartup");
    // Set only after WSAStartup succeeded, so that Release calls WSACleanup once for each
    // successful start.
    m_bStarted = true;
    const SOCKET s = socket();
    if (s == INVALID_SOCKET) return fail("[Error] INVALID_SOCKET");
    m_hWinSock = s;
    // The notice is selected before connect is called, so the outcome cannot arrive unobserved.
    // Read, write and close follow in OnConnect, once the link is up.
    if (WSAAsyncSelect(s, hWnd, WM_SOCKET, FD_CONNECT) != 0) return fail("[Error] WSAAsyncSelect");
    // WSAEWOULDBLOCK is the normal answer of a non-blocking connect: the attempt goes on and its
    // result comes as FD_CONNECT. Returning 1 therefore does not mean connected.
    if (connect(s, "127.0.0.1", m_options.port) == 0 || WSAGetLastError() == WSAEWOULDBLOCK) return 1;
    return fail("[Error] connect");
}

void CTCPIPClient::Close() {
    std::lock_guard guard(m_cs);
    LogWrite(" >>> CTCPIPClient::Close()");
    Release(true);
}

// Works on a link in any state, including one already closed: each step tests what is held, and
// resetting an empty pointer does nothing.
void CTCPIPClient::Release(bool logClose) {
    std::lock_guard guard(m_cs);
    // Frames are refused from here until the next hello; a new socket alone does not set this
    // again.
    m_bConnected = 0;
    if (m_hWinSock) {
        if (logClose) LogWrite("%s", kClosedByUs.c_str());
        closesocket(m_hWinSock);
        m_hWinSock = 0;
    }
    // Comes after closesocket, since the socket needs Winsock still started.
    if (m_bStarted) {
        WSACleanup();
        m_bStarted = false;
    }
    m_pSendBuffer.reset();
    m_pRecvBuffer.reset();
    m_pPacketQueue.reset();
}

void CTCPIPClient::OnConnect(ui::LPARAM lParam, ui::HWND hWnd) {
    {
        std::lock_guard guard(m_cs);
        // The socket is tested too, because the link may have been closed between the posting of
        // this notice and its handling.
        if (WSAGETSELECTERROR(lParam) == 0 && m_hWinSock &&
            WSAAsyncSelect(m_hWinSock, hWnd, WM_SOCKET, FD_READ | FD_WRITE | FD_CLOSE) == 0) {
            return;
        }
    }
    // Reached when the notice carries an error, the socket is gone or the selection failed. The
    // link is then torn down whole, so a later Connect starts afresh.
    Close();
}

void CTCPIPClient::OnSend(ui::LPARAM lParam) {
    {
        std::lock_guard guard(m_cs);
        if (WSAGETSELECTERROR(lParam) == 0) {
            // Picks up what an earlier Send could not hand over. Before the hello this sends
            // nothing, because Send itself checks m_bConnected.
            if (m_pSendBuffer && m_pSendBuffer->Length() > 0) Send();
            return;
        }
    }
    Close();
}

bool CTCPIPClient::IsCurrentSocket(ui::WPARAM socket) const {
    std::lock_guard guard(m_cs);
    // The test against 0 matters: a closed link holds 0, so a notice with socket 0 would otherwise
    // match it.
    return m_hWinSock != 0 && static_cast<SOCKET>(socket) == m_hWinSock;
}

int CTCPIPClient::Receive() {
    std::lock_guard guard(m_cs);
    if (!m_pRecvBuffer || !m_hWinSock) return 0;
    // One buffer per calling thread, allocated on first use and kept, because 128 KB is much for
    // the stack and wasteful to allocate at each notice.
    static thread_local std::unique_ptr<char[]> work(new char[kReceiveChunk + 1]);
    const int n = recv(m_hWinSock, work.get(), kReceiveChunk);
    // Neither an orderly end (0) nor an error, would-block included, closes the link here; closing
    // is left to the FD_CLOSE notice.
    if (n == 0 || n == SOCKET_ERROR) return 0;
    if (m_pRecvBuffer->Append(n, work.get())) return 1;
    // The chunk is lost, and with it the end of the frame that was arriving: keep what was
    // whole and drop that frame's beginning too, or the bytes after the gap would be taken for
    // its end. The stream picks up again at the next frame start.
    std::lock_guard bufferGuard(m_pRecvBuffer->Lock());
    const int settled = CPacketQueue::SettledLength(m_pRecvBuffer->Data(), m_pRecvBuffer->Length());
    // With 130 bytes held, of which 100 are settled, 30 are cut; if the lost chunk had 500 bytes,
    // the log reports 530.
    const int cut = m_pRecvBuffer->Length() - settled;
    m_pRecvBuffer->Truncate(settled);
    LogWrite(kRecvFull.c_str(), n + cut);
    return 0;
}

int CTCPIPClient::Send() {
    std::lock_guard guard(m_cs);
    if (!m_bConnected || !m_hWinSock || !m_pSendBuffer) return 0;
    // Holds the buffer still between reading its pointer and length and consuming the bytes sent;
    // the client lock is already held, which is the required order.
    std::lock_guard bufferGuard(m_pSendBuffer->Lock());
    const int n = send(m_hWinSock, m_pSendBuffer->Data(), m_pSendBuffer->Length());
    // Stamped for each attempt, whether or not bytes went out. The field is atomic because
    // GetLastSend reads it without the client lock.
    m_dwLastSend = Tick();
    if (n == 0 || n == SOCKET_ERROR) return 0;
    // The socket may take only part: of 300 bytes with 200 taken, 100 stay at the front and go
    // with the next Send or FD_WRITE. Dropping them would break the frame for the tablet.
    m_pSendBuffer->Consume(n);
    return 1;
}

int CTCPIPClient::SendPacket(const char* frame, int length) {
    std::lock_guard guard(m_cs);
    if (!m_pSendBuffer) return -1;
    if (m_hWinSock == INVALID_SOCKET || !frame) return -2;
    if (length <= 0) return -4;
    if (!m_pSendBuffer->Append(length, frame)) return -3;
    // Send offers the whole buffer, older bytes first, so frames leave in the order they were
    // appended. A 0 means some bytes went out, not necessarily all of this frame. Before the hello
    // the result is -5.
    return Send() == 1 ? 0 : -5;
}

// ---- worker thread ----

int CTCPIPClient::ParseFrame() {
    std::lock_guard guard(m_cs);
    // Returns 1 so that a closed link looks to the caller like a result other than the bad length,
    // and no buffer is touched.
    if (!m_pPacketQueue) return 1;
    const int result = m_pPacketQueue->ParseFrame(m_pRecvBuffer.get());
    if (result == -2) {
        // No frame has that length, so this start byte starts none: drop up to the next start
        // byte, or the stream would stop here until the link is rebuilt.
        std::lock_guard bufferGuard(m_pRecvBuffer->Lock());
        const char* data = m_pRecvBuffer->Data();
        const int length = m_pRecvBuffer->Length();
        // The search starts one byte on, so at least one byte is dropped and the same bad start
        // cannot be met again. For bytes 01 00 00 01 00 the declared length is 65,536, the next
        // start byte is at offset 3, and 3 bytes go.
        const void* next = std::memchr(data + 1, kFrameStart, static_cast<std::size_t>(length - 1));
        const int drop = next ? static_cast<int>(static_cast<const char*>(next) - data) : length;
        const auto* header = reinterpret_cast<const unsigned char*>(data);
        const std::uint32_t declared = std::uint32_t{header[1]} | std::uint32_t{header[2]} << 8 |
                                       std::uint32_t{header[3]} << 16 | std::uint32_t{header[4]} << 24;
        LogWrite(kBadLength.c_str(), declared, drop);
        m_pRecvBuffer->Consume(drop);
    }
    return result;
}

int CTCPIPClient::ReceivedLength() const {
    std::lock_guard guard(m_cs);
    if (!m_pRecvBuffer) return 0;
    std::lock_guard bufferGuard(m_pRecvBuffer->Lock());
    return m_pRecvBuffer->Length();
}

void CTCPIPClient::PostEvent(int event) {
    // Posted, not sent: the caller holds the client lock, and waiting for the window's thread
    // could deadlock if that thread wanted the lock. The texts are stored before the post, so the
    // handler finds them in place.
    ui::PostMessage(m_hWnd, WM_TABLETMESSAGE, static_cast<ui::WPARAM>(event), 0);
}

void CTCPIPClient::ProcessPacket() {
    // The lock comes first: Close on the UI thread frees the queue.
    std::lock_guard guard(m_cs);
    if (!m_pPacketQueue) return;
    std::string wire;
    while (m_pPacketQueue->PopBack(&wire) == 0) {
        std::string payload;
        // A payload that cannot be decoded is skipped and the loop goes on to the next one.
        if (UriDecode(wire.c_str(), payload, UriPercent::Off, UriLog::Off) != 1) continue;
        tablet::Fields fields(payload);
        const std::string code = fields.Next();
        char* end = nullptr;
        const long value = std::strtol(code.c_str(), &end, 16);
        // The whole field must be a hexadecimal number: "0x11" gives 17, while "0x1Z" stops at the
        // Z and the payload is skipped.
        if (code.empty() || !end || *end != '\0') continue;
        switch (value) {
        case tablet::code::kHello:
            m_strAppVersion = fields.Next();
            // Fields are read by position, so here and in the cases below a bare Next steps over a
            // field that is not used. Removing one would shift the reads behind it.
            fields.Next();
            fields.Next();
            // Must precede the Send below, which refuses to write while this is 0.
            m_bConnected = 1;
            // Frames built before the hello leave now, not with some later send.
            if (m_pSendBuffer && m_pSendBuffer->Length() > 0) Send();
            break;
        case tablet::code::kCancel:
            fields.Next();
            PostEvent(CC_CANCEL);
            break;
        case tablet::code::kInput:
            fields.Next();
            PostEvent(CC_INPUT);
            break;
        case tablet::code::kQuery:
            fields.Next();
            m_strPhone = fields.Next();
            PostEvent(CC_QUERY);
            break;
        case tablet::code::kPing:
            LogWrite("%s", kPingAnswered.c_str());
            // The flag belongs to the main window and may not be set yet, hence the null test.
            if (m_pPingAnswered) *m_pPingAnswered = 1;
            break;
        case tablet::code::kConfirm:
            m_strAuthType = fields.Next();
            fields.Next();
            m_strPhone = fields.Next();
            m_strAuthCode = fields.Next();
            PostEvent(CC_CONFIRM);
            break;
        case tablet::code::kSmsRequest:
            m_strAuthType = fields.Next();
            fields.Next();
            m_strPhone = fields.Next();
            PostEvent(CC_SMSR);
            break;
        default: break;  // agent-to-tablet codes and unknown ones are ignored
        }
    }
}

// ---- disconnect queue ----

namespace {

// Copies the frame into a record of fixed size, so the caller's buffer may go afterwards. Null or
// empty frames are ignored, and the length is capped at kMaxFrame to stay inside the record.
// Callers hold the client lock.
void PushRecord(CRecordQueue* queue, const char* frame, int length, bool front) {
    if (!queue || !frame || length <= 0) return;
    SENDRECORD record;
    record.length = length < kMaxFrame ? length : kMaxFrame;
    std::memcpy(record.data, frame, static_cast<std::size_t>(record.length));
    if (front)
        queue->PushFront(record);
    else
        queue->PushBack(record);
}

}  // namespace

void CTCPIPClient::PushBackDisconnectQueue(const char* frame, int length) {
    std::lock_guard guard(m_cs);
    PushRecord(m_pDisconnectQueue.get(), frame, length, false);
}

void CTCPIPClient::PushFrontDisconnectQueue(const char* frame, int length) {
    std::lock_guard guard(m_cs);
    PushRecord(m_pDisconnectQueue.get(), frame, length, true);
}

void CTCPIPClient::SendDisconnectQueue() {
    std::lock_guard guard(m_cs);
    // All three are needed: before the hello Send would refuse, and without the resend flag the
    // tablet would get frames it already has.
    if (!m_pDisconnectQueue || !m_bConnected || !m_bResend) return;
    // Cleared first, so one SetResend leads to one replay, even when the queue turns out to be
    // empty.
    m_bResend = 0;
    SENDRECORD record;
    if (m_pDisconnectQueue->PopFront(&record) == 0) return;
    LogWrite("%s", kReplayStart.c_str());
    do {
        // By code and length only: a member frame carries the member's password field.
        LogWrite("SendDisconnectQueue: %s, %d bytes", tablet::CodeOfFrame(record.data, record.length).c_str(),
                 record.length);
        // Goes through SendPacket and not Deliver, which would put the frame back into the queue
        // being emptied. The client lock is held for the whole loop, so no other thread's frame
        // can come between the replayed ones.
        SendPacket(record.data, record.length);
        os::Sleep(std::chrono::milliseconds(1));
    } while (m_pDisconnectQueue->PopFront(&record) == 1);
    m_pDisconnectQueue->Clear();
}

void CTCPIPClient::ClearDisconnectQueue() {
    std::lock_guard guard(m_cs);
    if (m_pDisconnectQueue) m_pDisconnectQueue->Clear();
}

void CTCPIPClient::SetResend(int resend) {
    std::lock_guard guard(m_cs);
    m_bResend = resend;
}

// ---- messages to the tablet ----

void CTCPIPClient::Deliver(const char* logName, const std::string& payload, Queue queue, bool send,
                           const std::string* shown) {
    // An empty frame is the sign that the payload did not fit; nothing is then sent or queued.
    const std::string frame = tablet::BuildFrame(payload);
    if (frame.empty()) {
        LogWrite(kTooLong.c_str(), logName ? logName : "SendPacket");
        return;
    }
    if (logName && g_pLog) {
        // The masked payload is framed only for the log; what is sent and queued is built from the
        // real one.
        const std::string logged = shown ? tablet::BuildFrame(*shown) : frame;
        LogWrite("%s: %s", logName, tablet::ShowFrame(logged).c_str());
    }
    const int length = static_cast<int>(frame.size());
    // While a replay is due, a queued frame waits in the queue only: sent now as well, it would
    // reach the tablet before the init and then a second time with the replay.
    const bool replayDue = m_bResend && queue == Queue::Back;
    // The result is not used: a Back frame is queued below whatever happened here. With a replay
    // due, a display frame is queued only, while a count frame, being Queue::No, is still sent.
    if (send && !replayDue) SendPacket(frame.data(), length);
    if (queue == Queue::Back) PushRecord(m_pDisconnectQueue.get(), frame.data(), length, false);
    if (queue == Queue::Front) PushRecord(m_pDisconnectQueue.get(), frame.data(), length, true);
}

namespace {

// Both kinds of store give the same number of fields in the same order. The stamp flag picks "S"
// or "P" and the source of the three numbers further down, so a stamp store sends min_use_stamp
// where a point store sends min_use_point.
std::string InitPayload(const CStoreParam& store, int phoneInputSecs, int paymentWaitSecs) {
    const bool stamp = store.stamp_flag != 0;
    tablet::Payload payload(tablet::code::kInit);
    payload.Add(kStoreIdLabel);
    payload.Add(store.store_name);
    payload.Add(stamp ? "S" : "P");
    payload.Add("Y");
    payload.Add(YesNo(store.select_result_hide_yn == "cd_y"));
    payload.Add(stamp ? store.min_use_stamp : store.min_use_point);
    payload.Add(stamp ? store.stamp_use_unit : store.point_use_unit);
    payload.Add(stamp ? store.rate_base : store.sms_certification_min_point);
    payload.Add(store.base_earn_rate);
    payload.Add(store.reward_goods_name);
    payload.Add(store.view_string);
    payload.Add(store.join_celebration_string);
    payload.Add(phoneInputSecs);
    payload.Add(paymentWaitSecs);
    return payload.Text();
}

}  // namespace

void CTCPIPClient::SendInit(int phoneInputSecs, int paymentWaitSecs) {
    std::lock_guard guard(m_cs);
    if (!m_pStoreParam) return;
    Deliver("SendInit", InitPayload(*m_pStoreParam, phoneInputSecs, paymentWaitSecs), Queue::No, true);
}

void CTCPIPClient::PushFrontInit(int phoneInputSecs, int paymentWaitSecs) {
    std::lock_guard guard(m_cs);
    if (!m_pStoreParam) return;
    // Only queued, at the front, so the replay starts with it. Frames pushed to the front later
    // would come before it.
    Deliver(nullptr, InitPayload(*m_pStoreParam, phoneInputSecs, paymentWaitSecs), Queue::Front, false);
}

void CTCPIPClient::SendDisplay(const char* screenCode) {
    std::lock_guard guard(m_cs);
    tablet::Payload payload(tablet::code::kDisplay);
    payload.Add(screenCode ? screenCode : "");
    Deliver("SendDisplay", payload.Text(), Queue::Back, true);
}

int CTCPIPClient::RemainPoint() const {
    // A missing member or an empty list counts as 0 points; otherwise the first entry of the list
    // is the balance.
    if (!m_pMemberParam || m_pMemberParam->remain_point_list.empty()) return 0;
    return m_pMemberParam->remain_point_list.front().remain_point;
}

std::string CTCPIPClient::DisplayName() const {
    // Reads the member without a test, so callers must have checked m_pMemberParam, as both
    // senders that use this do.
    const CMemberParam& member = *m_pMemberParam;
    if (!member.user_name.empty()) {
        // By character: the second character of a Korean name is two bytes in code page 949.
        std::wstring name = text::Cp949ToWide(member.user_name);
        if (name.size() == 1)
            name += L'*';
        else
            name[1] = L'*';
        return text::WideToCp949(name);
    }
    const std::wstring phone = text::Cp949ToWide(member.phone);
    // A phone of 01012345678 gives 5678; one of four characters or fewer is shown whole.
    return text::WideToCp949(phone.size() <= 4 ? phone : phone.substr(phone.size() - 4));
}

std::string CTCPIPClient::ShownName() const {
    // Without a name the tablet shows the phone's last four digits, which a log may show too.
    return m_pMemberParam->user_name.empty() ? DisplayName() : std::string(kLogMask);
}

void CTCPIPClient::SendMemberInfo(int offline) {
    std::lock_guard guard(m_cs);
    if (!m_pStoreParam || !m_pMemberParam || m_pMemberParam->phone.empty()) return;
    const CMemberParam& member = *m_pMemberParam;
    const int remain = RemainPoint();
    // One builder makes both the real payload and the log's copy, so the two cannot drift apart in
    // field order; only phone, password and name differ.
    auto build = [&](const std::string& phone, const std::string& password, const std::string& name) {
        tablet::Payload payload(tablet::code::kMemberInfo);
        payload.Add("");
        payload.Add(phone);
        payload.Add(YesNo(offline != 0));
        payload.Add(remain);
        payload.Add(remain);
        payload.Add(YesNo(member.benefits_rating_name.empty()));
        payload.Add(password);
        payload.Add(name);
        // The count is the member's full number of coupons, but details follow for two at most:
        // with five coupons the field says 5 and twenty coupon fields come after it.
        payload.Add(static_cast<int>(member.coupon_list.size()));
        for (std::size_t i = 0; i < member.coupon_list.size() && i < 2; ++i) AddCoupon(payload, member.coupon_list[i]);
        return payload.Text();
    };
    // The log's copy shows the phone by its last four digits and neither name nor password.
    const std::string shown =
        g_pLog ? build(MaskPhone(member.phone), member.passwd.empty() ? "" : kLogMask, ShownName()) : std::string();
    Deliver("SendMemberInfo", build(member.phone, member.passwd, DisplayName()), Queue::Back, true, &shown);
}

void CTCPIPClient::SendUseSaveResult(const VCOUPONLIST* coupons) {
    std::lock_guard guard(m_cs);
    if (!m_pMemberParam) return;
    const CMemberParam& member = *m_pMemberParam;
    const int remain = RemainPoint();
    const std::size_t count = coupons ? coupons->size() : 0;
    auto build = [&](const std::string& phone, const std::string& name) {
        tablet::Payload payload(tablet::code::kUseSaveResult);
        payload.Add("");
        payload.Add(phone);
        payload.Add(member.use_point);
        payload.Add(member.occur_point);
        payload.Add(remain);
        payload.Add(remain);
        payload.Add(name);
        // Unlike in the member frame, this count is capped as well: five coupons give 2, matching
        // the details that follow. A null list gives 0.
        payload.Add(static_cast<int>(count < 2 ? count : 2));
        for (std::size_t i = 0; i < count && i < 2; ++i) AddCoupon(payload, (*coupons)[i]);
        return payload.Text();
    };
    const std::string shown = g_pLog ? build(MaskPhone(member.phone), ShownName()) : std::string();
    Deliver("SendUseSaveResult", build(member.phone, DisplayName()), Queue::Back, true, &shown);
}

void CTCPIPClient::SendOTPResult(const char* kind) {
    std::lock_guard guard(m_cs);
    const bool verified = m_pMemberParam && m_pMemberParam->otp_verified;
    // Counted before the payload is built, so the first failure already carries 1. A missing
    // member counts as a failure, and a success leaves the count as it is until ResetFailCount.
    if (!verified) ++m_nFailCount;
    auto build = [&](const std::string& phone) {
        tablet::Payload payload(tablet::code::kCodeResult);
        payload.Add(kind ? kind : "");
        payload.Add("");
        payload.Add(phone);
        // "0" stands for verified and "1" for failed. After two failures a success sends "0" with
        // the count 2; with no failures the count field is empty, not 0.
        payload.Add(verified ? "0" : "1");
        if (m_nFailCount == 0)
            payload.Add("");
        else
            payload.Add(m_nFailCount);
        return payload.Text();
    };
    const std::string phone = m_pMemberParam ? m_pMemberParam->phone : std::string();
    const std::string shown = g_pLog ? build(MaskPhone(phone)) : std::string();
    Deliver("SendOTPResult", build(phone), Queue::Back, true, &shown);
}

void CTCPIPClient::SendPing() {
    std::lock_guard guard(m_cs);
    // Sent without a log line, and never queued: an old ping has no meaning on a new link.
    Deliver(nullptr, tablet::Payload(tablet::code::kPing).Text(), Queue::No, true);
}

void CTCPIPClient::SendCount(int seconds) {
    std::lock_guard guard(m_cs);
    tablet::Payload payload(tablet::code::kCount);
    payload.Add(seconds);
    Deliver("SendCount", payload.Text(), Queue::No, true);
}

// ---- state ----

void CTCPIPClient::SetData(CStoreParam* store, CMemberParam* member, CHistoryParam* history) {
    // Only the pointers are kept, so the records must live as long as they are set here. With
    // null, the init, member and save result messages are left out. All three change under one
    // lock, so no sender sees a mixed set.
    std::lock_guard guard(m_cs);
    m_pStoreParam = store;
    m_pMemberParam = member;
    m_pHistoryParam = history;
}

void CTCPIPClient::SetPhoneNumber(const std::string& phone) {
    std::lock_guard guard(m_cs);
    m_strPhone = phone;
}

void CTCPIPClient::SetPingAnsweredFlag(std::atomic<int>* flag) {
    std::lock_guard guard(m_cs);
    // The flag must outlive its use here, since ProcessPacket writes through it from the worker
    // thread; pass null to detach it.
    m_pPingAnswered = flag;
}

void CTCPIPClient::ResetFailCount() {
    std::lock_guard guard(m_cs);
    m_nFailCount = 0;
}

std::string CTCPIPClient::GetPhone() const {
    std::lock_guard guard(m_cs);
    // Returns a copy made under the lock, as the other text getters do, because ProcessPacket may
    // replace the text on another thread at any moment.
    return m_strPhone;
}

std::string CTCPIPClient::GetAuthType() const {
    std::lock_guard guard(m_cs);
    return m_strAuthType;
}

std::string CTCPIPClient::GetAuthCode() const {
    std::lock_guard guard(m_cs);
    return m_strAuthCode;
}

std::string CTCPIPClient::GetAppVersion() const {
    std::lock_guard guard(m_cs);
    return m_strAppVersion;
}

int CTCPIPClient::IsConnected() const {
    std::lock_guard guard(m_cs);
    // Means that the hello has arrived on the present link, not merely that the socket is
    // connected.
    return m_bConnected;
}

int CTCPIPClient::GetFailCount() const {
    std::lock_guard guard(m_cs);
    return m_nFailCount;
}

net::SOCKET CTCPIPClient::GetSocket() const {
    std::lock_guard guard(m_cs);
    // 0 when there is no socket. The value can be out of date once the lock is released, unless
    // the caller holds Lock() around its use.
    return m_hWinSock;
}
