#include "agent/main/BrellixDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/controller/TCPIPClient.h"
#include "agent/controller/TCPIPServer.h"
#include "agent/core/Messages.h"
#include "agent/core/StringQueue.h"
#include "agent/core/records/ReceiptList.h"
#include "agent/dialogs/AdminModeDlg.h"
#include "agent/dialogs/CancelSelectDlg.h"
#include "agent/dialogs/EveCancelDlg.h"
#include "agent/dialogs/HistoryDlg.h"
#include "agent/dialogs/LoginDlg.h"
#include "agent/dialogs/ManualSaveDlg.h"
#include "agent/dialogs/MemberInfoDlg.h"
#include "agent/dialogs/MoreSelectDlg.h"
#include "agent/dialogs/PhoneInputDlg.h"
#include "agent/dialogs/PrintTestDlg.h"
#include "agent/dialogs/SavUseSelectDlg.h"
#include "agent/dialogs/SearchDlg.h"
#include "agent/dialogs/SetupDlg.h"
#include "agent/dialogs/SubButtonDlg.h"
#include "agent/dialogs/UseDlg.h"
#include "agent/main/AgentSettings.h"
#include "agent/ui/DrawKit.h"
#include "agent/ui/MessageDlg.h"
#include "agent/ui/State.h"
#include "agent/ui/WaitDlg.h"

#include "platform/system/AtomicFile.h"
#include "platform/system/Paths.h"
#include "platform/text/Text.h"
#include "platform/ui/Backend.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"
#include "shared/process/ProcessUtil.h"
#include "shared/process/SystemCmd.h"
#include "shared/settings/RegValues.h"

#include <climits>
#include <cstdio>
#include <cstring>

CBrellixDlg* g_pMainDlg = nullptr;

namespace {

struct FontSpec {
    int height;
    int weight;
};
constexpr FontSpec kFonts[CBrellixDlg::kFontCount] = {{12, 400}, {14, 400}, {16, 400}, {18, 400}, {22, 400}, {26, 400},
                                                      {26, 700}, {44, 700}, {48, 400}, {58, 400}, {58, 700}};

// Ends the adb that the command runner uses, found as it finds it (the install folder first,
// then the search path), and only that program's processes (its server included); nothing
// when there is none, since then the agent cannot have started one.
void ExitAdb() {
    const std::optional<std::string> adb = os::ResolveProgram("adb");
    if (adb) ExitProcess(text::Utf8ToWide(*adb));
}

// The registry's DWORD as the signed number the window position and the times are.
int RegInt(const wchar_t* name) { return static_cast<int>(ReadRegDword(name)); }

}  // namespace

CBrellixDlg::CBrellixDlg() : CBrellixDlg(Options{}) {}

CBrellixDlg::CBrellixDlg(Options options)
    : ui::CDialog(IDD, nullptr), m_options(options), m_uiThread(std::this_thread::get_id()) {
    HoldInputDuringWaits();
    ui::HoldDuringWaits(kMsgReceiptPortClosed);
    g_pSystemCmd = nullptr;
    g_pTCPIPClient = nullptr;
    g_pHTTPClient = nullptr;
    g_pReceiptList = nullptr;
    g_pTCPIPServer = nullptr;
}

CBrellixDlg::~CBrellixDlg() {
    if (g_pMainDlg == this) g_pMainDlg = nullptr;
    if (g_pValidityHost == this) g_pValidityHost = nullptr;
}

std::uint32_t CBrellixDlg::Tick() const {
    return m_options.clock != nullptr ? m_options.clock->TickMs() : os::TimeGetTime();
}

bool CBrellixDlg::Fail(const char* utf8Line) {
    if (utf8Line != nullptr) LogWrite("%s", text::Ansi(utf8Line).c_str());
    ui::PostQuitMessage(0);
    return false;
}

BOOL CBrellixDlg::OnInitDialog() {
    LogWrite("CBrellixDlg::OnInitDialog()");
    ui::CDialog::OnInitDialog();
    g_pMainDlg = this;
    g_pValidityHost = this;
    // A tool window: no task-bar button.
    ModifyStyleEx(ui::WS_EX_APPWINDOW, ui::WS_EX_TOOLWINDOW);
    m_bUnattended = std::strcmp(ui::CurrentBackend().Name(), "headless") == 0 && !m_options.probeServer;

    ShowIngDialog(L"브렐릭스를 초기화하고 있습니다...\n잠시만 기다려주십시오.");
    // Why this start happened: the marker is written only by an orderly close, so its absence
    // means the last run crashed, was killed or never ran here (and the watchdog restarts).
    const std::string marker = os::MapPath("C:\\Mervane\\finish.dat");
    if (std::FILE* previous = std::fopen(marker.c_str(), "rb")) {
        std::fclose(previous);
        LogWriteUtf8("[Info] finish.dat 있음: 지난 실행이 정상적으로 종료되었습니다");
    } else {
        LogWriteUtf8("[Warning] finish.dat 없음: 지난 실행이 정상적으로 종료되지 않았습니다");
    }
    std::remove(marker.c_str());

    if (!InitFont()) return Fail("[Error] Font 초기화에 실패하였습니다");
    if (!ReadSettings()) return Fail(nullptr);
    ReadRegistrySettings();

    g_pSystemCmd = new CSystemCmd;
    ExitAdb();
    ExitProcess(kCaptureProgram);
    RunBatFile(L"initializationa.bat");

    // The link's send times and the ping's turn are read on one clock.
    CTCPIPClient::Options link;
    link.clock = m_options.clock;
    g_pTCPIPClient = new CTCPIPClient(link);
    if (!g_pTCPIPClient->Connect(m_hWnd)) return Fail("[Error] Tablet 연결에 실패하였습니다");
    g_pTCPIPClient->SetData(&m_StoreParam, &m_MemberParam, &m_HistoryParam);
    g_pTCPIPClient->SetPingAnsweredFlag(&m_bPingAnswered);

    g_pHTTPClient = new CHTTPClient;
    g_pHTTPClient->SetServerName(m_strServerIP);
    g_pHTTPClient->m_nServerPort = m_nServerPort;
    g_pHTTPClient->m_nHTTPS = m_bHttps;

    g_pReceiptList = new CReceiptList;
    {
        std::lock_guard lock(g_pReceiptList->Lock());
        g_pReceiptList->Clear();
    }
    g_pHTTPClient->SetData(&m_StoreParam, &m_MemberParam, &m_HistoryParam);

    if (!InitFloating()) return Fail("[Error] 플로팅 버튼 초기화에 실패하였습니다");
    ExitProcess(kCaptureProgram);

    CTCPIPServer::Options server;
    server.hwndNotify = m_hWnd;
    g_pTCPIPServer = new CTCPIPServer(server);
    g_pTCPIPServer->SetPosType(m_strPosType);
    // A port held by another program stops the receipts, not the agent: the cashier's own
    // roads (the phone input, manual saves, history) need none.
    const int listening = g_pTCPIPServer->Open();
    if (listening == 0) return Fail("[Error] 리스너 서버 열기에 실패하였습니다");

    m_pOffLineQueue = std::make_unique<CStringQueue>();
    if (!m_pOffLineQueue->LoadFile()) return Fail("[Error] 오프라인 모드 파일을 열 수 없습니다");
    // A sale whose save went unanswered before the agent was ended goes on after the restart.
    m_unanswered.Load();

    if (m_options.startThreads) {
        if (!StartThread1()) return Fail("[Error] Thread1 생성에 실패하였습니다");
        if (!StartThread2()) return Fail("[Error] Thread2 생성에 실패하였습니다");
    }
    ExecuteProcess(L"C:\\Mervane\\wembo.exe tray");

    const int x = RegInt(L"PosX"), y = RegInt(L"PosY");
    LogWrite("Reg[PosX]: %d", x);
    LogWrite("Reg[PosY]: %d", y);
    SetWindowPos(ui::HWND_TOPMOST, x, y, 0, 0, ui::SWP_NOSIZE | ui::SWP_SHOWWINDOW);
    // A position stored on a larger screen would leave the window out of reach.
    CorrectionFloating();
    SetWindowText(L"메르베인");

    if (!InitSubButtons()) return Fail("[Error] 메뉴 버튼들 초기화에 실패하였습니다");
    MoveSubButtons();
    ShowLoginDialog();

    SAFE_DELETE_DIALOG(m_pIngDlg);
    m_bInitDone = 1;
    if (listening == CTCPIPServer::kNotListening)
        ui::PostMessage(m_hWnd, kMsgReceiptPortClosed, g_pTCPIPServer->PortToOpen(), 0);
    return 1;
}

bool CBrellixDlg::ReadSettings() {
    const AgentSettings::StartValues settings = AgentSettings().ReadStart();
    m_strServerIP = settings.serverIp;
    m_nServerPort = settings.serverPort;
    m_bHttps = settings.https;
    m_bAutoSave = settings.autoSave;
    m_strCallCenter = settings.callCenter;
    m_strPartners = settings.partners;
    m_strRemote = settings.remote;
    m_strPosType = settings.posType;
    m_strPrintPort = settings.printPort;
    if (!settings.Complete()) MessageBox(L"알림", L"*.ini 파일을 불러올 수 없습니다!", 0);
    return settings.Complete();
}

void CBrellixDlg::ReadRegistrySettings() {
    m_nPopupViewMode = RegInt(L"PopupViewMode");
    if (m_nPopupViewMode < 1) m_nPopupViewMode = 0;
    LogWrite("Reg[PopupViewMode]: %d", m_nPopupViewMode);
    int phone = RegInt(L"PhoneInputTime");
    if (phone < 1) phone = 10;
    m_nPhoneInputTime = phone;
    LogWrite("Reg[PhoneInputTime]: %d", phone);
    int payment = RegInt(L"PaymentAfterTime");
    if (payment < 1) payment = 10;
    m_nPaymentAfterTime = payment;
    LogWrite("Reg[PaymentAfterTime]: %d", payment);
}

BOOL CBrellixDlg::InitFont() {
    for (int i = 0; i < kFontCount; ++i) {
        m_pFont[i] = std::make_unique<ui::CFont>();
        const BOOL made = i < 4 ? m_pFont[i]->CreateFont(kFonts[i].height, 0, 0, 0, kFonts[i].weight, 0, 0, 0, 129, 0,
                                                         0, 5, 0, kAgentFace)
                                : MakeFont(kFonts[i].weight > 400, m_pFont[i].get(), kFonts[i].height);
        if (!made) return 0;
    }
    return 1;
}

BOOL CBrellixDlg::DestroyWindow() {
    // For the agent's user alone, as its other files, whatever the umask; a marker that cannot
    // be written is skipped.
    os::WriteFileAtomically(os::MapPath("C:\\Mervane\\finish.dat"), "0", 0600);
    if (m_bInitDone) {
        RECT r{};
        GetWindowRect(&r);
        WriteRegDword(L"PosX", static_cast<DWORD>(r.left));
        WriteRegDword(L"PosY", static_cast<DWORD>(r.top));
    }
    Release();
    return ui::CDialog::DestroyWindow();
}

namespace {

// Waits for a worker as EndThread does; true when it ended.
bool StopThread(std::unique_ptr<os::Thread>& thread) {
    const bool ended = EndThread(thread.get()) == kWaitObject0;
    if (ended) thread.reset();
    return ended;
}

}  // namespace

void CBrellixDlg::Release() {
    LogWrite("CBrellixDlg::Release()");
    ShowIngDialog(L"브렐릭스를 종료하고 있습니다...\n잠시만 기다려주십시오.");

    // A worker inside a request to a slow server is let go at once; a worker that still runs
    // after its wait keeps what it uses alive, so nothing is freed under it.
    if (g_pHTTPClient != nullptr) g_pHTTPClient->CancelTransfers();
    StopThreads();
    const bool ended1 = StopThread(m_pThread1);
    const bool ended2 = StopThread(m_pThread2);
    m_bThreadLeft = !ended1 || !ended2;
    if (m_bThreadLeft) LogWriteUtf8("[Error] 작업 스레드가 끝나지 않아 공유 객체를 해제하지 않습니다");

    // The quit that began this shutdown still waits in the queue; release.bat is part of it.
    RunBatFile(L"release.bat", AtQuit::Finish);
    ExitProcess(kCaptureProgram);
    ExitAdb();
    {
        std::lock_guard lock(m_csTimer);
        m_countdowns.StopAll(Tick());
    }

    if (g_pTCPIPServer != nullptr) g_pTCPIPServer->Close();
    if (!m_bThreadLeft) {
        m_pOffLineQueue.reset();
        delete g_pSystemCmd;
        g_pSystemCmd = nullptr;
        delete g_pTCPIPClient;
        g_pTCPIPClient = nullptr;
        delete g_pHTTPClient;
        g_pHTTPClient = nullptr;
    }
    delete g_pTCPIPServer;
    g_pTCPIPServer = nullptr;

    SAFE_DELETE_DIALOG(m_pAdminModeDlg);
    if (!m_bThreadLeft) {
        delete g_pReceiptList;
        g_pReceiptList = nullptr;
    }
    for (auto& state : m_pState) {
        if (state) ui::CWnd::DestroyAndDelete(state.release());
    }
    for (auto& bitmap : m_pBmp) bitmap.reset();

    SAFE_DELETE_DIALOG(m_pLoginDlg);
    CloseTransactionDialogs();
    SAFE_DELETE_DIALOG(m_pMemberInfoDlg);
    SAFE_DELETE_DIALOG(m_pPointButtonDlg);
    SAFE_DELETE_DIALOG(m_pCancelButtonDlg);
    SAFE_DELETE_DIALOG(m_pMoreButtonDlg);
    SAFE_DELETE_DIALOG(m_pInitButtonDlg);
    SAFE_DELETE_DIALOG(m_pMessageDlg);

    for (auto& font : m_pFont) font.reset();
    SAFE_DELETE_DIALOG(m_pIngDlg);
    SAFE_DELETE_DIALOG(m_pReconnectDlg);
    if (g_pValidityHost == this) g_pValidityHost = nullptr;
}
