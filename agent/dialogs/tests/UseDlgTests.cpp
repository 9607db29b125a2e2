// The use dialog: its rules, its confirmation and what it leaves in the member record.

#include "agent/dialogs/tests/HistoryFixture.h"

#include "agent/dialogs/UseDlg.h"

namespace histtest {
namespace {

// Opens the use dialog on the record of a member who has been looked up. SetUp logs in before the
// look-up, and each test adjusts the member or the store before it calls Open. Keys and Request
// then act as the user, and the tests compare the box, the main window's posts and the member
// record.
class UseDialog : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        Login();                                                         // min 1,000 P, unit 100, SMS from 5,000
        ASSERT_EQ(m_client->CmdMemberInfo(apitest::kPhone.c_str()), 1);  // 12,000 P, one coupon
    }
    void TearDown() override {
        // DestroyAndDelete takes the object over, so release() keeps the unique_ptr from deleting
        // it a second time. The dialog goes before the base fixture is taken down.
        if (dlg) ui::CWnd::DestroyAndDelete(dlg.release());
        DialogTest::TearDown();
    }
    // May be called again within a test: the dialog still open is destroyed first, so each case of
    // a loop starts with a new one.
    void Open() {
        if (dlg) ui::CWnd::DestroyAndDelete(dlg.release());
        dlg = std::make_unique<CUseDlg>();
        // The stamp flag is handed over at creation, so a test for a stamp store has to log in to
        // it before this call.
        ASSERT_TRUE(dlg->Create(IDD_USE_DIALOG, &main, nullptr, m_store.stamp_flag));
        dlg->SetFontA(F22(), F14(), F58b(), F26b(), F18());
        dlg->SetBoxFont(F18());
        // The dialog gets the fixture's own records by address, which is how the tests can see
        // what a request leaves in them.
        dlg->UpdateData(&m_member, &m_store);
        Pump();
    }
    void Keys(const std::wstring& keys) {
        for (wchar_t k : keys) {
            // The digits 1 to 9 are 8017 to 8025 and 0 follows as 8026; L'5' gives 8017 + 4 =
            // 8021. The string may hold digits only.
            const UINT id = k == L'0' ? 8026u : 8017u + static_cast<UINT>(k - L'1');
            ui::PostMessage(dlg->m_hWnd, WM_BUTTONUP, id, 0);
            // Pumped after each key, so one digit is handled before the next is posted.
            Pump();
        }
    }
    void Request(int answer) {
        // The answer has to be set before the click: the box is modal, and the click would
        // otherwise wait for it.
        probe::AnswerNextModal(answer);
        ASSERT_TRUE(probe::Click(dlg->Button(CUseDlg::kRequestButton)->m_hWnd));
        Pump();
    }
    std::unique_ptr<CUseDlg> dlg;
};

TEST_F(UseDialog, ShowsTheBalanceAndTheCouponCount) {
    Open();
    EXPECT_EQ(dlg->GetWindowText(), L"사용하기");
    const std::wstring texts = probe::TextsOf(dlg->m_hWnd);
    for (const wchar_t* t : {L"사용하기", L"보유포인트", L"12,000 P", L"1장", L"차감포인트", L"사용쿠폰"})
        EXPECT_TRUE(Contains(texts, t)) << text::WideToUtf8(t);
    EXPECT_TRUE(Contains(probe::TextsOf(dlg->Button(CUseDlg::kPointTab)->m_hWnd), L"포인트 사용"));
}

TEST_F(UseDialog, TheRulesDecideWhatIsAskedAndNothingReachesTheRecordBeforeTheConfirmation) {
    // The amounts sit at the edges of the rules. 1050 is above the minimum of 1,000 but no
    // multiple of 100; 13000 is a multiple but more than the 12,000 held; 9999999999900 is a
    // multiple too large for an int. 5000 is exactly where the code by SMS begins, and with the
    // flag "Y" it shows that the code is asked for instead of the password.
    struct Case {
        const char* what;
        std::wstring keys;
        int answer;             // the answer to the box that comes up
        std::wstring boxStart;  // the box's first lines
        // Posts expected at the main window: a link reports the use as a success at once, a
        // command asks for the password or the code first.
        std::vector<Post> links, commands;
        int usePoint;
        std::string passwd = "N";  // the look-up's flag of a use password
    } cases[] = {
        {"not a multiple of the unit",
         L"1050",
         ui::IDOK,
         L"알림\n차감 포인트를 확인해주세요!\n최소 1,000 P 이상 부터\n100 P 단위로 사용 가능합니다.",
         {},
         {},
         0},
        {"more than held", L"13000", ui::IDOK, L"알림\n사용할 수 있는 포인트가 부족합니다.", {}, {}, 0},
        {"beyond an int", L"9999999999900", ui::IDOK, L"알림\n사용할 수 있는 포인트가 부족합니다.", {}, {}, 0},
        {"confirmation refused",
         L"1100",
         ui::IDCANCEL,
         L"사용 요청\n   입력하신 내역을 사용 요청하시겠습니까?",
         {},
         {},
         0},
        {"confirmed below the code threshold",
         L"1100",
         ui::IDOK,
         L"사용 요청\n",
         {{IDD_USE_DIALOG, RV_SUCCESS}},
         {},
         1100},
        {"confirmed below the code threshold by a member with a use password",
         L"1100",
         ui::IDOK,
         L"사용 요청\n",
         {},
         {{RV_PASSWORD, 0}},
         1100,
         "Y"},
        {"a password flag other than Y asks for none",
         L"1100",
         ui::IDOK,
         L"사용 요청\n",
         {{IDD_USE_DIALOG, RV_SUCCESS}},
         {},
         1100,
         "4321"},
        {"confirmed at the code threshold", L"5000", ui::IDOK, L"사용 요청\n", {}, {{RV_SMS, 0}}, 5000, "Y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record outlives each case, so the 1100 of one would otherwise be found by the next.
        // It is reset before Open builds the new dialog.
        m_member.use_point = 0;
        m_member.use_done = 0;
        m_member.use_coupon_list.clear();
        m_member.passwd = c.passwd;
        main.links.clear();
        main.commands.clear();
        Open();
        Keys(c.keys);
        Request(c.answer);
        const std::wstring box = AnsweredBox();
        // Only the start is compared, as the confirmation box goes on with the details of the
        // request.
        EXPECT_EQ(box.substr(0, c.boxStart.size()), c.boxStart) << text::WideToUtf8(box);
        EXPECT_EQ(main.links, c.links);
        EXPECT_EQ(main.commands, c.commands);
        // A refused confirmation leaves 0 although 1100 was keyed in, while an accepted one stores
        // the amount even when a password or code is still to be asked for.
        EXPECT_EQ(m_member.use_point, c.usePoint);
        // The dialog writes no flag of the sale: it tells the sale through its main window
        // (a sale host; this one is none), which marks the use confirmed.
        EXPECT_EQ(m_member.use_done, 0);
    }
}

TEST_F(UseDialog, ACheckedCouponIsChosenByTheRowRuleAndItsDetailsOpenFromTheRightPart) {
    // Copies of the looked-up coupon, so that the fields other than the name keep real values.
    COUPONITEM a = m_member.coupon_list.front(), b = a, c = a;
    a.coupon_name = "A";
    b.coupon_name = "B";
    // Coupon names are held in CP949. This one has 17 characters, long enough to be cut in the
    // summary.
    c.coupon_name = text::WideToCp949(L"가나다라마바사아자차카타파하가나다");
    m_member.coupon_list = {a, b, c};
    m_member.passwd = "Y";
    Open();
    ASSERT_TRUE(probe::Click(dlg->Button(CUseDlg::kCouponTab)->m_hWnd));
    CListCtrlA* list = dlg->m_pCouponPage->List();
    ASSERT_EQ(list->GetItemText(0, 1), L"가나다라마바사아자차카타파하가나다") << "the top row shows the last coupon";
    // At x 100 a click toggles the row's check: y 20 is the top row, showing c, and y 63 the
    // second, showing b.
    probe::Click(ScreenOf(*list, 100, 20));
    probe::Click(ScreenOf(*list, 100, 63));
    Pump();
    // The first chosen name is cut after 14 of its 17 characters, and the rest are counted: 2
    // chosen less the one named leaves 1.
    EXPECT_EQ(dlg->m_strCouponSummary, L"가나다라마바사아자차카타파하... 외 1개");
    probe::AnswerNextModal(ui::IDOK);
    // The same row at x 250 lies in the details part, so this click opens a box, whose answer was
    // set beforehand.
    probe::Click(ScreenOf(*list, 250, 20));
    Pump();
    EXPECT_TRUE(Contains(AnsweredBox(), L"* 쿠폰명:"));
    EXPECT_TRUE(list->GetCheck(0)) << "the details part does not toggle the check";
    // No amount was keyed in: chosen coupons are enough for a request.
    Request(ui::IDOK);
    // The chosen coupons follow the rows from the top, c and then b, the reverse of their order in
    // the member's list.
    ASSERT_EQ(m_member.use_coupon_list.size(), 2u);
    EXPECT_EQ(m_member.use_coupon_list[0].coupon_name, c.coupon_name);
    EXPECT_EQ(m_member.use_coupon_list[1].coupon_name, "B");
    EXPECT_EQ(main.commands, (std::vector<Post>{{RV_PASSWORD, 0}})) << "a member with a use password is asked for it";
    EXPECT_EQ(m_member.use_done, 0);
}

// A stamp store counts whole units with its up and down buttons, never beyond what the
// member holds, and says stamps where a point store says points.
TEST_F(UseDialog, AStampStoreCountsWholeUnitsUpToTheStampsHeld) {
    Login("stamp01", "pass02");  // the stamp store instead: 10 stamps a unit, at least 10
    // The member is looked up again, because SetUp did so under the point store's login.
    ASSERT_EQ(m_client->CmdMemberInfo(apitest::kPhone.c_str()), 1);
    ASSERT_EQ(m_store.stamp_flag, 1);
    // Ends the test on an empty list, where front() in the next step would be undefined.
    ASSERT_FALSE(m_member.remain_point_list.empty());
    // 25 lies between two units of 10, so the limit has to fall at 20 rather than at the balance
    // itself.
    m_member.remain_point_list.front().remain_point = 25;
    m_member.coupon_list.clear();
    m_member.passwd = "N";  // no use password: the use is confirmed at once
    Open();
    const std::wstring texts = probe::TextsOf(dlg->m_hWnd);
    for (const wchar_t* t : {L"보유스탬프", L"25 개", L"차감스탬프"})
        EXPECT_TRUE(Contains(texts, t)) << text::WideToUtf8(t);
    EXPECT_TRUE(Contains(probe::TextsOf(dlg->Button(CUseDlg::kPointTab)->m_hWnd), L"스탬프 사용"));
    EXPECT_TRUE(dlg->Button(CUseDlg::kMoreButton)->IsWindowVisible());

    const auto press = [&](UINT id) {
        // Inside a lambda a failed ASSERT leaves only the lambda; the test itself goes on.
        ASSERT_TRUE(probe::Click(dlg->Button(id)->m_hWnd));
        Pump();
    };
    for (int i = 0; i < 3; ++i) press(CUseDlg::kMoreButton);
    EXPECT_EQ(dlg->m_strAmount, L"20") << "a third unit would be more than the 25 held";
    press(CUseDlg::kLessButton);
    EXPECT_EQ(dlg->m_strAmount, L"10");
    // The first press takes 10 to 0, the second has nothing left to take.
    for (int i = 0; i < 2; ++i) press(CUseDlg::kLessButton);
    EXPECT_EQ(dlg->m_strAmount, L"0") << "never below nothing";
    // Back to one unit, 10 stamps, which is also the least that may be used.
    press(CUseDlg::kMoreButton);

    Request(ui::IDOK);
    EXPECT_TRUE(Contains(AnsweredBox(), L"- 차감 스탬프: 10 개")) << text::WideToUtf8(AnsweredBox());
    EXPECT_EQ(m_member.use_point, 10);
    EXPECT_EQ(main.links, (std::vector<Post>{{IDD_USE_DIALOG, RV_SUCCESS}}));
}

}  // namespace
}  // namespace histtest
