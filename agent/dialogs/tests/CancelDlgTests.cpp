// The cancel choice, the recent-cancel dialog and the cancel flow with its reason dialog,
// against the membership peer.

#include "agent/dialogs/tests/HistoryFixture.h"

#include "agent/dialogs/CancelReasonDlg.h"
#include "agent/dialogs/CancelSelectDlg.h"
#include "agent/dialogs/EveCancelDlg.h"
#include "agent/dialogs/HistoryDlg.h"

namespace histtest {
namespace {

const std::string kHistoryPath = "/api/json/member/pos";
const std::string kCancelPath = "/api/json/point/cancel";
const std::string kLightPath = "/api/json/member/pos/";

// Drives the cancel of the history dialog through its modal windows. Answers and scripts are set
// up before the click that leads to them, because the test cannot act while a modal window is
// waiting.
class CancelFlow : public HistoryPageTest {
protected:
    // Presses "선택내역 취소", answers the confirmation with OK, presses `reason` in the reason
    // dialog (and then its close button when it stays open) and answers the box that follows.
    // With an answerer, the boxes inside and after the reason dialog are left to it and the
    // reason dialog is never closed by the script.
    void CancelWith(UINT reason, std::function<void()> beforeReason = {}, bool answerer = false) {
        // Each step runs with the handle of the open reason dialog. The answer to the next box is
        // prepared before the reason is posted, since that box opens while the reason is being
        // handled.
        std::vector<std::function<void(HWND)>> steps{[reason, beforeReason, answerer](HWND hwnd) {
            if (beforeReason) beforeReason();
            if (!answerer) probe::AnswerNextModal(ui::IDOK);
            ui::PostMessage(hwnd, WM_BUTTONUP, reason, 0);
        }};
        if (!answerer)
            steps.push_back([](HWND hwnd) { ui::PostMessage(hwnd, WM_BUTTONUP, CCancelReasonDlg::kCloseId, 0); });
        ModalScript script(L"취소 사유 선택", steps);
        // This answer is for the confirmation, which comes before the reason dialog.
        probe::AnswerNextModal(ui::IDOK);
        ASSERT_TRUE(probe::Click(dlg->Button(CHistoryDlg::kCancel)->m_hWnd));
        Pump();
        // Without an answerer, 1 means that the reason ended the dialog, and 2 that it stayed open
        // and needed the close button.
        scriptSteps = script.done;
    }
    // Asks the server for the balance of the test phone. The look-up fills m_member, so the record
    // is saved and put back around it; -1 stands for an answer without a balance entry.
    int Balance() {
        CMemberParam saved = m_member;
        EXPECT_EQ(m_client->CmdMemberInfoLight(apitest::kPhone.c_str()), 1);
        const int balance = m_member.remain_point_list.empty() ? -1 : m_member.remain_point_list.front().remain_point;
        m_member = saved;
        return balance;
    }
    size_t scriptSteps = 0;
};

TEST_F(CancelFlow, ACancelWithAReasonReachesTheServerAndRefreshesTheFilteredList) {
    // Searches by phone, so that the refresh after the cancel can be checked for keeping that
    // filter.
    ASSERT_EQ(m_client->CmdHistory(1, apitest::kPhone, "", "", ""), 1);
    Open();
    const int before = Balance();
    // The transaction in progress: the balance look-up must leave it alone.
    m_member.visit_key = "CURRENT";
    m_member.phone = apitest::kPlainPhone;
    ClickRow(1);  // the save of 10,000 won (700 points)
    CancelWith(8083);
    EXPECT_EQ(scriptSteps, 1u) << "the reason dialog ended at the first reason";
    EXPECT_EQ(AnsweredBox(), L"취소 완료\n선택하신 내역이\n취소되었습니다.\n확인\n");
    EXPECT_EQ(RequestsTo(kCancelPath), 1);
    EXPECT_EQ(text::Utf8ToWide(LastBody(kCancelPath)["data"]["cancel_reason"].asString()), L"번호 잘못 입력");
    EXPECT_EQ(LastBody(kHistoryPath)["data"]["phone"], apitest::kPhone) << "the refresh keeps the search";
    EXPECT_EQ(m_member.visit_key, "CURRENT");
    EXPECT_EQ(m_member.phone, apitest::kPlainPhone);
    // The cancelled save had earned 700 points, so the server's balance must be lower by just that
    // amount.
    EXPECT_EQ(Balance(), before - 700);
    EXPECT_EQ(static_cast<size_t>(dlg->List()->GetItemCount()), m_history.customer_list.size());
    EXPECT_FALSE(IsBusy());
}

TEST_F(CancelFlow, RefusalsEndTheFlowBeforeAnyCancelIsSent) {
    struct Case {
        const char* what;
        std::function<void(CHistoryParam&)> change;
        std::wstring box;
    } cases[] = {
        {"already cancelled",
         [](CHistoryParam& h) {
             h.customer_list[1].type = text::WideToCp949(L"취소");
             h.customer_list[1].cancel_reason = "x";
         },
         L"알림\n이미 취소한 항목은 다시 취소가 불가합니다.\n확인\n"},
        {"earned more than held", [](CHistoryParam& h) { h.customer_list[1].occur_point = 1000000; },
         L"취소 오류\n해당 적립 내역이 현재 보유 중인\n포인트보다 많으므로 취소가 불가능합니다.\n확인\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(m_client->CmdHistory(1, "", "", "", ""), 1);
        // The change is made to the local record after it was loaded and before the dialog opens,
        // so the dialog sees an entry that must be refused although the server's own copy is
        // unchanged.
        c.change(m_history);
        Open();
        ClickRow(1);
        // One answer is enough, because the refusal itself is the first box to appear; no
        // confirmation and no reason dialog come before it.
        probe::AnswerNextModal(ui::IDOK);
        ASSERT_TRUE(probe::Click(dlg->Button(CHistoryDlg::kCancel)->m_hWnd));
        Pump();
        EXPECT_EQ(AnsweredBox(), c.box);
        EXPECT_EQ(RequestsTo(kCancelPath), 0);
    }
}

// A stamp store's refusal and reason speak of stamps.
TEST_F(CancelFlow, AStampStoreSpeaksOfStamps) {
    // Set before the dialog opens, so that both the refusal and the reason dialog see a stamp
    // store.
    m_store.earn_system = "cd_stamp";
    ASSERT_EQ(m_client->CmdHistory(1, "", "", "", ""), 1);
    m_history.customer_list[1].occur_point = 1000000;
    Open();
    ClickRow(1);
    probe::AnswerNextModal(ui::IDOK);
    ASSERT_TRUE(probe::Click(dlg->Button(CHistoryDlg::kCancel)->m_hWnd));
    Pump();
    EXPECT_EQ(AnsweredBox(),
              L"취소 오류\n해당 적립 내역이 현재 보유 중인\n스탬프보다 많으므로 취소가 불가능합니다.\n확인\n");

    // Loading the history again replaces the oversized amount set above, which lets the second
    // round get as far as the reason dialog.
    ASSERT_EQ(m_client->CmdHistory(1, "", "", "", ""), 1);
    Open();
    ClickRow(1);
    std::wstring caption;
    // Reads the caption of button 8084 while the reason dialog is open, then closes it without
    // choosing a reason, so no cancel request may follow.
    ModalScript script(L"취소 사유 선택", {[&caption](HWND hwnd) {
                           caption = probe::TextsOf(ui::CWnd::FromHandle(hwnd)->GetDlgItem(8084)->m_hWnd);
                           ui::PostMessage(hwnd, WM_BUTTONUP, CCancelReasonDlg::kCloseId, 0);
                       }});
    probe::AnswerNextModal(ui::IDOK);
    ASSERT_TRUE(probe::Click(dlg->Button(CHistoryDlg::kCancel)->m_hWnd));
    Pump();
    EXPECT_EQ(script.done, 1u);
    EXPECT_EQ(caption, L"스탬프 잘못 입력\n스탬프 잘못 입력") << "the caption's shadow and the caption";
    EXPECT_EQ(RequestsTo(kCancelPath), 0);
}

TEST_F(CancelFlow, TheServersRefusalKeepsTheReasonDialogOpen) {
    ASSERT_EQ(m_client->CmdHistory(1, "", "", "", ""), 1);
    Open();
    ClickRow(1);
    // Makes the server refuse the cancel request. CancelWith answers the resulting box and then
    // closes the reason dialog, which gives the two steps expected below.
    FailNext(kCancelPath, membership::FaultKind::Code, "E8010");
    CancelWith(8082);
    EXPECT_EQ(scriptSteps, 2u) << "the dialog stayed open and was closed by its close button";
    EXPECT_EQ(RequestsTo(kCancelPath), 1);
    EXPECT_FALSE(IsBusy());
}

TEST_F(CancelFlow, AFailedRefreshAfterACancelStillEndsTheReasonDialogWithRowsOfTheRecord) {
    ASSERT_EQ(m_client->CmdHistory(1, "", "", "", ""), 1);
    Open();
    ClickRow(1);
    // The refresh after the cancel fails (the balance look-up before it shares the path's start).
    BoxAnswerer boxes;
    // The fault is set once the reason dialog is open, so that earlier requests of the flow cannot
    // use it up. The last argument leaves the boxes to the BoxAnswerer above, because two of them
    // follow here.
    CancelWith(
        8082, [this] { FailNext(kHistoryPath, membership::FaultKind::Code, "E9999"); }, true);
    EXPECT_FALSE(probe::FindByTitle(L"취소 사유 선택").has_value()) << "no second reason can be sent for another entry";
    ASSERT_EQ(boxes.boxes.size(), 2u) << "the failed refresh, then the cancel that went through";
    EXPECT_TRUE(Contains(boxes.boxes[1], L"취소되었습니다."));
    EXPECT_EQ(RequestsTo(kCancelPath), 1);
    // Stops the test on a different row count, since the loop below uses the row number as an
    // index into the record.
    ASSERT_EQ(static_cast<size_t>(dlg->List()->GetItemCount()), m_history.customer_list.size());
    // Rows and record are compared entry by entry, so a list left over from before the refresh
    // would show up as a wrong amount cell.
    for (int row = 0; row < dlg->List()->GetItemCount(); ++row)
        EXPECT_EQ(dlg->List()->GetItemText(row, 3),
                  HistoryAmountCell(m_history.customer_list[static_cast<size_t>(row)].payment_amount,
                                    m_history.customer_list[static_cast<size_t>(row)].occur_point));
}

TEST_F(CancelFlow, TheCancelChoicePostsWhereTheCashierGoesNext) {
    auto select = std::make_unique<CCancelSelectDlg>();
    ASSERT_TRUE(select->Create(IDD_CANCELSELECT_DIALOG, &main, nullptr));
    select->m_pTitleFont = F22();
    select->m_pBoxFont = F18();
    Pump();
    EXPECT_EQ(select->GetWindowText(), L"취소");
    ASSERT_TRUE(probe::Click(select->Button(CCancelSelectDlg::kRecent)->m_hWnd));
    ASSERT_TRUE(probe::Click(select->Button(CCancelSelectDlg::kHistory)->m_hWnd));
    // The third click meets a failing history request. It must end in a box and add nothing to the
    // posts, so exactly the two of the earlier clicks are expected below.
    FailNext(kHistoryPath, membership::FaultKind::Code, "E9999");
    probe::AnswerNextModal(ui::IDOK);
    ASSERT_TRUE(probe::Click(select->Button(CCancelSelectDlg::kHistory)->m_hWnd));
    Pump();
    EXPECT_NE(AnsweredBox(), L"");
    EXPECT_EQ(main.links,
              (std::vector<Post>{{IDD_CANCELSELECT_DIALOG, RV_CANCELEVE}, {IDD_CANCELSELECT_DIALOG, RV_HISTORY}}));
    // release gives up the unique_ptr's ownership first, because DestroyAndDelete frees the dialog
    // itself; keeping it would delete the object twice.
    ui::CWnd::DestroyAndDelete(select.release());

    // The recent-cancel dialog shows the latest entry without paging buttons.
    ASSERT_EQ(m_client->CmdEveHistory(), 1);
    auto eve = std::make_unique<CEveCancelDlg>();
    ASSERT_TRUE(eve->Create(IDD_EVECANCEL_DIALOG, &main, nullptr));
    eve->SetFontA(F22(), F14(), F18());
    eve->SetHistoryParam(&m_history);
    Pump();
    EXPECT_EQ(eve->GetWindowText(), L"직전 내역 취소");
    EXPECT_EQ(eve->List()->GetItemCount(), 1);
    EXPECT_FALSE(eve->m_pListDlg->Button(CListCtrlBDlg::kNextButton)->IsWindowVisible());
    ui::CWnd::DestroyAndDelete(eve.release());
}

}  // namespace
}  // namespace histtest
