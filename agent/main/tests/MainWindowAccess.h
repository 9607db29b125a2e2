#pragma once

// What tests reach inside the main window (its friend): the child dialogs and presenters as
// the routing reaches them, the records, the sale, the countdowns and the flags that only the
// main window's own steps set. One class for every test binary that drives the window in
// process, so that a member that moves is followed in one place.
//
// UI thread only, as the members it reaches; the countdowns are taken under the timer lock.

#include "agent/core/StringQueue.h"
#include "agent/dialogs/SubButtonDlg.h"
#include "agent/main/BrellixDlg.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CBrellixDlgTest {
public:
    // ---- the child dialogs ----
    static CLoginDlg* Login(CBrellixDlg& d) { return d.m_pLoginDlg.get(); }
    static CSubButtonDlg* PointButton(CBrellixDlg& d) { return d.m_pPointButtonDlg.get(); }
    static CSubButtonDlg* CancelButton(CBrellixDlg& d) { return d.m_pCancelButtonDlg.get(); }
    static CSubButtonDlg* MoreButton(CBrellixDlg& d) { return d.m_pMoreButtonDlg.get(); }
    static CSubButtonDlg* InitButton(CBrellixDlg& d) { return d.m_pInitButtonDlg.get(); }
    // The sub-buttons in their order: point, cancel, more, reset.
    static CSubButtonDlg* Sub(CBrellixDlg& d, int i) {
        CSubButtonDlg* subs[] = {PointButton(d), CancelButton(d), MoreButton(d), InitButton(d)};
        return subs[i];
    }
    static CMessageDlg* Panel(CBrellixDlg& d) { return d.m_pMessageDlg.get(); }
    static bool HasStatusPanel(CBrellixDlg& d) { return d.m_pMessageDlg != nullptr; }
    static CIngDlg* Wait(CBrellixDlg& d) { return d.m_pIngDlg.get(); }
    static CReconnectDlg* Reconnect(CBrellixDlg& d) { return d.m_pReconnectDlg.get(); }
    static CMemberInfoDlg* MemberCard(CBrellixDlg& d) { return d.m_pMemberInfoDlg.get(); }
    static CSavUseSelectDlg* SavUse(CBrellixDlg& d) { return d.m_pSavUseSelectDlg.get(); }
    static CPhoneInputDlg* Phone(CBrellixDlg& d) { return d.m_pPhoneInputDlg.get(); }
    static CManualSaveDlg* ManualSave(CBrellixDlg& d) { return d.m_pManualSaveDlg.get(); }
    static CUseDlg* Use(CBrellixDlg& d) { return d.m_pUseDlg.get(); }
    static CHistoryDlg* History(CBrellixDlg& d) { return d.m_pHistoryDlg.get(); }
    static CSearchDlg* Search(CBrellixDlg& d) { return d.m_pSearchDlg.get(); }
    static CCancelSelectDlg* CancelSelect(CBrellixDlg& d) { return d.m_pCancelSelectDlg.get(); }
    static CEveCancelDlg* EveCancel(CBrellixDlg& d) { return d.m_pEveCancelDlg.get(); }
    static CMoreSelectDlg* More(CBrellixDlg& d) { return d.m_pMoreSelectDlg.get(); }
    static CSetupDlg* Setup(CBrellixDlg& d) { return d.m_pSetupDlg.get(); }
    static CPrintTestDlg* PrintTest(CBrellixDlg& d) { return d.m_pPrintTestDlg.get(); }
    static CAdminModeDlg* Admin(CBrellixDlg& d) { return d.m_pAdminModeDlg.get(); }
    static ui::CFont* Font(CBrellixDlg& d, int i) { return d.m_pFont[i].get(); }

    // ---- the presenters, as the routing calls them ----
    // The three lamps: the server's and the tablet's as given, the member's by a member
    // identified in the sale or none (SetMemberIdentified).
    static void SetStates(CBrellixDlg& d, int server, int tablet, int member) {
        d.SetStateServer(server);
        d.SetStateTablet(tablet);
        SetMemberIdentified(d, member != 0);
    }
    static int ShowMessage(CBrellixDlg& d, int mode, const std::wstring& name, const std::wstring& coupon, int a,
                           int b) {
        return d.ShowMessageDialog(static_cast<PanelMode>(mode),
                                   PanelTexts().Name(name).Coupon(coupon).Earned(a).Used(b));
    }
    static int ShowIng(CBrellixDlg& d, const std::wstring& text) { return d.ShowIngDialog(text); }
    static int ShowReconnect(CBrellixDlg& d) { return d.ShowReconnectDialog(); }
    static int ShowMember(CBrellixDlg& d) { return d.ShowMemberInfoDialog(0); }
    static int ShowSavUse(CBrellixDlg& d) { return d.ShowSavUseSelectDialog(); }
    static int ShowPhone(CBrellixDlg& d, int offline) { return d.ShowPhoneInputDialog(offline); }
    static int ShowManualSave(CBrellixDlg& d, int payment, int offline, int stamp = 0) {
        return d.ShowManualSaveDialog(payment, stamp, offline);
    }
    static int ShowUse(CBrellixDlg& d, int stamp = 0) { return d.ShowUseDialog(stamp); }
    static int ShowHistory(CBrellixDlg& d) { return d.ShowHistoryDialog(); }
    static int ShowSearch(CBrellixDlg& d, int mode) { return d.ShowSearchDialog(mode); }
    static int ShowCancelSelect(CBrellixDlg& d) { return d.ShowCancelSelectDialog(); }
    static int ShowMore(CBrellixDlg& d) { return d.ShowMoreSelectDialog(); }
    static int ShowSetup(CBrellixDlg& d) { return d.ShowSetupDialog(); }
    static int ShowPrintTest(CBrellixDlg& d) { return d.ShowPrintTestDialog(); }
    static void EnterAdmin(CBrellixDlg& d) { d.EnterAdminMode(); }
    static void CloseAll(CBrellixDlg& d) { d.CloseAllDialog(); }
    static int MakeMemberCard(CBrellixDlg& d) { return d.CreateMemberInfoDialog(); }

    // ---- records and settings ----
    static CMemberParam& MemberParam(CBrellixDlg& d) { return d.m_MemberParam; }
    static CStoreParam& StoreParam(CBrellixDlg& d) { return d.m_StoreParam; }
    static void SetStamp(CBrellixDlg& d, int stamp) { d.m_StoreParam.stamp_flag = stamp; }
    static int PhoneInputTime(CBrellixDlg& d) { return d.m_nPhoneInputTime; }
    static int PaymentAfterTime(CBrellixDlg& d) { return d.m_nPaymentAfterTime; }
    static int& PopupViewMode(CBrellixDlg& d) { return d.m_nPopupViewMode; }
    static int& AutoSave(CBrellixDlg& d) { return d.m_bAutoSave; }
    static bool& Unattended(CBrellixDlg& d) { return d.m_bUnattended; }
    static std::atomic<int>& IsLogin(CBrellixDlg& d) { return d.m_bIsLogin; }
    static void LogIn(CBrellixDlg& d) { d.m_bIsLogin = 1; }

    // ---- the floating window ----
    static int Down(const CBrellixDlg& d) { return d.m_bDown; }
    static POINT StatusPanel(const CBrellixDlg& d) { return d.m_ptMessage; }

    // ---- the offline store ----
    static std::unique_ptr<CStringQueue>& OfflineQueue(CBrellixDlg& d) { return d.m_pOffLineQueue; }
    static int OfflineCount(CBrellixDlg& d) { return d.m_pOffLineQueue->GetCount(); }
    static int StoreOffline(CBrellixDlg& d, const std::string& body) { return d.m_pOffLineQueue->PushBack(body, true); }

    // ---- the countdowns (under the timer lock) ----
    static void StartPayment(CBrellixDlg& d) {
        std::lock_guard lock(d.m_csTimer);
        d.m_countdowns.Start(CountdownKind::Payment, d.m_countdowns.TickStart());
    }
    static void StartPhoneInput(CBrellixDlg& d) {
        std::lock_guard lock(d.m_csTimer);
        d.m_countdowns.Start(CountdownKind::PhoneInput, d.m_countdowns.TickStart());
    }
    static bool PaymentCountdown(const CBrellixDlg& d) { return d.m_countdowns.Running(CountdownKind::Payment); }
    static void SetTickStart(CBrellixDlg& d, std::uint32_t tick) { d.m_countdowns.SetTickStart(tick); }
    static void SetResendTick(CBrellixDlg& d, int seconds) {
        std::lock_guard lock(d.m_csTimer);
        d.m_nResendTick = seconds;
    }

    // ---- the sale ----
    static CSale& Sale(CBrellixDlg& d) { return d.m_sale; }
    // The sale's current payment as a receipt's notice takes it (its steps are not taken), or none.
    static void SetPaymentPending(CBrellixDlg& d, int pending) {
        if (pending)
            (void)d.m_sale.Receipt(1);
        else
            d.m_sale.ReceiptsDropped();
    }
    // The customer started typing on the tablet (the sale's flag; its steps are not taken).
    static void SetTabletInput(CBrellixDlg& d) { (void)d.m_sale.TabletInput(d.Facts()); }
    // A member identified by the cashier's number, or none after a reset (the sale's stage; its
    // steps are not taken), and the member icon set.
    static void SetMemberIdentified(CBrellixDlg& d, bool identified) {
        if (identified) {
            (void)d.m_sale.CashierPhone(d.Facts());
        } else {
            const CMemberParam kept = d.m_MemberParam;
            d.m_MemberParam.Reset();
            (void)d.m_sale.Reset(d.Facts());
            d.m_MemberParam = kept;
        }
        d.SetStateMember(identified ? 1 : 0);
    }
    static UnansweredSale& Unanswered(CBrellixDlg& d) { return d.m_unanswered; }
    static void ManualSaveDone(CBrellixDlg& d) { d.ManualSaveDone(); }
    static std::string VisitKeyFor(CBrellixDlg& d, const std::string& phone) { return d.VisitKeyFor(phone); }

    // ---- the routing of dialog results ----
    static std::vector<std::pair<int, LPARAM>> Routes() {
        std::vector<std::pair<int, LPARAM>> pairs;
        for (const auto& route : CBrellixDlg::DialogRoutes()) pairs.emplace_back(route.dialog, route.result);
        return pairs;
    }
    static constexpr LPARAM kAdminSaveHandled = CBrellixDlg::kAdminSaveHandled;
};
