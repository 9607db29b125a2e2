#pragma once

// CBrellixDlg: the agent's main window, run modally by CApp for the whole life of the program.
//
// It is the small floating, always-on-top bitmap window over the POS screen with its three
// state icons and four pop-out sub-buttons, and it owns everything long-lived of the agent:
// the command runner, the tablet link, the API client, the receipt list and the receipt
// intake (process-wide pointers), the offline store, the store, member and history records,
// the sale (CSale), the countdowns, and the two worker threads. Every other part of the
// agent reports to it by posting the messages of agent/core/Messages.h; it decides what
// happens next on the UI thread.
//
// The class is one class but not one file; its member functions are split by concern:
//   BrellixDlg.cpp            start-up (OnInitDialog), settings, fonts, shutdown
//   BrellixDlgFloating.cpp    drawing, dragging and clicking the window, sub-button placement
//   BrellixDlgThreads.cpp     Thread1 (countdowns, offline replay, capture program) and
//                             Thread2 (tablet frames, ping, link rebuild)
//   BrellixDlgRouting.cpp     dialog results (WM_DIALOGLINK, one table of routes) and the
//                             store login
//   BrellixDlgEvents.cpp      internal commands, socket notices, sub-button clicks, tablet events
//   BrellixDlgReceipt.cpp     each event of a sale (SaleEvent) and its steps applied (CSale's
//                             effects, the receipt list's lock where the sale marks it), the
//                             automatic save, the reset, the visit keys, the receipt intake's
//                             notices
//   BrellixDlgSale.cpp        the dialogs of a sale: member card, save or use, phone input,
//                             manual save
//   BrellixDlgHistory.cpp     use, history, search, cancellation; a manual save for a history
//                             row, the member's verification of a use
//   BrellixDlgSetup.cpp       the more menu, setup, print test, administrator mode, web pages
//   BrellixDlgStates.cpp      the three states, the point-policy refresh, the offline switch
//   BrellixDlgPresenters.cpp  the wait, reconnect, login and status panels, closing the
//                             transaction's dialogs, the message box
//
// and it hands the work that needs no window to parts of its own: CSale (Sale.h: a sale's
// state lives there: its stage, the member state, the pending payment, the flags of the
// member record it alone writes, and its table of what each event does in each stage; the
// handlers above only ask it and apply its steps), Countdowns (Thread1's four countdowns), VisitKeys,
// AgentSettings (the three INI files), PageOpener (the install's web pages), OfflineReplay (one
// turn of the stored saves' replay), DialogPtr (its ownership of each child dialog) and
// Presenter.h (the one way every presenter opens its dialog).
//
// Threads: everything belongs to the UI thread except what the worker threads use, which is
// named below with the lock that guards it.

#include "agent/api/ValidityCheck.h"
#include "agent/core/Messages.h"
#include "agent/core/records/HistoryParam.h"
#include "agent/core/records/MemberParam.h"
#include "agent/core/records/StoreParam.h"
#include "agent/dialogs/SaleHost.h"
#include "agent/main/Countdowns.h"
#include "agent/main/DialogPtr.h"
#include "agent/main/Sale.h"
#include "agent/main/UnansweredSale.h"
#include "agent/main/VisitKeys.h"
#include "agent/ui/Bmp.h"
#include "agent/ui/MessageDlg.h"
#include "agent/ui/UiTypes.h"

#include "platform/system/Clock.h"
#include "platform/system/Thread.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Font.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

class CStringQueue;
class CState;
class CIngDlg;
class CReconnectDlg;
class CLoginDlg;
class CMessageDlg;
class CPointButtonDlg;
class CCancelButtonDlg;
class CMoreButtonDlg;
class CInitButtonDlg;
class CUseDlg;
class CHistoryDlg;
class CSearchDlg;
class CCancelSelectDlg;
class CEveCancelDlg;
class CMoreSelectDlg;
class CSetupDlg;
class CAdminModeDlg;
class CPrintTestDlg;
class CMemberInfoDlg;
class CSavUseSelectDlg;
class CPhoneInputDlg;
class CManualSaveDlg;
template <class T>
struct PresenterRow;
struct RECEIPT;
struct SaleSaveContext;

// The agent's eleven fonts, all of the agent's face, by what they are mostly handed out for;
// the value is the font's place in the main window's table (height in pixels, weight).
enum class FontRole : int {
    Fine = 0,     // 12: the login dialog's spare text
    Small = 1,    // 14: lists, hints, the status panel's small text
    Body = 2,     // 16: the member card's buttons, the setup choices
    Box = 3,      // 18: message boxes, sub-buttons, the dialogs' labels
    Title = 4,    // 22: dialog titles and captions
    Large = 5,    // 26: handed to no dialog
    Pad = 6,      // 26 bold: the number pads' digits
    Number = 7,   // 44 bold: a typed phone number
    Unit = 8,     // 48: the manual save's unit
    Point = 9,    // 58: the manual save's points
    Amount = 10,  // 58 bold: a typed amount
};

// The capture program of the install folder; only its own copy is watched, started and ended.
inline constexpr const wchar_t* kCaptureProgram = L"C:\\Mervane\\wembo.exe";

// The main window's own message: a worker changed a state, the icons catch up.
inline constexpr unsigned int kMsgApplyStates = ui::WM_APP + 0x40;
// Posted by the store login when the tablet application could not be updated: the box that
// tells the cashier shows once the login has finished.
inline constexpr unsigned int kMsgTabletAppKept = ui::WM_APP + 0x41;
// Posted by the start-up when the receipt port could not be opened (wParam the port): the box
// that tells the cashier shows once the start-up has finished, so the login dialog, the
// worker threads and the watchdog's view of a running agent never wait for its answer.
inline constexpr unsigned int kMsgReceiptPortClosed = ui::WM_APP + 0x42;

class CBrellixDlg : public ui::CDialog, public IValidityHost, public ISaleHost {
public:
    static constexpr UINT IDD = 102;
    static constexpr int kFloatingWidth = 124;
    static constexpr int kFloatingHeight = 96;
    static constexpr int kFontCount = 11;
    static constexpr int kResendSeconds = 60;
    static constexpr std::uint32_t kPingIntervalMs = 3000;

    // What tests change; the agent itself uses the defaults.
    struct Options {
        const os::Clock* clock = nullptr;  // timeGetTime of the worker threads; null: the system's
        bool startThreads = true;          // false: the tests drive Thread1Step and Thread2Step
        bool probeServer = false;          // the test probe's server runs: somebody can answer boxes
    };

    CBrellixDlg();
    explicit CBrellixDlg(Options options);
    ~CBrellixDlg() override;

    // ---- life cycle (BrellixDlg.cpp) ----
    BOOL OnInitDialog() override;
    BOOL DestroyWindow() override;
    BOOL InitFont();
    // One of the fonts that InitFont made; null before it.
    ui::CFont* Font(FontRole role) const { return m_pFont[static_cast<int>(role)].get(); }
    void Release();
    void OnOK() override {}
    void OnCancel() override {}

    // ---- floating window (BrellixDlgFloating.cpp) ----
    int InitFloating();
    int InitSubButtons();
    void DrawFloating(ui::CDC* pDC);
    void CorrectionFloating();
    void MoveSubButtons();
    void ResetFloating();
    void SetClicked(int n);
    void SetIsLogin();
    void SavePosition();
    // The print test's choice of POS type and print port, saved with RV_SAVE.
    void SetPosInfo(const ui::CString& type, const ui::CString& port);

    // ---- worker threads (BrellixDlgThreads.cpp) ----
    int StartThread1();
    int StartThread2();
    // One turn of each worker's loop at tick now. The threads call them; tests that run
    // without the threads call them with ticks of their own.
    void Thread1Step(std::uint32_t now);
    // Thread2Step returns what cutting a frame gave (CPacketQueue::ParseFrame's results).
    int Thread2Step(std::uint32_t now);
    int CheckTablet(std::uint32_t now);

    // ---- states (BrellixDlgStates.cpp) ----
    int RefreshPointInfo();
    void SetStateServer(int n);
    void SetStateTablet(int n);
    void SetStateMember(int n);
    // The store's offline flag and its mirror that the worker threads read. UI thread.
    void SetOffLine(int offline);

    // IValidityHost
    bool IsOffLine() const override;
    void SwitchOffLineMode(int nRet, const std::wstring& message) override;
    void PostToMainWindow(unsigned int message, std::uintptr_t wParam, std::intptr_t lParam) override;

    // ---- presenters (BrellixDlgPresenters.cpp) ----
    int ShowIngDialog(const ui::CString& text);
    int ShowReconnectDialog();
    int ShowLoginDialog();
    // Replaces the status panel with one in layout mode showing texts; 1, or 0 when it could
    // not be made (the agent then ends).
    int ShowMessageDialog(PanelMode mode, const PanelTexts& texts = {});
    void CloseAllDialog();
    int IsDialogVisible() const;
    void ClearThreadTimer();
    // The agent's message box: modal, confirm only or cancel and confirm, with font 3 and
    // centred lines. IDOK or IDCANCEL. In an unattended run (no display and no test probe)
    // the box is written to the log and answered with IDOK at once, so the agent never waits
    // for a click that cannot come.
    int MessageBox(const ui::CString& title, const ui::CString& text, int twoButtons);

    // ---- message handlers (BrellixDlgRouting.cpp, BrellixDlgEvents.cpp) ----
    LRESULT OnDialogLink(WPARAM id, LPARAM result);
    LRESULT OnCommandEx(WPARAM command, LPARAM argument);
    LRESULT OnSocket(WPARAM socket, LPARAM event);
    LRESULT OnButtonUp(WPARAM id, LPARAM lParam);
    LRESULT OnTabletMessage(WPARAM event, LPARAM number);
    LRESULT OnListenMessage(WPARAM notice, LPARAM lParam);

    // ---- the dialogs of a sale: member, phone input, save or use, manual save, and the receipt
    //      handling (BrellixDlgSale.cpp, BrellixDlgReceipt.cpp) ----
    // Refills the one member dialog for the current member (CmdMemberInfo first) and shows it.
    // 1 shown; 0 without the dialog or when the look-up failed (its box was shown).
    int ShowMemberInfoDialog(int nStampFlag);
    int ShowSavUseSelectDialog();
    int ShowPhoneInputDialog(int nOffline);
    // nPaymentMode 1: opened for a receipt whose payment waits in the receipt list.
    int ShowManualSaveDialog(int nPaymentMode, int nStampFlag, int nOffline);
    // The save after a receipt for an identified member, as an event of its own with the
    // steps of its outcome. The caller holds the receipt list's lock. Always 0.
    int RunAutoSave();
    // Ends the transaction: 1 reset; 0 when the manual-save dialog was opened instead (a use
    // was confirmed and nothing saved yet).
    int OnReset();
    // "<login id>-<seconds since 1970>"; never the same seconds twice in one run (a later
    // second is taken instead), empty without an API client.
    std::string GenerateVisitKey();
    // The member as the status panel names it: "홍*동(5678)", or the phone's last group.
    ui::CString DisplayName() const;
    // The status panel in layout mode with texts, and its close. Every status panel of the
    // agent is opened through ShowPanel and closed through ClosePanel; the sale is told the
    // layout on screen with each event (SaleFacts). ShowPanel returns ShowMessageDialog's result.
    int ShowPanel(PanelMode mode, const PanelTexts& texts = {});
    void ClosePanel();
    // The sale of the moment: its stage and flags (read by tests and the floating window).
    const CSale& Sale() const { return m_sale; }
    // The store's stamp flag and the member record, for the sale's dialogs.
    int StampFlag() const { return m_StoreParam.stamp_flag; }
    CMemberParam& MemberParam() { return m_MemberParam; }
    // ISaleHost
    const CMemberParam& SaleMember() const override { return m_MemberParam; }
    void SaleNewMember(const std::string& phone) override { m_sale.NewMember(phone, VisitKeyFor(phone)); }
    int FromHistorySave() const override { return m_sale.HistorySave(); }
    ui::CFont* BoxFont() const override { return Font(FontRole::Box); }
    bool SalePaymentPending() const override { return m_sale.PaymentPending(); }
    void SaleUseConfirmed() override { m_sale.UseConfirmed(); }
    SaleSaveOutcome SaveSale(const SaleSaveRequest& request) override;

    // ---- use, history, search, cancellation and payment details (BrellixDlgHistory.cpp) ----
    // Each presenter replaces its dialog under the dialog lock; 1 shown, 0 failed (the agent
    // then ends).
    int ShowUseDialog(int nStamp);
    int ShowHistoryDialog();
    int ShowSearchDialog(int nMode);
    int ShowCancelSelectDialog();
    int ShowEveCancelDialog();
    // WM_COMMANDEX RV_MANUALSAVE: a manual save for row `row` of the history page.
    void ManualSaveForRow(LPARAM row);
    // WM_COMMANDEX RV_SMS and RV_PASSWORD: the member verifies a confirmed use on the tablet.
    void RequestUseCode(int command);

    // ---- the more menu, setup, administrator mode and print test (BrellixDlgSetup.cpp) ----
    int ShowMoreSelectDialog();
    int ShowSetupDialog();
    int ShowPrintTestDialog();
    // The administrator mode after the administrator's login: the other dialogs closed, the
    // settings window filled from the INI files, the main window hidden until the agent ends.
    void EnterAdminMode();
    // The administrator's settings into server.ini, port.ini and data.ini, each write logged;
    // false when a value could not be written (the installer is told).
    bool SaveAdminSettings();
    // The print test's choice into port.ini (both logs), the receipt intake told, the capture
    // program restarted.
    void SavePrintSettings();
    // Opens an absolute http(s) address in the browser (the configured browser programs, then
    // the desktop's opener), the address as one argument; false when none started or the
    // address is not one to open.
    bool OpenPage(const ui::CString& address);
    bool IsAdminMode() const { return m_bAdminMode.load() != 0; }
    // The more menu's mode button follows the offline flag, when the menu exists.
    void UpdateModeButton();
    // A failed save of the administrator's settings shown over its dialog (unattended: logged
    // and answered at once); the exit that came with the save is dropped.
    void AdminBox(const ui::CString& text);

    // ---- read by tests through the probe's eyes and in process ----
    bool IsLoggedIn() const { return m_bIsLogin.load(); }
    bool InitDone() const { return m_bInitDone != 0; }
    int StateServer() const { return m_nStateServer.load(); }
    int StateTablet() const { return m_nStateTablet.load(); }
    int ReconnectTries() const { return m_nReconnectTry; }
    bool Unattended() const { return m_bUnattended; }
    // After the shutdown: a worker did not end within its wait and still runs. It uses this
    // window's members (its locks, wake-ups and records) and the objects the window kept for
    // it, so the owner must never free the window then.
    bool WorkerLeft() const { return m_bThreadLeft; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(ui::CDC*) override { return 1; }
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnMouseMove(UINT flags, POINT point) override;
    void OnLButtonUp(UINT flags, POINT point) override;
    void OnMove(int x, int y) override;
    void OnKillFocus(ui::CWnd* pNewWnd) override;
    void OnSize(UINT nType, int cx, int cy) override;

private:
    friend class CBrellixDlgTest;

    // The presenters' shared steps (Presenter.h): the dialog of the row replaced under the
    // dialog lock, created, filled and placed; 1, or 0 after a failed Create (its line is
    // logged and the agent ends).
    template <class T>
    int Present(const PresenterRow<T>& row);

    // Start-up steps.
    bool ReadSettings();
    void ReadRegistrySettings();
    bool Fail(const char* utf8Line);
    void StoreLogin();

    // Workers.
    void Thread1();
    void Thread2();
    void ResendOffline();
    void RebuildTabletLink();
    // Clears both run flags and wakes both workers.
    void StopThreads();
    void WakeThread2();
    std::uint32_t Tick() const;
    // A click on the floating window with a member identified: the step of the click table.
    void OpenMemberStep();
    // One row of the routing of dialog results (OnDialogLink): the step that follows the
    // result of a dialog.
    struct DialogRoute {
        int dialog;     // its IDD id
        LPARAM result;  // an RV code
        void (*step)(CBrellixDlg&, LPARAM result);
    };
    // The rows, each pair once; a pair not listed does nothing.
    static std::span<const DialogRoute> DialogRoutes();
    // The main window's own mark behind a failed save of the administrator's settings.
    static constexpr LPARAM kAdminSaveHandled = -RV_SAVE;
    // The dialogs of a transaction, in the order CloseAllDialog ends them: save-or-use, phone
    // input, manual save, member information (only hidden), use, history, search, cancel
    // choice, previous history, more menu, setup, print test. Not the login dialog, the
    // panels, the administrator dialog or the sub-buttons. Self is CBrellixDlg, const or not.
    template <class Self>
    static auto TransactionDialogs(Self& self) {
        return std::tie(self.m_pSavUseSelectDlg, self.m_pPhoneInputDlg, self.m_pManualSaveDlg, self.m_pMemberInfoDlg,
                        self.m_pUseDlg, self.m_pHistoryDlg, self.m_pSearchDlg, self.m_pCancelSelectDlg,
                        self.m_pEveCancelDlg, self.m_pMoreSelectDlg, self.m_pSetupDlg, self.m_pPrintTestDlg);
    }
    // Ends the transaction's dialogs: each destroyed, the member card hidden for the next one.
    void CloseTransactionDialogs();
    // Shows the three states on the icons; from a worker thread it asks the UI thread to.
    void ApplyStates();
    void SetPressed(int pressed);
    void RepaintIcons();

    Options m_options;
    std::thread::id m_uiThread;
    std::atomic<int> m_bOffline{0};  // mirrors m_StoreParam.offline_flag for the workers

    // ---- the members, in the order of the design ----
    std::atomic<int> m_bAdminMode{0};
    int m_bAutoSave = 0;
    std::atomic<int> m_bPing{0};
    DialogPtr<CAdminModeDlg> m_pAdminModeDlg;
    DialogPtr<CIngDlg> m_pIngDlg;
    DialogPtr<CReconnectDlg> m_pReconnectDlg;
    std::unique_ptr<CStringQueue> m_pOffLineQueue;
    int m_nResendTick = 0;

    CStoreParam m_StoreParam;
    CMemberParam m_MemberParam;
    CHistoryParam m_HistoryParam;

    RECT m_rcFloating{-1, -1, -1, -1};
    std::unique_ptr<CBmp> m_pBmp[3];
    std::unique_ptr<CState> m_pState[3];
    POINT m_ptDown{-1, -1};
    POINT m_ptMove{-1, -1};
    int m_bDown = 0;
    int m_bMoved = 0;
    int m_bClicked = 0;
    std::atomic<int> m_bIsLogin{0};
    int m_bInitDone = 0;

    ui::CString m_strServerIP;
    int m_nServerPort = 0;
    int m_bHttps = 0;
    ui::CString m_strCallCenter;
    ui::CString m_strPartners;
    ui::CString m_strRemote;
    ui::CString m_strPosType;
    ui::CString m_strPrintPort;
    int m_nPopupViewMode = 0;
    std::atomic<int> m_nPhoneInputTime{10};
    std::atomic<int> m_nPaymentAfterTime{10};

    // The timer lock guards the countdowns, m_dwTickStart, m_nResendTick and the missed-ping
    // count during a rebuild; the dialog lock the creation and destruction of child dialogs.
    std::recursive_mutex m_csTimer;
    std::recursive_mutex m_csDialog;

    // m_pThread1 and m_pThread2 are declared last, below.
    std::atomic<int> m_bThread1{0};
    std::atomic<int> m_bThread2{0};
    // The workers sleep on this until their next turn is due or they are woken (a stop, or
    // tablet bytes to cut into frames), instead of polling.
    std::mutex m_wakeLock;
    std::condition_variable m_wake;   // Thread1
    std::condition_variable m_wake2;  // Thread2
    bool m_bWake2 = false;            // guarded by m_wakeLock: Thread2 has something new to look at
    // The four countdowns and the second count (m_dwTickStart) that Thread1 drives them by.
    Countdowns m_countdowns;

    std::atomic<int> m_nStateServer{0};
    std::atomic<int> m_nStateTablet{0};

    std::atomic<int> m_bPingAnswered{0};
    int m_nPingMissed = 0;    // Thread2 (and the timer lock during a rebuild)
    int m_nReconnectTry = 0;  // Thread2: rebuilds in the agent's life, never reset
    std::uint32_t m_dwLastPing = 0;

    // Child dialogs. The presenters create and replace them; Release destroys what is left.
    DialogPtr<CLoginDlg> m_pLoginDlg;
    DialogPtr<CPointButtonDlg> m_pPointButtonDlg;
    DialogPtr<CCancelButtonDlg> m_pCancelButtonDlg;
    DialogPtr<CMoreButtonDlg> m_pMoreButtonDlg;
    DialogPtr<CInitButtonDlg> m_pInitButtonDlg;
    DialogPtr<CMessageDlg> m_pMessageDlg;
    // The dialogs of a sale. The member dialog lives from the first login to the end.
    DialogPtr<CMemberInfoDlg> m_pMemberInfoDlg;
    DialogPtr<CSavUseSelectDlg> m_pSavUseSelectDlg;
    DialogPtr<CPhoneInputDlg> m_pPhoneInputDlg;
    DialogPtr<CManualSaveDlg> m_pManualSaveDlg;
    // The transaction: its stage, the flags its handlers decide by, the status panel on
    // screen. UI thread (its member state is read by the workers).
    CSale m_sale{m_MemberParam};
    // The visit keys handed out.
    VisitKeys m_visitKeys;
    // The sale whose save try went unanswered (the server may have booked it), kept in the
    // install folder across a restart: it alone decides whether a save is that sale's and what
    // it carries (SaveSale asks it). The receipt notice tells it each receipt (the same one
    // printed again keeps the sale, another ends it); the end of the transaction (saved,
    // reset) ends it.
    UnansweredSale m_unanswered;
    // The visit key of a new member identification for phone: the unanswered sale's, when it
    // is that member's and its receipt waits, else a new key.
    std::string VisitKeyFor(const std::string& phone);
    // The records the save of the sale (SaveSale) works on.
    SaleSaveContext SaveContext();
    // One event of the sale: the sale's decision and its steps, the receipt list's lock taken
    // over the steps the sale marks for it. False when a look-up failed (its box was shown)
    // and the steps ended there.
    bool SaleEvent(const std::function<SaleEffects()>& decide);
    // The receipt list's lock; none without a list.
    static std::unique_lock<std::recursive_mutex> LockReceipts();
    // The steps of a sale's event, in order, each run of the steps marked for the receipt
    // list's lock under it (BrellixDlgReceipt.cpp); false when a look-up failed (its box was
    // shown) and the handler ends there.
    bool ApplySale(const SaleEffects& effects);
    // The save step: the automatic save of the pending receipt, and the steps of its outcome
    // (the saved result, or the manual save that opens instead).
    SaleEffects SaveAfterReceipt();
    // The store, settings and member facts the sale decides by.
    SaleFacts Facts() const;
    // The status panel's texts for a layout the sale opens, from the member record.
    PanelTexts PanelTextsFor(PanelMode mode) const;
    // The icon view's look-up of the member; false when it failed (its box was shown).
    bool IconLookUp();
    void OnTabletInput();
    void OnTabletQuery();
    void OnTabletConfirm();
    void OnTabletCancel();
    // The cashier's phone number (202 RV_SUCCESS) and the manual save's success (205).
    void PhoneTyped();
    void ManualSaveDone();
    // The member card of the rest of the run, made hidden at the store login. 0 on failure.
    int CreateMemberInfoDialog();
    void SendMemberSummary();
    // Takes the current payment's first `taken` receipts out of the list.
    void ClearTakenReceipts(std::size_t taken);
    // The status panel's layout while one is on screen.
    std::optional<PanelMode> PanelOnScreen() const;
    void ShowApiFailure(const std::wstring& title, const std::wstring& message);

    // Use, history, search, cancellation.
    DialogPtr<CUseDlg> m_pUseDlg;
    DialogPtr<CHistoryDlg> m_pHistoryDlg;
    DialogPtr<CSearchDlg> m_pSearchDlg;
    DialogPtr<CCancelSelectDlg> m_pCancelSelectDlg;
    DialogPtr<CEveCancelDlg> m_pEveCancelDlg;

    // More menu, setup, administrator mode, print test.
    DialogPtr<CMoreSelectDlg> m_pMoreSelectDlg;
    DialogPtr<CSetupDlg> m_pSetupDlg;
    DialogPtr<CPrintTestDlg> m_pPrintTestDlg;
    // A save of the administrator's settings failed: the exit that "확인" posted right after it
    // is dropped, so the dialog stays for the installer, who saw what failed.
    bool m_bAdminSaveFailed = false;

    POINT m_ptMessage{0, 0};
    std::unique_ptr<ui::CFont> m_pFont[kFontCount];

    // Set at start-up: no display and no test probe, so nobody can answer a box.
    bool m_bUnattended = false;
    // Threads that did not end within their wait: what they use is never freed.
    bool m_bThreadLeft = false;

    // The workers use the members above (locks, wake-ups, countdowns, records). Declared last,
    // they are destroyed first: a worker still running is joined while all of it is alive.
    std::unique_ptr<os::Thread> m_pThread1;
    std::unique_ptr<os::Thread> m_pThread2;
};

// The main window as the process sees it; null outside its life.
extern CBrellixDlg* g_pMainDlg;
