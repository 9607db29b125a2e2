// The receipt's road through the main window: a receipt announced by the intake, the save of
// points for the identified member (online through the API, offline into the store file), the
// end of a transaction, and the steps every event of a sale is made of. The sale itself (its
// stage, its flags and what each event does next) is CSale (Sale.h); the main window asks it
// and takes the steps it returns (ApplySale), doing the work of each: dialogs, panel, tablet,
// countdowns, look-ups and saves.
//
// Every step runs on the UI thread. The receipt list's lock is held over the steps the sale
// marks for it (CSale's ReceiptLockSteps), where the agent's handlers hold it, and no others:
// the steps that read or change the list or its current payment run under it; the intake's
// threads take it to append, so a receipt printed during another step (a look-up's failure
// box) is taken at once and its notice served in that box's loop.

#include "agent/main/BrellixDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/api/ValidityCheck.h"
#include "agent/controller/TCPIPClient.h"
#include "agent/controller/TCPIPServer.h"
#include "agent/core/Messages.h"
#include "agent/core/StringQueue.h"
#include "agent/core/records/ReceiptList.h"
#include "agent/dialogs/SubButtonDlg.h"
#include "agent/main/SaleSave.h"
#include "agent/ui/MessageDlg.h"

#include "platform/text/Text.h"
#include "shared/log/Log.h"

#include <ctime>
#include <functional>
#include <mutex>

namespace {

// Deletes up to and including the first '-' (nothing without one), as the phone's groups are
// cut for the display name.
void CutThroughDash(std::wstring& text) {
    const std::size_t dash = text.find(L'-');
    if (dash != std::wstring::npos) text.erase(0, dash + 1);
}

}  // namespace

ui::CString CBrellixDlg::DisplayName() const {
    std::wstring name = text::Cp949ToWide(m_MemberParam.user_name);
    const std::wstring phone = text::Cp949ToWide(m_MemberParam.phone);
    if (!name.empty()) {
        // The second character masked: inserted at 1, the old one (now at 2) deleted.
        name.insert(1, L"*");
        if (name.size() > 2) name.erase(2, 1);
        if (!phone.empty()) name += L"(" + phone.substr(phone.size() >= 4 ? phone.size() - 4 : 0) + L")";
        return name;
    }
    std::wstring shown = phone;
    CutThroughDash(shown);
    CutThroughDash(shown);
    return shown;
}

std::string CBrellixDlg::GenerateVisitKey() {
    LogWrite("CBrellixDlg::GenerateVisitKey()");
    if (g_pHTTPClient == nullptr) {
        LogWriteUtf8("[Error] 서버 객체가 NULL입니다");
        return {};
    }
    const std::string id = g_pHTTPClient->GetLoginID();
    const std::string key = m_visitKeys.Next(id, static_cast<long long>(std::time(nullptr)));
    LogWrite("UserID: %s, Date: %s, VisitKey: %s", id.c_str(), key.c_str() + id.size() + 1, key.c_str());
    return key;
}

std::string CBrellixDlg::VisitKeyFor(const std::string& phone) {
    const std::string& kept = m_unanswered.VisitKeyFor(phone);
    if (!kept.empty() && m_sale.PaymentPending()) {
        // The customer tries the same sale again: the server may hold its first save.
        LogWriteUtf8("[알림] 결과를 확인하지 못한 적립의 재시도: VisitKey[%s] 유지", kept.c_str());
        return kept;
    }
    return GenerateVisitKey();
}

SaleSaveContext CBrellixDlg::SaveContext() {
    return {m_sale, m_MemberParam, m_StoreParam, m_unanswered, m_pOffLineQueue.get(), g_pReceiptList};
}

SaleSaveOutcome CBrellixDlg::SaveSale(const SaleSaveRequest& request) { return ::SaveSale(SaveContext(), request); }

void CBrellixDlg::ShowApiFailure(const std::wstring& title, const std::wstring& message) {
    MessageBox(title, message, 0);
}

int CBrellixDlg::ShowPanel(PanelMode mode, const PanelTexts& texts) {
    // The presenter replaces the panel: when the new one could not be made, none is left.
    return ShowMessageDialog(mode, texts);
}

void CBrellixDlg::ClosePanel() {
    std::lock_guard dialogs(m_csDialog);
    SAFE_DELETE_DIALOG(m_pMessageDlg);
}

std::optional<PanelMode> CBrellixDlg::PanelOnScreen() const {
    if (m_pMessageDlg == nullptr || !ui::IsWindow(m_pMessageDlg->m_hWnd)) return std::nullopt;
    return m_pMessageDlg->m_nMode;
}

PanelTexts CBrellixDlg::PanelTextsFor(PanelMode mode) const {
    const CMemberParam& member = m_MemberParam;
    switch (mode) {
    case PanelMode::SmsCode:
    case PanelMode::UsePassword:
    case PanelMode::AuthCancelled: return PanelTexts().Name(DisplayName());
    case PanelMode::Saved: return PanelTexts().Name(DisplayName()).Earned(member.occur_point);
    case PanelMode::UseVerified:
        return PanelTexts()
            .Name(DisplayName())
            .Coupon(text::Cp949ToWide(member.coupon_text))
            .Earned(member.occur_point)
            .Used(member.use_point);
    case PanelMode::Use:
    case PanelMode::UseAndSaved:
        return PanelTexts()
            .Name(DisplayName())
            .Coupon(member.use_coupon_text)
            .Earned(member.occur_point)
            .Used(member.use_point);
    default: return {};
    }
}

SaleFacts CBrellixDlg::Facts() const {
    SaleFacts facts;
    facts.offline = m_StoreParam.offline_flag != 0;
    facts.cardView = m_nPopupViewMode == 0;
    facts.stamp = m_StoreParam.stamp_flag != 0;
    facts.autoSave = m_bAutoSave != 0;
    facts.panel = PanelOnScreen();
    facts.unanswered = m_unanswered.Open();
    return facts;
}

bool CBrellixDlg::IconLookUp() {
    if (g_pHTTPClient == nullptr) return true;
    const int result = g_pHTTPClient->CmdMemberInfo(m_MemberParam.phone.c_str());
    std::wstring message, title;
    if (ValidityCheck(message, result, title)) return true;
    ShowApiFailure(title, message);
    return false;
}

void CBrellixDlg::SendMemberSummary() {
    if (g_pTCPIPClient != nullptr) g_pTCPIPClient->SendMemberInfo(m_StoreParam.offline_flag);
}

std::unique_lock<std::recursive_mutex> CBrellixDlg::LockReceipts() {
    if (g_pReceiptList == nullptr) return {};
    return std::unique_lock(g_pReceiptList->Lock());
}

bool CBrellixDlg::SaleEvent(const std::function<SaleEffects()>& decide) { return ApplySale(decide()); }

void CBrellixDlg::ClearTakenReceipts(std::size_t taken) {
    // Caller holds the receipt list's lock. A receipt that came after the current payment was
    // taken stays: its own notice is still on the way and starts the next transaction.
    if (g_pReceiptList == nullptr) return;
    CReceiptList& list = *g_pReceiptList;
    taken = std::min(taken, list.receipts.size());
    std::vector<RECEIPT> later(list.receipts.begin() + static_cast<std::ptrdiff_t>(taken), list.receipts.end());
    list.Clear();
    for (const RECEIPT& receipt : later) list.PushBack(receipt);
    m_unanswered.End();
}

bool CBrellixDlg::ApplySale(const SaleEffects& effects) {
    using Kind = SaleStep::Kind;
    // The save's step brings the steps of its outcome: they are taken next, in the same run.
    std::vector<SaleStep> steps = effects.steps;
    // Held over each run of steps the sale marks, released at the first step it does not.
    std::unique_lock<std::recursive_mutex> receipts;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const SaleStep step = steps[i];
        if (step.receipts && !receipts.owns_lock()) receipts = LockReceipts();
        if (!step.receipts && receipts.owns_lock()) receipts.unlock();
        switch (step.kind) {
        case Kind::CloseAll: CloseAllDialog(); break;
        case Kind::StopCountdowns:
            LogWriteUtf8("ClearThreadTimer [전]");
            ClearThreadTimer();
            LogWriteUtf8("ClearThreadTimer [후]");
            break;
        case Kind::Countdown: {
            std::lock_guard timer(m_csTimer);
            m_countdowns.Start(step.countdown, Tick());
            break;
        }
        case Kind::Panel: ShowPanel(step.panel, PanelTextsFor(step.panel)); break;
        case Kind::ClosePanel: ClosePanel(); break;
        case Kind::Screen:
            if (g_pTCPIPClient != nullptr) g_pTCPIPClient->SendDisplay(step.screen);
            break;
        case Kind::ResetFloating: ResetFloating(); break;
        case Kind::MemberState: SetStateMember(step.value); break;
        case Kind::NewMember: {
            std::string phone = g_pTCPIPClient != nullptr ? g_pTCPIPClient->GetPhone() : std::string();
            // The same number again for a receipt whose save went unanswered keeps that sale's key.
            std::string visitKey = VisitKeyFor(phone);
            m_sale.NewMember(std::move(phone), std::move(visitKey));
            break;
        }
        case Kind::ManualSave:
            ShowManualSaveDialog(step.value, m_StoreParam.stamp_flag, m_StoreParam.offline_flag);
            break;
        case Kind::MemberCard:
            ShowMemberInfoDialog(m_StoreParam.stamp_flag);
            if (m_pInitButtonDlg != nullptr && ui::IsWindow(m_pInitButtonDlg->m_hWnd))
                m_pInitButtonDlg->ShowWindow(ui::SW_SHOW);
            MoveSubButtons();
            break;
        case Kind::IconLookUp:
            if (!IconLookUp()) return false;
            break;
        case Kind::MemberSummary: SendMemberSummary(); break;
        case Kind::QuerySummary:
            switch (SummaryAfterQuery(PanelOnScreen())) {
            case QuerySummaryNote::NoPanel:
                LogWriteUtf8("[v1.176] 메시지 대화상자가 존재하지 않음");
                SendMemberSummary();
                break;
            case QuerySummaryNote::Panel:
                LogWriteUtf8("[v1.176] 메시지 대화상자가 존재함");
                SendMemberSummary();
                break;
            case QuerySummaryNote::ResultPanel:
                // A verification or a save or use result of the member shows: no new summary.
                LogWriteUtf8("[v1.176] 메시지 대화상자가 존재함");
                LogWrite("[v1.176] -");
                break;
            }
            break;
        case Kind::AutoSave: {
            SaleEffects outcome = SaveAfterReceipt();
            // Part of the save: under its lock, or without it as the save is.
            for (SaleStep& next : outcome.steps) next.receipts = step.receipts;
            steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(i) + 1, outcome.steps.begin(),
                         outcome.steps.end());
            break;
        }
        case Kind::UseSaveResult:
            if (g_pTCPIPClient != nullptr) g_pTCPIPClient->SendUseSaveResult(&m_MemberParam.use_coupon_list);
            break;
        case Kind::ClearReceipts: ClearTakenReceipts(static_cast<std::size_t>(step.value)); break;
        case Kind::ReportPayment:
            if (step.value == 0) {
                LogWriteUtf8("[알림] 회원 적립");
                break;
            }
            LogWriteUtf8("[알림] 비회원 결제");
            if (g_pHTTPClient != nullptr) {
                const int result = g_pHTTPClient->CmdPayment();
                LogWrite("CmdPayment: [%d]", result);
            }
            break;
        case Kind::ForgetLastReceipt:
            if (g_pTCPIPServer != nullptr) g_pTCPIPServer->ResetLastReceiptTime();
            break;
        case Kind::ResetRecords:
            m_sale.EmptyMember();
            m_HistoryParam.Reset();
            break;
        case Kind::ResetMember: m_sale.EmptyMember(); break;
        case Kind::History: ShowHistoryDialog(); break;
        case Kind::ClearResendQueue:
            if (g_pTCPIPClient != nullptr) g_pTCPIPClient->ClearDisconnectQueue();
            break;
        }
    }
    return true;
}

LRESULT CBrellixDlg::OnListenMessage(WPARAM notice, LPARAM) {
    LogWrite("CBrellixDlg::OnListenMessage(WPARAM, LPARAM)");
    if (static_cast<int>(notice) != RV_RECEIPT) return 0;
    if (!m_bIsLogin) {
        LogWriteUtf8("[Warning] 로그인 전 자동인식 데이터 무시");
        if (g_pReceiptList != nullptr) {
            std::lock_guard lock(g_pReceiptList->Lock());
            g_pReceiptList->Clear();
            m_sale.ReceiptsDropped();
        }
        return 0;
    }
    if (g_pReceiptList == nullptr) return 0;
    // Held from the count of the receipts to the notice's last step, as the sale marks the
    // receipt's steps too.
    const std::unique_lock<std::recursive_mutex> receipts = LockReceipts();
    CReceiptList& list = *g_pReceiptList;
    LogWriteUtf8("영수증 데이터: %d", static_cast<int>(list.receipts.size()));
    // A notice whose receipt an earlier reset or save has already dealt with finds nothing:
    // no payment is announced without one.
    if (list.receipts.empty()) return 0;
    const RECEIPT& newest = list.receipts.back();
    // Another receipt is another sale: an earlier try's save is not sent again for it. The same
    // receipt printed again (the same amounts and menu) is the sale whose try went unanswered,
    // which it keeps, also as the first receipt after a restart.
    m_unanswered.TakeReceipt({newest.payment_amount, newest.total_amount, newest.menu});
    list.payment_amount = newest.payment_amount;
    list.total_amount = newest.total_amount;
    list.payment_string = newest.menu;
    LogWriteUtf8("업데이트: (결제)%d, (총액)%d, (문자열)%s", list.payment_amount, list.total_amount,
                 list.payment_string.c_str());
    // The panel's messages are served after this handler, so nothing the tablet answers can
    // reach a panel not yet made.
    ApplySale(m_sale.Receipt(list.receipts.size()));
    return 0;
}

int CBrellixDlg::RunAutoSave() {
    SaleEvent([] { return SaleEffects{{sale_steps::Do(SaleStep::Kind::AutoSave)}}; });
    return 0;
}

SaleEffects CBrellixDlg::SaveAfterReceipt() {
    LogWrite("CBrellixDlg::RunAutoSave()");
    if (g_pReceiptList == nullptr) return {};

    SaleEffects manual;
    const AutoSavePlan plan = m_sale.AutoSave(Facts(), !m_MemberParam.visit_key.empty(), &manual);
    switch (plan) {
    case AutoSavePlan::Nothing: return {};
    case AutoSavePlan::Manual: return manual;
    case AutoSavePlan::AlreadySaved:
        LogWriteUtf8("[Warring] 이미 결제 프로세스가 완료된 내역이거나, 중복된 visit key 사용 시도일 가능성[2]");
        return {};
    case AutoSavePlan::StoreOffline:
    case AutoSavePlan::SendOnline: {
        if (g_pHTTPClient == nullptr) return {};
        const SaleSaveOutcome outcome = SaveSale(SaleSaveRequest{});
        if (!outcome.Done()) {
            ShowApiFailure(outcome.title, outcome.message);
            return {};
        }
        // How it was saved, not how it was planned.
        return m_sale.Saved(outcome.kind == SaleSaveOutcome::Kind::Sent);
    }
    }
    return {};
}

int CBrellixDlg::OnReset() {
    LogWrite("CBrellixDlg::OnReset");
    int result = 1;
    SaleEvent([&] {
        SaleEffects effects = m_sale.Reset(Facts());
        result = effects.result;
        return effects;
    });
    return result;
}
