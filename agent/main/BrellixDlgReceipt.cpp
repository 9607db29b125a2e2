// The receipt's road through the main window: a receipt announced by the intake, the save of
// points for the identified member (online through the API, offline into the store file), the
// end of a transaction, and the small steps every handler of a sale shares (visit key,
// display name, member view, member summary).
//
// The transaction's states, as the handlers move between them:
//
//   idle --receipt, no member--> payment detected (panel 9, tablet 0xC1, payment countdown)
//   payment detected --CC_INPUT--> phone being typed (panel 1, phone-input countdown)
//   payment detected / phone being typed --CC_QUERY or the cashier's phone--> member identified
//   member identified --RV_SMS / RV_PASSWORD--> verification (panel 2 or 3) --CC_CONFIRM-->
//   member identified --receipt + automatic save / manual save--> saved (panel 4 or 7, result
//   countdown) --countdown end--> reset (tablet 0xC2) --> idle
//
// Every step runs on the UI thread. The receipt list's lock is held wherever the list or its
// current payment is read or changed; the intake's threads take it to append.

#include "agent/main/BrellixDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/api/ValidityCheck.h"
#include "agent/controller/TCPIPClient.h"
#include "agent/controller/TCPIPServer.h"
#include "agent/core/Messages.h"
#include "agent/core/StringQueue.h"
#include "agent/core/records/ReceiptList.h"
#include "agent/dialogs/SaleNotices.h"
#include "agent/dialogs/SubButtonDlg.h"
#include "agent/ui/MessageDlg.h"

#include "platform/text/Text.h"
#include "shared/log/Log.h"

#include <cinttypes>
#include <ctime>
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
    // The server takes a key it has seen as a resend of that save; two transactions of one
    // login within a second must not share one, so a second already used moves on.
    long long seconds = static_cast<long long>(std::time(nullptr));
    if (seconds <= m_llLastVisitSeconds) seconds = m_llLastVisitSeconds + 1;
    m_llLastVisitSeconds = seconds;
    const std::string id = g_pHTTPClient->GetLoginID();
    char date[32];
    std::snprintf(date, sizeof date, "%" PRId64, static_cast<std::int64_t>(seconds));
    const std::string key = id + "-" + date;
    LogWrite("UserID: %s, Date: %s, VisitKey: %s", id.c_str(), date, key.c_str());
    return key;
}

std::string CBrellixDlg::VisitKeyFor(const std::string& phone) {
    bool pending = false;
    if (g_pReceiptList != nullptr) {
        std::lock_guard lock(g_pReceiptList->Lock());
        pending = g_pReceiptList->payment_amount != -1;
    }
    if (!m_strRetryVisitKey.empty() && PhoneDigits(phone) == m_strRetryPhone && pending && g_pHTTPClient != nullptr &&
        g_pHTTPClient->IsUnsettledSave(m_strRetryVisitKey)) {
        // The customer tries the same sale again: the server may hold its first save.
        LogWriteUtf8("[알림] 결과를 확인하지 못한 적립의 재시도: VisitKey[%s] 유지", m_strRetryVisitKey.c_str());
        return m_strRetryVisitKey;
    }
    return GenerateVisitKey();
}

void CBrellixDlg::NoteFailedSave() {
    if (g_pHTTPClient != nullptr && g_pHTTPClient->IsUnsettledSave(m_MemberParam.visit_key)) {
        m_strRetryVisitKey = m_MemberParam.visit_key;
        // By its digits: the look-up answered the number dashed, the retry may type it plain.
        m_strRetryPhone = PhoneDigits(m_MemberParam.phone);
        return;
    }
    m_strRetryVisitKey.clear();
    m_strRetryPhone.clear();
}

void CBrellixDlg::EndRetry() {
    m_strRetryVisitKey.clear();
    m_strRetryPhone.clear();
    if (g_pHTTPClient != nullptr) g_pHTTPClient->ForgetUnsettledSave();
}

void CBrellixDlg::ShowApiFailure(const std::wstring& title, const std::wstring& message) {
    MessageBox(title, message, 0);
}

bool CBrellixDlg::MemberView() {
    if (m_nPopupViewMode == 0) {
        ShowMemberInfoDialog(m_StoreParam.stamp_flag);
        if (m_pInitButtonDlg != nullptr && ui::IsWindow(m_pInitButtonDlg->m_hWnd))
            m_pInitButtonDlg->ShowWindow(ui::SW_SHOW);
        MoveSubButtons();
        return true;
    }
    m_bIconView = 1;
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

void CBrellixDlg::ClearTakenReceipts() {
    // Caller holds the receipt list's lock. A receipt that came after the current payment was
    // taken stays: its own notice is still on the way and starts the next transaction.
    if (g_pReceiptList == nullptr) return;
    CReceiptList& list = *g_pReceiptList;
    const std::size_t taken = std::min(m_nReceiptsTaken, list.receipts.size());
    std::vector<RECEIPT> later(list.receipts.begin() + static_cast<std::ptrdiff_t>(taken), list.receipts.end());
    list.Clear();
    for (const RECEIPT& receipt : later) list.PushBack(receipt);
    m_nReceiptsTaken = 0;
    EndRetry();
}

LRESULT CBrellixDlg::OnListenMessage(WPARAM notice, LPARAM) {
    LogWrite("CBrellixDlg::OnListenMessage(WPARAM, LPARAM)");
    if (static_cast<int>(notice) != RV_RECEIPT) return 0;
    if (!m_bIsLogin) {
        LogWriteUtf8("[Warning] 로그인 전 자동인식 데이터 무시");
        if (g_pReceiptList != nullptr) {
            std::lock_guard lock(g_pReceiptList->Lock());
            g_pReceiptList->Clear();
            m_nReceiptsTaken = 0;
        }
        return 0;
    }
    if (g_pReceiptList == nullptr) return 0;
    std::lock_guard lock(g_pReceiptList->Lock());
    CReceiptList& list = *g_pReceiptList;
    LogWriteUtf8("영수증 데이터: %d", static_cast<int>(list.receipts.size()));
    // A notice whose receipt an earlier reset or save has already dealt with finds nothing:
    // no payment is announced without one.
    if (list.receipts.empty()) return 0;
    const RECEIPT& newest = list.receipts.back();
    list.payment_amount = newest.payment_amount;
    list.total_amount = newest.total_amount;
    list.payment_string = newest.menu;
    m_nReceiptsTaken = list.receipts.size();
    LogWriteUtf8("업데이트: (결제)%d, (총액)%d, (문자열)%s", list.payment_amount, list.total_amount,
                 list.payment_string.c_str());
    // Another receipt is another sale: an earlier try's save is not sent again for it.
    EndRetry();

    if (m_nStateMember.load() == 1) {
        RunAutoSave();
        return 0;
    }
    CloseAllDialog();
    {
        std::lock_guard timer(m_csTimer);
        m_dwTickStart = Tick();
        m_phoneInput.Stop();
        m_result.Stop();
        m_statusPanel.Stop();
        m_payment.Start();
    }
    // The tablet first: building the cashier's panel takes most of a millisecond, and the
    // customer's screen need not wait for it. The panel's messages are served after this
    // handler in either order, so nothing the tablet answers can reach a panel not yet made.
    if (g_pTCPIPClient != nullptr) g_pTCPIPClient->SendDisplay(tablet::screen::kPhoneInput);
    ShowMessageDialog(PanelMode::PaymentDetected);
    return 0;
}

int CBrellixDlg::RunAutoSave() {
    LogWrite("CBrellixDlg::RunAutoSave()");
    if (g_pReceiptList == nullptr || g_pReceiptList->payment_amount == -1) return 0;
    CReceiptList& list = *g_pReceiptList;

    if (m_StoreParam.stamp_flag || !m_bAutoSave) {
        if (g_pTCPIPClient != nullptr) g_pTCPIPClient->SendDisplay(tablet::screen::kSaveStep);
        CloseAllDialog();
        ShowManualSaveDialog(1, m_StoreParam.stamp_flag, m_StoreParam.offline_flag);
        return 0;
    }
    if (m_MemberParam.visit_key.empty()) {
        LogWriteUtf8("[Warring] 이미 결제 프로세스가 완료된 내역이거나, 중복된 visit key 사용 시도일 가능성[2]");
        return 0;
    }

    const bool offline = m_StoreParam.offline_flag != 0;
    if (offline) {
        // The stored save carries no use: a confirmed use, or the customer's retry of an
        // unanswered try that had one, waits with its sale for the agent to be online again.
        if (m_MemberParam.use_done ||
            (g_pHTTPClient != nullptr && g_pHTTPClient->IsUnsettledSaveWithUse(m_MemberParam.visit_key))) {
            LogWriteUtf8("[Warning] 사용 내역이 있는 적립은 오프라인으로 저장하지 않습니다");
            ShowApiFailure(L"알림", kOfflineUseNotice);
            return 0;
        }
        // A save that is not in the store file would never reach the server: it is not
        // reported as saved, and the transaction stays as it was for another try.
        int stored = 0;
        if (m_pOffLineQueue && g_pHTTPClient != nullptr) {
            const std::string body =
                g_pHTTPClient->CmdPointSave(0, list.payment_amount, list.total_amount, list.payment_string, 0);
            if (!body.empty()) stored = m_pOffLineQueue->PushBack(body, true);
        }
        if (stored != 1) {
            LogWriteUtf8("[Error] 오프라인 적립 내역을 저장하지 못하였습니다");
            ShowApiFailure(L"알림", kOfflineNotStoredNotice);
            return 0;
        }
    } else {
        if (g_pHTTPClient == nullptr) return 0;
        if (!m_MemberParam.use_done) {
            m_MemberParam.use_point = 0;
            m_MemberParam.use_coupon_list.clear();
        }
        const int result =
            g_pHTTPClient->CmdPointUseSave(list.payment_amount, &m_MemberParam.use_coupon_list, 0, list.total_amount,
                                           m_MemberParam.use_point, 0, list.payment_string);
        std::wstring message, title;
        if (!ValidityCheck(message, result, title)) {
            // Before the box: its loop may deliver the customer's next try.
            NoteFailedSave();
            ShowApiFailure(title, message);
            return 0;
        }
    }

    m_MemberParam.visit_key.clear();
    ClearTakenReceipts();
    m_MemberParam.save_done = 1;
    if (g_pTCPIPClient != nullptr) g_pTCPIPClient->SendUseSaveResult(&m_MemberParam.use_coupon_list);
    CloseAllDialog();

    if (!offline && m_MemberParam.use_done)
        ShowMessageDialog(PanelMode::UseAndSaved, PanelTexts()
                                                      .Name(DisplayName())
                                                      .Coupon(m_MemberParam.use_coupon_text)
                                                      .Earned(m_MemberParam.occur_point)
                                                      .Used(m_MemberParam.use_point));
    else
        ShowMessageDialog(PanelMode::Saved,
                          PanelTexts().Name(DisplayName()).Earned(m_MemberParam.occur_point));

    std::lock_guard timer(m_csTimer);
    m_dwTickStart = Tick();
    m_payment.Stop();
    m_phoneInput.Stop();
    m_statusPanel.Stop();
    m_result.Start();
    return 0;
}

int CBrellixDlg::OnReset() {
    LogWrite("CBrellixDlg::OnReset");
    LogWriteUtf8("ClearThreadTimer [전]");
    ClearThreadTimer();
    LogWriteUtf8("ClearThreadTimer [후]");

    if (m_nStateMember.load() == 1 && m_MemberParam.use_done && !m_MemberParam.save_done) {
        // A use was confirmed but nothing saved: the cashier finishes the save first.
        CloseAllDialog();
        ShowManualSaveDialog(0, m_StoreParam.stamp_flag, m_StoreParam.offline_flag);
        return 0;
    }

    bool unknownPayment = false;
    if (g_pReceiptList != nullptr) {
        std::lock_guard lock(g_pReceiptList->Lock());
        unknownPayment = !g_pReceiptList->receipts.empty() && g_pReceiptList->payment_amount != -1 &&
                         g_pReceiptList->total_amount != -1;
    }
    if (unknownPayment) {
        LogWriteUtf8("[알림] 비회원 결제");
        if (g_pHTTPClient != nullptr) {
            const int result = g_pHTTPClient->CmdPayment();
            LogWrite("CmdPayment: [%d]", result);
        }
    } else {
        LogWriteUtf8("[알림] 회원 적립");
    }

    if (g_pTCPIPServer != nullptr) g_pTCPIPServer->ResetLastReceiptTime();

    if (g_pReceiptList != nullptr) {
        std::lock_guard lock(g_pReceiptList->Lock());
        m_bIconView = 0;
        m_bTabletInput = 0;
        ResetFloating();
        SetStateMember(0);
        m_MemberParam.Reset();
        m_HistoryParam.Reset();
        CloseAllDialog();
        {
            std::lock_guard dialogs(m_csDialog);
            SAFE_DELETE_DIALOG(m_pMessageDlg);
        }
        ClearTakenReceipts();
        if (g_pTCPIPClient != nullptr) g_pTCPIPClient->SendDisplay(tablet::screen::kIdle);
    }
    if (g_pTCPIPClient != nullptr) g_pTCPIPClient->ClearDisconnectQueue();
    return 1;
}
