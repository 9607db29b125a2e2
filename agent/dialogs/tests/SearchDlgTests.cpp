// The search dialog: its editing rules, its checks and the query it sends.

#include "agent/dialogs/tests/HistoryFixture.h"

#include "agent/dialogs/SearchDlg.h"

namespace histtest {
namespace {

// Tests the search rules first as plain functions on strings, then through the open dialog with
// posted keys and clicks. A search ends in one of two ways: a notice box and no request, or one
// request to this path and a success result posted to the main window. Request counts keep growing
// during a test, so they are compared before and after a search. The fixture's clock supplies
// today's date, which keeps the expected dates fixed.
const std::string kHistoryPath = "/api/json/member/pos";

TEST(SearchRules, PhoneDigitsGetTheirDashesAndADeleteTakesTheDashWithItsDigit) {
    std::wstring phone;
    std::vector<std::wstring> shown;
    for (wchar_t d : std::wstring(L"01012345678")) {
        // Four digits stay bare, as they may be the end of a number (5678 below). The fifth shows
        // that a full number is being typed, and 0101 with a 2 becomes 010-12.
        search::AppendPhoneDigit(phone, d);
        shown.push_back(phone);
    }
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"0", L"01", L"010", L"0101", L"010-12", L"010-123", L"010-1234",
                                                L"010-1234-5", L"010-1234-56", L"010-1234-567", L"010-1234-5678"}));
    search::AppendPhoneDigit(phone, L'9');
    EXPECT_EQ(phone, L"010-1234-5678") << "a fourteenth character cannot be typed";
    struct Case {
        std::wstring before, after;
    } deletes[] = {{L"5678", L"567"}, {L"010-1234-5", L"010-1234"}, {L"010-1", L"010"}, {L"", L""}};
    for (const Case& c : deletes) {
        std::wstring text = c.before;
        // 010-1 becomes 010, not 010-, so no dash is left at the end. Deleting from an empty field
        // does nothing.
        search::DeletePhone(text);
        EXPECT_EQ(text, c.after) << text::WideToUtf8(c.before);
    }
    std::wstring other;
    for (wchar_t d : std::wstring(L"5678")) search::AppendPhoneDigit(other, d);
    EXPECT_EQ(other, L"5678");
}

TEST(SearchRules, DatesAndHours) {
    std::wstring date;
    for (wchar_t d : std::wstring(L"1705")) search::AppendDateDigit(date, d);
    EXPECT_EQ(date, L"17/05");
    std::wstring three = L"17/";
    // The slash goes together with the digit before it, so 17/ becomes 1.
    search::DeleteDate(three);
    EXPECT_EQ(three, L"1");
    // A fixed day for the upper limit: 17/05/12 is today and passes, 17/05/13 is tomorrow and
    // fails.
    const os::LocalTime today{2017, 5, 12};
    struct Case {
        std::wstring date;
        bool valid;
    } days[] = {{L"17/02/29", false}, {L"16/02/29", true},  {L"17/05/13", false}, {L"17/05/12", true},
                {L"17/13/01", false}, {L"17/04/31", false}, {L"17/05", false},    {L"00/02/29", true}};
    // Leap years count: 17/02/29 fails and 16/02/29 passes. 00 is read as 2000, a leap year. A
    // date without its day is refused.
    for (const Case& c : days) EXPECT_EQ(search::ValidDay(c.date, today), c.valid) << text::WideToUtf8(c.date);
    // The same hour twice is an empty span and fails; 0 to 24 covers the whole day and is the
    // widest allowed.
    EXPECT_FALSE(search::ValidHours(L"9", L"9"));
    EXPECT_TRUE(search::ValidHours(L"0", L"24"));
    EXPECT_FALSE(search::ValidHours(L"0", L"25"));
    EXPECT_FALSE(search::ValidHours(L"", L"24")) << "an emptied hour is refused";
}

class SearchDialog : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        Login();
    }
    void TearDown() override {
        // release gives up ownership because DestroyAndDelete deletes the dialog itself. It runs
        // before the base class takes down the main window.
        if (dlg) ui::CWnd::DestroyAndDelete(dlg.release());
        DialogTest::TearDown();
    }
    void Open(int mode) {
        // A second Open in the same test replaces the dialog, so each case starts with fresh
        // fields.
        dlg = std::make_unique<CSearchDlg>();
        // Set before Create, so that the date the dialog starts with can come from the test's
        // clock.
        dlg->SetClock(&m_clock);
        ASSERT_TRUE(dlg->Create(IDD_SEARCH_DIALOG, &main, nullptr, mode));
        dlg->SetFontA(F22(), F18(), F14(), F44b(), F26b());
        dlg->SetHistoryParam(&m_history);
        Pump();
    }
    void Keys(const std::wstring& keys) {
        for (wchar_t k : keys) {
            // C clears and < erases one character. Digits map to the pad's ids, so '8' becomes
            // 8017 + 7 = 8024 and '0' is 8026.
            const UINT id = k == L'C'   ? CNumPadDlg::kClearKey
                            : k == L'<' ? CNumPadDlg::kBackKey
                            : k == L'0' ? 8026u
                                        : 8017u + static_cast<UINT>(k - L'1');
            ui::PostMessage(dlg->m_hWnd, WM_BUTTONUP, id, 0);
            Pump();
        }
    }
    void Search() {
        // Prepared for every search, whether or not a box is expected. The caller then compares
        // the box text, where an empty text means none appeared.
        probe::AnswerNextModal(ui::IDOK);
        ASSERT_TRUE(probe::Click(dlg->Button(CSearchDlg::kSearchButton)->m_hWnd));
        Pump();
    }
    std::unique_ptr<CSearchDlg> dlg;
};

TEST_F(SearchDialog, PhoneSearchChecksTheNumberAndSendsIt) {
    struct Case {
        std::wstring keys;
        std::wstring box;  // empty: the query goes out
        std::string sent;
    } cases[] = {
        {L"567", L"오류\n전화번호 입력 오류입니다.\n확인\n", ""},
        {L"5678", L"", "5678"},
        {L"56789", L"알림\n번호 형식이 올바르지 않습니다.\n확인\n", ""},
        {L"0101234567", L"", "010-123-4567"},
        {L"01212345678", L"알림\n번호 형식이 올바르지 않습니다.\n확인\n", ""},
        {L"01012345678", L"", "010-1234-5678"},
    };
    // Four digits are sent as they are and full numbers with their dashes. Three digits are an
    // input error, while five digits or the prefix 012 are a format error. 010-123-4567 passes
    // here, although the phone input dialog refuses it.
    for (const Case& c : cases) {
        SCOPED_TRACE(text::WideToUtf8(c.keys));
        Open(0);
        Keys(c.keys);
        main.links.clear();
        const int before = RequestsTo(kHistoryPath);
        Search();
        EXPECT_EQ(AnsweredBox(), c.box);
        // Exactly one request if no box is expected, and none after a refusal.
        EXPECT_EQ(RequestsTo(kHistoryPath) - before, c.box.empty() ? 1 : 0);
        if (c.box.empty()) {
            EXPECT_EQ(LastBody(kHistoryPath)["data"]["phone"], c.sent);
            EXPECT_EQ(main.links, (std::vector<Post>{{IDD_SEARCH_DIALOG, RV_SUCCESS}}));
        }
    }
    EXPECT_TRUE(Contains(probe::TextsOf(dlg->m_hWnd), L"조회 전화번호 입력"));
}

TEST_F(SearchDialog, DateSearchSendsTodayByDefaultAndRefusesAnEmptiedHour) {
    Open(1);
    // Mode 1 opens the date search, filled with the clock's day and the hours 0 to 24.
    EXPECT_EQ(dlg->Edit(CSearchDlg::kDateEdit).GetWindowText(), L"16/08/24");
    EXPECT_TRUE(Contains(probe::TextsOf(dlg->m_hWnd), L"날짜, 시간 입력"));
    Search();
    EXPECT_EQ(AnsweredBox(), L"");
    Json::Value sent = LastBody(kHistoryPath)["data"];
    // The slashes are dropped for the query: 16/08/24 is sent as 160824.
    EXPECT_EQ(sent["ymd"], "160824");
    EXPECT_EQ(sent["start_time"], "0");
    EXPECT_EQ(sent["end_time"], "24");

    // "Clear" in no field changes nothing; in the end hour it empties it, which is refused.
    Open(1);
    Keys(L"C");
    EXPECT_EQ(dlg->Edit(CSearchDlg::kEndEdit).GetWindowText(), L"24");
    // The click puts the cursor into the end hour; keys go to the field that was clicked last.
    probe::Click(ScreenOf(*dlg, 300, 230));
    Keys(L"C");
    EXPECT_EQ(dlg->Edit(CSearchDlg::kEndEdit).GetWindowText(), L"");
    const int before = RequestsTo(kHistoryPath);
    Search();
    EXPECT_EQ(AnsweredBox(), L"오류\n날짜 및 시간 입력 오류입니다.\n확인\n");
    EXPECT_EQ(RequestsTo(kHistoryPath), before);

    // Yesterday and typed hours.
    Open(1);
    ASSERT_TRUE(probe::Click(dlg->Button(CSearchDlg::kYesterdayButton)->m_hWnd));
    probe::Click(ScreenOf(*dlg, 150, 230));
    // The start hour holds 0, so it is erased before 9 is typed.
    Keys(L"<9");
    probe::Click(ScreenOf(*dlg, 300, 230));
    // Clear removes the 24 first, then 18 is typed.
    Keys(L"C18");
    Search();
    sent = LastBody(kHistoryPath)["data"];
    EXPECT_EQ(sent["ymd"], "160823");
    EXPECT_EQ(sent["start_time"], "9");
    EXPECT_EQ(sent["end_time"], "18");
    EXPECT_EQ(sent["phone"], "") << "a date search clears the stored phone";
}

}  // namespace
}  // namespace histtest
