/*
 * Takes the checked entry of a list through its checks, a confirmation and a choice of reason to
 * the cancel command. RunCancelFlow does the checks over the opener's window, then hands opener
 * and records to the modal dialog, where SendCancel sends the command, refreshes the shared
 * history record and has the opener refill its list. Rows and record entries are matched by index
 * alone, so the list must be refilled whenever the record changes.
 */
#include "agent/dialogs/CancelReasonDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/api/ValidityCheck.h"
#include "agent/core/Busy.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/DialogSupport.h"
#include "agent/dialogs/ListCtrlBDlg.h"

#include "platform/text/Text.h"
#include "shared/log/Log.h"
#include "shared/process/WindowUtil.h"

namespace {

bool OpenerAlive(const CancelOpener& opener) { return IsAlive(opener.window); }

// The member's first balance as the server has it now, read into a scratch record: the
// member record of the transaction in progress is the same afterwards. False (after the
// failure box) when the look-up was refused.
bool LookUpBalance(const CancelOpener& opener, const CancelRecords& records, const HISTORYITEM& entry, bool& hasBalance,
                   int& balance) {
    // The command writes its answer into the shared member record, so a copy is kept. The balance
    // is read before the copy goes back, and the copy goes back before the failure box opens, so
    // whatever runs in the box's message loop finds the transaction's own member.
    const CMemberParam current = *records.member;
    const int nRet = g_pHTTPClient->CmdMemberInfoLight(entry.phone.c_str());
    // Only the first balance of the list counts. An empty list leaves hasBalance false, and the
    // caller then refuses the cancel.
    if (!records.member->remain_point_list.empty()) {
        hasBalance = true;
        balance = records.member->remain_point_list.front().remain_point;
    }
    *records.member = current;
    std::wstring message = kCommandFailedText, title = L"알림";
    if (ValidityCheck(message, nRet, title)) return true;
    if (OpenerAlive(opener)) ShowAgentBox(opener.window, opener.boxFont, title, message);
    return false;
}

}  // namespace

void RunCancelFlow(const CancelOpener& opener, const CancelRecords& records) {
    if (!records.history || !records.member || !records.store) return;
    const int row = FirstCheckedRow(opener.list);
    if (row < 0) return;
    // The row comes from the list control, the entries from the record; a row beyond the record's
    // end is logged and dropped instead of indexing past it.
    if (static_cast<size_t>(row) >= records.history->customer_list.size()) {
        LogWriteUtf8("[Error] 선택된 리스트 항목 위치가 잘못되었습니다 (%d)", row);
        return;
    }
    // A copy: the commands below refill the record.
    const HISTORYITEM entry = records.history->customer_list[static_cast<size_t>(row)];
    // An entry counts as cancelled only with both a reason and the cancel type. The type is held
    // in code page 949, so it is converted before the comparison with wide text.
    if (!entry.cancel_reason.empty() && text::Cp949ToWide(entry.type) == L"취소") {
        ShowAgentBox(opener.window, opener.boxFont, L"알림", L"이미 취소한 항목은 다시 취소가 불가합니다.");
        return;
    }
    // Entries without an earning time, or with zero earned, need no balance and go straight to the
    // confirmation.
    if (!entry.occur_point_datetime.empty() && entry.occur_point != 0) {
        const wchar_t* refusal = records.store->earn_system == "cd_stamp"
                                     ? L"해당 적립 내역이 현재 보유 중인\n스탬프보다 많으므로 취소가 불가능합니다."
                                     : L"해당 적립 내역이 현재 보유 중인\n포인트보다 많으므로 취소가 불가능합니다.";
        if (g_pHTTPClient == nullptr) return;
        bool hasBalance = false;
        int balance = 0;
        if (!LookUpBalance(opener, records, entry, hasBalance, balance)) return;
        if (!OpenerAlive(opener)) return;
        // An equal balance is enough: with 500 earned, a balance of 500 passes and 499 is refused.
        if (!hasBalance || balance < entry.occur_point) {
            ShowAgentBox(opener.window, opener.boxFont, L"취소 오류", refusal);
            return;
        }
    }
    // The box gives -1 after a quit, so the test is for OK and not for Cancel.
    if (ShowAgentBox(opener.window, opener.boxFont, L"취소", L"선택하신 내역을\n취소하시겠습니까?", 1) != ui::IDOK)
        return;
    if (!OpenerAlive(opener)) return;

    // The dialog object lives in this stack frame, so SendCancel can still use its members after a
    // command during which its window was destroyed.
    CCancelReasonDlg reason(opener.reasonFont, opener.window, opener.fromHistory);
    reason.m_opener = opener;
    reason.m_records = records;
    if (reason.DoModal() != ui::IDOK || !OpenerAlive(opener)) return;
    ShowAgentBox(opener.window, opener.boxFont, L"취소 완료", L"선택하신 내역이\n취소되었습니다.");
}

CCancelReasonDlg::CCancelReasonDlg(ui::CFont* pFont, ui::CWnd* pParent, BOOL bFromHistory)
    : CSkinDialog(SkinFrame{11, 60, false}), m_pFont(pFont), m_bFromHistory(bFromHistory) {
    m_nIDTemplate = IDD_CANCELREASON_DIALOG;
    m_pParentWnd = pParent;
}

CCancelReasonDlg::~CCancelReasonDlg() { ReleaseDialogSkin(this); }

std::intptr_t CCancelReasonDlg::DoModal() {
    const BusyScope busy(BusyOwner::ModalBox);
    return CSkinDialog::DoModal();
}

BOOL CCancelReasonDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    const bool stamps = m_records.store != nullptr && m_records.store->earn_system == "cd_stamp";
    // The captions of the four reason buttons are also data: SendCancel reads the pressed button's
    // text and sends it as the reason, so rewording a label changes what the server receives.
    // Their ids must stay consecutive, as the colour loop and OnButtonUp treat them as a range.
    const SkinButton buttons[] = {
        {kCloseId, {243, 243, 243, 243}, POINT{277, 0}},
        {8082, {245, 246, 246, 245}, POINT{10, 133}, 0, L"결제 취소", 37},
        {8083, {245, 246, 246, 245}, POINT{175, 133}, 0, L"번호 잘못 입력", 37},
        {8084, {245, 246, 246, 245}, POINT{10, 239}, 0, stamps ? L"스탬프 잘못 입력" : L"포인트 잘못 입력", 37},
        {8085, {245, 246, 246, 245}, POINT{175, 239}, 0, L"기타", 37},
    };
    if (!BuildSkin(238, buttons, 5)) return 1;
    for (UINT id = kFirstReason; id <= kLastReason; ++id)
        SetCaptionColours(Button(id), 0x1C1E1C, 0xFFFFFF, 0xFFFFFF, 0x1C1E1C, m_pFont);
    SetCenterPos(&m_rect, this, ui::HWND_TOP);
    SetWindowText(L"취소 사유 선택");
    return 1;
}

void CCancelReasonDlg::PaintContent(ui::CDC* pMem, ui::CDC*) {
    if (!m_pFont) return;
    pMem->SetTextColor(0xFFFFFF);
    DrawString(m_pFont, pMem, RECT{20, 20, 165, 40}, L"취소 사유 선택", ui::DT_LEFT | ui::DT_SINGLELINE);
}

LRESULT CCancelReasonDlg::OnButtonUp(WPARAM nID, LPARAM) {
    LogWrite("CCancelReasonDlg::OnButtonUp(WPARAM, LPARAM)");
    if (m_bSending) return 0;  // a press delivered while a command of this dialog waits
    if (nID == kCloseId) {
        EndDialog(ui::IDCANCEL);
    } else if (nID >= kFirstReason && nID <= kLastReason) {
        SendCancel(static_cast<UINT>(nID));
    }
    return 0;
}

void CCancelReasonDlg::Refill() {
    // The callback works on the opener, so it runs only while the opener's window exists.
    if (m_opener.refill && IsAlive(m_opener.window)) m_opener.refill();
}

void CCancelReasonDlg::SendCancel(UINT nID) {
    if (g_pHTTPClient == nullptr || m_records.history == nullptr) return;
    // The handle is kept in a local so that the window can be tested after the commands, whatever
    // has become of m_hWnd by then.
    const HWND self = m_hWnd;
    m_bSending = true;
    CButtonEx* pressed = Button(nID);
    m_strReason = pressed ? pressed->GetText() : ui::CString();
    // The checked row is read again, because the list may have changed while the dialog waited for
    // a reason.
    const int row = FirstCheckedRow(m_opener.list);
    if (row >= 0) {
        const int nRet = g_pHTTPClient->CmdCancel(row, m_strReason);
        std::wstring message = kCommandFailedText, title = L"알림";
        // A refused cancel leaves the dialog open with its buttons working again, so another
        // reason can be tried or the dialog closed.
        if (!ValidityCheck(message, nRet, title)) {
            if (ui::IsWindow(self)) ShowAgentBox(this, m_opener.boxFont, title, message);
            m_bSending = false;
            return;
        }
        // The server has the cancel: the rows follow the record from here on.
        Refill();
        // The refresh must ask for the same kind of list that the opener shows, since the answer
        // replaces the record behind its rows.
        const int refreshed =
            m_bFromHistory ? g_pHTTPClient->CmdHistory(-1, "", "", "", "") : g_pHTTPClient->CmdEveHistory();
        message = kCommandFailedText;
        title = L"알림";
        if (ValidityCheck(message, refreshed, title)) {
            Refill();
        } else {
            // The list is refilled before the box opens, because the box delivers messages and the
            // rows must match the record by then.
            Refill();
            if (ui::IsWindow(self)) ShowAgentBox(this, m_opener.boxFont, title, message);
        }
    }
    m_bSending = false;
    if (ui::IsWindow(self)) EndDialog(ui::IDOK);
}
