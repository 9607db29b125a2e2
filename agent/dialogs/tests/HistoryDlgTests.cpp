// The history dialog, its list page and the payment details, against the membership peer.

#include "agent/dialogs/tests/HistoryFixture.h"

#include "agent/dialogs/DetailsDlg.h"
#include "agent/dialogs/HistoryDlg.h"

namespace histtest {
namespace {

// The one server path behind the list; canned answers, faults, request counts and sent bodies in
// the paging test are all looked up by it.
const std::string kHistoryPath = "/api/json/member/pos";

// A date cell drops the century and the seconds and turns dashes into dots, so "2017-05-12
// 13:45:30" becomes "17.05.12 13:45". A shorter text gives what it has ("2017-05" becomes
// "17.05"), and one too short to hold the year's last digits, such as "2", gives an empty cell.
TEST(HistoryRows, CellsFollowTheRowRules) {
    struct Case {
        std::string datetime;
        std::wstring date;
    } dates[] = {{"2017-05-12 13:45:30", L"17.05.12 13:45"}, {"", L""}, {"2", L""}, {"2017-05", L"17.05"}};
    for (const Case& c : dates) EXPECT_EQ(HistoryDateCell(c.datetime), c.date) << c.datetime;
    EXPECT_EQ(HistoryAmountCell(12000, 120), L"12,000(120)");
    EXPECT_EQ(HistoryAmountCell(0, 0), L"0(0)");
    const std::string save = text::WideToCp949(L"적립");
    EXPECT_EQ(HistoryNoteCell(save, "cd_y"), L"O적립");
    // The O mark needs exactly "cd_y": a longer code, other letter case or an empty code leaves
    // the note bare.
    for (const char* other : {"cd_yes", "CD_Y", ""}) EXPECT_EQ(HistoryNoteCell(save, other), L"적립") << other;
}

class HistoryDialog : public HistoryPageTest {
protected:
    // ASSERT_TRUE leaves only this helper, so after a failed click the test itself goes on.
    void Press(UINT id) { ASSERT_TRUE(probe::Click(dlg->Button(id)->m_hWnd)); }
    // The paging buttons belong to the list page inside the dialog, not to the dialog, so they are
    // looked up there.
    void PressPage(UINT id) { ASSERT_TRUE(probe::Click(dlg->m_pListDlg->Button(id)->m_hWnd)); }
};

TEST_F(HistoryDialog, ShowsThePageWithItsTextsAndRows) {
    // The query has to fill m_history before Open, which hands that record to the dialog and then
    // moves it into place.
    ASSERT_EQ(m_client->CmdHistory(1, "", "", "", ""), 1);
    Open();
    EXPECT_EQ(dlg->GetWindowText(), L"내역조회");
    RECT r;
    dlg->GetWindowRect(&r);
    EXPECT_EQ(r.right - r.left, 360);
    EXPECT_EQ(r.bottom - r.top, 510);
    const std::wstring texts = probe::TextsOf(dlg->m_hWnd);
    EXPECT_TRUE(Contains(texts, L"내역조회"));
    const std::wstring header = probe::TextsOf(dlg->m_pListDlg->m_hWnd);
    for (const wchar_t* t : {L"선택", L"번호", L"이용일시", L"결제금액(적립)", L"비고"})
        EXPECT_TRUE(Contains(header, t));
    struct Place {
        UINT id;
        POINT at;
        const wchar_t* caption;
    } places[] = {{8059, {10, 50}, L"번호 검색"},
                  {8060, {185, 50}, L"날짜/시간 검색"},
                  {8061, {10, 448}, L"상세보기"},
                  {8062, {126, 448}, L"선택내역 취소"},
                  {8063, {242, 448}, L"수동적립"}};
    for (const Place& p : places) {
        RECT b;
        dlg->Button(p.id)->GetWindowRect(&b);
        // Places are measured from the dialog's own corner, so they hold wherever Open puts the
        // window.
        EXPECT_EQ(b.left - r.left, p.at.x) << p.id;
        EXPECT_EQ(b.top - r.top, p.at.y) << p.id;
        EXPECT_TRUE(Contains(probe::TextsOf(dlg->Button(p.id)->m_hWnd), p.caption)) << p.id;
    }
    CListCtrlB* list = dlg->List();
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->GetItemText(0, 1), L"5678");
    EXPECT_EQ(list->GetItemText(0, 3), L"0(0)") << "the newest entry is the use";
    EXPECT_EQ(list->GetItemText(1, 3), L"10,000(700)");
    EXPECT_TRUE(Contains(probe::TextsOf(list->m_hWnd), L"10,000(700)"));
    EXPECT_EQ(dlg->m_nPage, 1);
}

// Open ends with a move, and that first move brings up the box. The answer is therefore armed
// before Open; a modal box without one would hold the test inside that call.
TEST_F(HistoryDialog, AnEmptyPageIsToldAtTheFirstMoveOnly) {
    ASSERT_EQ(m_client->CmdHistory(1, "0000", "", "", ""), 1);
    ASSERT_TRUE(m_history.customer_list.empty());
    probe::AnswerNextModal(ui::IDOK);
    Open();
    EXPECT_EQ(AnsweredBox(), L"알림\n검색 조건에 해당하는 내역이 없습니다.\n확인\n");
    // This answer is meant to stay unused: AnsweredBox takes it back and returns an empty text,
    // which proves that no second box came up.
    probe::AnswerNextModal(ui::IDOK);
    dlg->SetWindowPos(ui::HWND_TOP, 300, 100, 0, 0, ui::SWP_NOSIZE);
    Pump();
    EXPECT_EQ(AnsweredBox(), L"") << "a second move shows nothing";
}

// Builds an answer of one page with a single row. The neighbours are passed as texts, "end"
// standing for no page on that side, and the row earns 1 point, so an amount of 2000 shows as
// "2,000(1)".
std::string PageAnswer(int page, const char* prev, const char* next, int amount) {
    return R"({"code":"G0000","data":{"page":)" + std::to_string(page) + R"(,"prev":")" + prev + R"(","next":")" +
           next + R"(","customer_list":[{"customer_tel_3":"5678","payment_amount":)" + std::to_string(amount) +
           R"(,"occur_point":1,"type":"x"}]}})";
}

TEST_F(HistoryDialog, PagingAsksForTheNeighbourPageAndAFailureKeepsThePageShown) {
    AnswerNext(kHistoryPath, PageAnswer(1, "end", "2", 1000));
    ASSERT_EQ(m_client->CmdHistory(1, "", "", "", ""), 1);
    Open();
    ASSERT_EQ(dlg->List()->GetItemCount(), 1);
    // The answer is queued before the press because the press is what sends the query.
    AnswerNext(kHistoryPath, PageAnswer(2, "1", "3", 2000));
    PressPage(CListCtrlBDlg::kNextButton);
    Pump();
    EXPECT_EQ(LastBody(kHistoryPath)["data"]["page"], 2);
    EXPECT_EQ(dlg->m_nPage, 2);
    EXPECT_EQ(dlg->List()->GetItemText(0, 3), L"2,000(1)");

    // The server refuses the next query: the page on screen and its number stay.
    FailNext(kHistoryPath, membership::FaultKind::Code, "E9999");
    probe::AnswerNextModal(ui::IDOK);
    PressPage(CListCtrlBDlg::kNextButton);
    Pump();
    EXPECT_NE(AnsweredBox(), L"");
    // Page 3 was asked for, yet the number stays 2: it may change only once an answer has arrived,
    // or the next press would start from a page that is not on screen.
    EXPECT_EQ(LastBody(kHistoryPath)["data"]["page"], 3);
    EXPECT_EQ(dlg->m_nPage, 2);
    EXPECT_EQ(dlg->List()->GetItemText(0, 3), L"2,000(1)");
    AnswerNext(kHistoryPath, PageAnswer(1, "end", "2", 1000));
    PressPage(CListCtrlBDlg::kPrevButton);
    Pump();
    EXPECT_EQ(LastBody(kHistoryPath)["data"]["page"], 1) << "the retry starts from the page shown";
    EXPECT_EQ(dlg->m_nPage, 1);

    // Page 1 has no previous page: nothing is sent.
    const int now = RequestsTo(kHistoryPath);
    PressPage(CListCtrlBDlg::kPrevButton);
    Pump();
    EXPECT_EQ(RequestsTo(kHistoryPath), now);
}

TEST_F(HistoryDialog, ButtonsPostTheirResultsAndTheManualSaveNamesTheRow) {
    ASSERT_EQ(m_client->CmdHistory(1, "", "", "", ""), 1);
    Open();
    Press(CHistoryDlg::kManualSave);
    Pump();
    EXPECT_TRUE(main.links.empty()) << "no row selected, nothing posted";
    // Row 1 is clicked at 43 * 1 + 20 = 63 pixels down the list, inside the second row, and the
    // click also checks it.
    ClickRow(1);
    EXPECT_TRUE(dlg->List()->GetCheck(1));
    Press(CHistoryDlg::kManualSave);
    Press(CHistoryDlg::kSearchPhone);
    Press(CHistoryDlg::kSearchDate);
    Press(kCloseButtonId);
    Pump();
    // The links hold only the four later presses in their order; the manual save pressed without a
    // row has left no entry here either.
    EXPECT_EQ(main.links, (std::vector<Post>{{IDD_HISTORY_DIALOG, RV_MANUALSAVE},
                                             {IDD_HISTORY_DIALOG, RV_SEARCHPHONE},
                                             {IDD_HISTORY_DIALOG, RV_SEARCHDATE},
                                             {IDD_HISTORY_DIALOG, RV_CLOSE}}));
    // The manual save posts a command besides its link, with the row's index (1) as lParam, so the
    // main window learns which entry is meant.
    EXPECT_EQ(main.commands, (std::vector<Post>{{RV_MANUALSAVE, 1}}));
}

TEST_F(HistoryDialog, DetailsShowTheRowsOfTheSelectedEntry) {
    ASSERT_EQ(m_client->CmdHistory(1, "", "", "", ""), 1);
    Open();
    // Row 1 is the older entry, the save made with a coupon; row 0 is the use of points.
    ClickRow(1);
    probe::AnswerNextModal(ui::IDOK);
    Press(CHistoryDlg::kDetails);
    Pump();
    const std::wstring box = AnsweredBox();
    EXPECT_TRUE(Contains(box, L"결제 상세 내역"));
    EXPECT_TRUE(Contains(box, L"구분"));
    ASSERT_GE(m_history.details.size(), 2u) << "a save with a coupon";
    for (const HISTORYDETAIL& row : m_history.details)
        EXPECT_TRUE(Contains(box, row.kind)) << text::WideToUtf8(row.kind);
    EXPECT_FALSE(IsBusy()) << "the details give the busy state back";
}

TEST_F(HistoryDialog, DetailsShowAtMostSixRowsAndEveryWayOutEndsTheBusyState) {
    CHistoryParam history;
    // Eight rows, kind0 to kind7, are two more than the dialog draws.
    for (int i = 0; i < 8; ++i) history.details.push_back({L"kind" + std::to_wstring(i), L"v", L"d"});
    // The keys stand for the ways out in turn: the close button, the OK button, Enter and Escape.
    // Close and Escape must give IDCANCEL, the other two IDOK.
    for (UINT key : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(key);
        // DoModal does not return until the dialog ends, so the script is set up first and acts
        // from its timer inside the modal loop. It lives for one round only, and so cannot act on
        // the next round's dialog.
        ModalScript script(L"결제 상세 내역", {[key](HWND hwnd) {
                               if (key == 0) ui::PostMessage(hwnd, WM_BUTTONUP, CDetailsDlg::kCloseId, 0);
                               if (key == 1) ui::PostMessage(hwnd, WM_BUTTONUP, CDetailsDlg::kOkId, 0);
                               if (key == 2) probe::Key(ui::VK_RETURN);
                               if (key == 3) probe::Key(ui::VK_ESCAPE);
                           }});
        CDetailsDlg details(&main, F22(), F14());
        details.m_pHistoryParam = &history;
        const auto result = details.DoModal();
        EXPECT_EQ(result, key == 0 || key == 3 ? ui::IDCANCEL : ui::IDOK);
        EXPECT_FALSE(IsBusy());
    }
    // A last run is ended by an armed answer instead of a script, because that records the drawn
    // texts: kind5 is the sixth row and must be there, kind6 the seventh and must not.
    probe::AnswerNextModal(ui::IDOK);
    CDetailsDlg details(&main, F22(), F14());
    details.m_pHistoryParam = &history;
    details.DoModal();
    const std::wstring box = AnsweredBox();
    EXPECT_TRUE(Contains(box, L"kind5"));
    EXPECT_FALSE(Contains(box, L"kind6"));
}

}  // namespace
}  // namespace histtest
