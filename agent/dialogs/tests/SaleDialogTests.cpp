// The dialogs of a sale in process: the phone input's number rules and confirmation, the
// manual save's amounts, offline store and use checks, and the member card's texts and memo.
// The membership server runs in process (ApiTest); a small main window records the results
// posted to it and lends the agent's sale (CSale), which writes the member record's flags.

#include "platform/ui/tests/Headless.h"

#include "agent/api/tests/ApiTestFixture.h"
#include "agent/core/Messages.h"
#include "agent/core/StringQueue.h"
#include "agent/dialogs/ManualSaveDlg.h"
#include "agent/dialogs/MemberInfoDlg.h"
#include "agent/dialogs/PhoneInputDlg.h"
#include "agent/dialogs/SaleHost.h"
#include "agent/main/Sale.h"
#include "agent/main/SaleSave.h"
#include "agent/main/UnansweredSale.h"
#include "agent/res/DialogTemplates.h"
#include "agent/ui/DrawKit.h"
#include "peers/common/Wire.h"

#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Probe.h"
#include "platform/ui/tests/Watchdog.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <json/reader.h>

namespace {

namespace probe = ui::probe;
using namespace std::chrono_literals;
using Link = std::pair<WPARAM, LPARAM>;

// Plays a cashier's key presses on the sale dialogs and reads the outcome from the texts drawn,
// the shared member record, the results posted to the main window and the requests the server
// received. Key releases are posted to a dialog, and Pump then delivers them, in six rounds so
// that messages posted by a handler are delivered too. The dialogs reach the sale through
// SaleWindow, which works on the fixture's own records, so a test can prepare a record before a
// press and inspect it after. A save test logs in, looks the member up and sets the offline flag
// before it opens the dialog.
void Pump() {
    for (int i = 0; i < 6; ++i) ui::DeliverWaitingMessages();
}

// The main window of the tests: records results and lends the sale.
class SaleWindow : public ui::CWnd, public ISaleHost {
public:
    // These three are borrowed from the fixture and are set in SetUp before a dialog opens; the
    // methods below use them without a null check.
    CMemberParam* member = nullptr;
    CStoreParam* storeParam = nullptr;
    CSale* sale = nullptr;
    UnansweredSale unanswered;  // the test folder's
    // Borrowed from the test body, which must keep the queue alive as long as saves can run. Null
    // stands for an agent without an offline store.
    CStringQueue* store = nullptr;
    // Read at two moments: OpenSave hands it to the dialog once, at creation, while SaveSale reads
    // it again at each save. Changing it under an open dialog therefore changes how the next press
    // is saved, not what the dialog was created with.
    int offline = 0;
    int historySave = 0;
    int keys = 0;
    // One entry per posted result, in order of arrival: the dialog's template id first, its RV_
    // code second.
    std::vector<Link> links;

    const CMemberParam& SaleMember() const override { return *member; }
    void SaleNewMember(const std::string& phone) override {
        // The counter is raised before use, so the first new member of a test gets store01-1001
        // and the keys of one test never repeat.
        sale->NewMember(phone, "store01-" + std::to_string(1000 + ++keys));
    }
    int FromHistorySave() const override { return historySave; }
    ui::CFont* BoxFont() const override { return nullptr; }
    bool SalePaymentPending() const override { return sale->PaymentPending(); }
    void SaleUseConfirmed() override { sale->UseConfirmed(); }
    // The agent's save of a sale, on the test's records.
    SaleSaveOutcome SaveSale(const SaleSaveRequest& request) override {
        // Copied right before the save, so a test can switch between online and offline from one
        // press to the next.
        storeParam->offline_flag = offline;
        // The leading colons are needed: inside the class the plain name would find this method
        // and not the agent's free function.
        return ::SaveSale({*sale, *member, *storeParam, unanswered, store, g_pReceiptList}, request);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The result is noted and the message still goes on to the base class, so recording does
        // not change how the window handles it.
        if (message == WM_DIALOGLINK) links.emplace_back(wParam, lParam);
        return ui::CWnd::WindowProc(message, wParam, lParam);
    }
};

// Owns the main window, the sale and at most one dialog of each kind. The member record, client,
// server and receipts come from ApiTest and are constructed before the members here.
class SaleDialog : public apitest::ApiTest {
protected:
    // Runs once before the first test of the suite, because Create looks the dialogs up by their
    // template ids.
    static void SetUpTestSuite() { RegisterAgentDialogTemplates(); }
    void SetUp() override {
        apitest::ApiTest::SetUp();
        // The main window must exist first, since each dialog is created with it as its parent.
        ASSERT_TRUE(
            main.CreateEx(0, L"Main", L"main", ui::WS_POPUP | ui::WS_VISIBLE, RECT{1700, 950, 1824, 1046}, nullptr, 0));
        main.member = &m_member;
        main.storeParam = &m_store;
        main.sale = &m_sale;
        // The last argument grows by 2 from 12 to 32, and the first one is 1 from index 6 on:
        // fonts[3] is made with 0 and 18, fonts[10] with 1 and 32.
        for (int i = 0; i < 11; ++i) ASSERT_TRUE(MakeFont(i >= 6 ? 1 : 0, &fonts[i], 12 + 2 * i));
    }
    void TearDown() override {
        // The dialogs go before the main window, which is their parent and host. Left to the
        // destructors, they would still exist when DestroyWindow runs below.
        phone.reset();
        save.reset();
        card.reset();
        main.DestroyWindow();
        apitest::ApiTest::TearDown();
    }

    CPhoneInputDlg& OpenPhone(int offline = 0) {
        phone = std::make_unique<CPhoneInputDlg>();
        // EXPECT and not ASSERT here and in OpenSave: a gtest ASSERT returns without a value,
        // which a function returning a reference cannot do.
        EXPECT_TRUE(phone->Create(IDD_PHONEINPUT_DIALOG, &main, nullptr, offline));
        phone->SetFontA(&fonts[3], &fonts[4], &fonts[6], &fonts[7]);
        Pump();
        return *phone;
    }
    // Set main.offline before the call, because the dialog receives it at creation. Opening again
    // replaces the earlier dialog, so references to that one become invalid.
    CManualSaveDlg& OpenSave(int paymentMode = 0, int stamp = 0) {
        save = std::make_unique<CManualSaveDlg>();
        EXPECT_TRUE(save->Create(IDD_MANUALSAVE_DIALOG, &main, paymentMode, &main, stamp, main.offline));
        save->SetFontA(&fonts[4], &fonts[3], &fonts[10], &fonts[6], &fonts[8], &fonts[9]);
        Pump();
        return *save;
    }
    // Presses a key of the number pad (or a button) the way a release does.
    void Key(CSkinDialog& dialog, UINT id) {
        // Posting only queues the release; its effects can be checked once Pump has returned.
        ui::PostMessage(dialog.m_hWnd, WM_BUTTONUP, id, 0);
        Pump();
    }
    void Digits(CSkinDialog& dialog, const std::string& digits) {
        // The ids of 1 to 9 run from 8017 to 8025 and 0 follows as 8026, so '5' becomes 8017 + 4 =
        // 8021.
        for (char d : digits) Key(dialog, d == '0' ? 8026u : static_cast<UINT>(8017 + (d - '1')));
    }
    // A box that opened has used up the prepared answer, so nothing is left to take. It proves
    // something only after AnswerNextModal, and it also removes an answer that no box used.
    bool BoxAnswered() { return !probe::TakeModalAnswer(nullptr).has_value(); }
    // Each text is followed by a bar, so a search matches within one text and not across two. The
    // result is empty if no box has been answered.
    std::wstring LastBoxTexts() {
        const auto box = probe::LastAnsweredModal();
        std::wstring out;
        if (box)
            for (const auto& t : box->texts) out += t.text + L"|";
        return out;
    }
    int SavesSent() { return RequestsTo("/api/json/point/save"); }
    // The member of a look-up, as the card and the save see it.
    void LookUp(const std::string& number = apitest::kPhone) {
        // A failed ASSERT leaves only this helper; the calling test goes on after it.
        ASSERT_EQ(m_client->CmdMemberInfo(number.c_str()), 1) << m_client->GetLastError();
        // A save uses up the visit key, so the record needs one here. Tests that go through a
        // second sale set a different key themselves.
        m_member.visit_key = "store01-1";
    }

    // Limits a test that hangs, for example in a modal box that nobody answers, to 60 seconds.
    ui::test::Watchdog watchdog{"sale dialog test", std::chrono::seconds(60)};
    // Works on the inherited member record itself, which is how flags written by the sale become
    // visible in m_member.
    CSale m_sale{m_member};
    SaleWindow main;
    // Declared ahead of the dialogs so that the fonts, which are handed over by pointer, are
    // destroyed after them.
    CFont fonts[11];
    std::unique_ptr<CPhoneInputDlg> phone;
    std::unique_ptr<CManualSaveDlg> save;
    std::unique_ptr<CMemberInfoDlg> card;
};

// ---- phone input ----

TEST(PhoneRules, KeysBuildTheNumberWithItsDashes) {
    struct Case {
        const wchar_t* start;
        const char* keys;  // digits, C clear, B erase
        const wchar_t* expected;
    };
    // A dash leaves together with the digit before it: 010-1234- becomes 010-123, and 010- becomes
    // 01. Erasing stops at 01, and even a lone 0 turns into 01. A first digit typed after the bare
    // 010- replaces that prefix if it is 0, and continues the number otherwise.
    const Case cases[] = {
        {L"010-", "12345678", L"010-1234-5678"},
        {L"010-", "123456789", L"010-1234-5678"},  // a ninth digit changes nothing
        {L"010-", "0", L"0"},                      // another prefix starts
        {L"010-", "016", L"016"},
        {L"0", "16", L"016"},
        {L"016", "1234567", L"016-123-4567"},
        {L"016-123-4567", "8", L"016-1234-5678"},  // the eleventh digit regroups 3-4-4
        {L"010-", "B", L"01"},
        {L"01", "B", L"01"},
        {L"0", "B", L"01"},
        {L"010-123-4", "B", L"010-123"},
        {L"010-1234-", "B", L"010-123"},
        {L"010-1234-5678", "C", L"010-"},
        // Erasing the last digit of a full number and typing it again gives the number back.
        {L"010-1234-5678", "B8", L"010-1234-5678"},
        {L"010-1234-5678", "B9", L"010-1234-5679"},
    };
    for (const Case& c : cases) {
        std::wstring text = c.start;
        for (const char* k = c.keys; *k; ++k) {
            // Clear is acted out by the test itself; erasing and typing go through the dialog's
            // static rules.
            if (*k == 'C')
                text = L"010-";
            else if (*k == 'B')
                CPhoneInputDlg::Erase(text);
            else
                CPhoneInputDlg::AppendDigit(text, static_cast<wchar_t>(*k));
        }
        EXPECT_EQ(text, c.expected) << text::WideToUtf8(c.start) << " + " << c.keys;
    }
}

TEST(PhoneRules, OnlyMobileNumbersPass) {
    // Seven digits after the prefix are enough for 016, 017 and 019, and 011 passes with eight.
    for (const wchar_t* good : {L"010-1234-5678", L"016-123-4567", L"011-1234-5678", L"019-123-4567", L"017-123-4567"})
        EXPECT_TRUE(CPhoneInputDlg::IsValidNumber(good)) << text::WideToUtf8(good);
    // The prefix decides the length: 010-123-4567 fails although 016-123-4567 passes, because 010
    // needs eight more digits. The prefixes 012 to 015 fail even when the grouping is right.
    for (const wchar_t* bad : {L"010-123-4567", L"012-123-4567", L"013-1234-5678", L"014-123-4567", L"015-123-4567",
                               L"02-1234-5678", L"010-", L"010-1234-567"})
        EXPECT_FALSE(CPhoneInputDlg::IsValidNumber(bad)) << text::WideToUtf8(bad);
}

TEST_F(SaleDialog, PhoneInputShowsItsTextsAndConfirmsIntoAFreshRecord) {
    CPhoneInputDlg& dlg = OpenPhone();
    const std::wstring drawn = probe::TextsOf(dlg.m_hWnd);
    EXPECT_NE(drawn.find(L"010-"), std::wstring::npos);
    EXPECT_NE(drawn.find(L"회원 전화번호 입력"), std::wstring::npos);
    // OpenPhone passes offline 0 by default, so the offline notice must be absent.
    EXPECT_EQ(drawn.find(L"오프라인 모드"), std::wstring::npos);
    EXPECT_EQ(dlg.Button(CPhoneInputDlg::kInputButton)->GetText(), L"입력");

    // What an abandoned transaction left must not travel with the new number.
    m_member.user_name = "old";
    m_member.use_done = 1;
    m_member.use_point = 500;
    // Eight digits are enough because the field already starts with 010-.
    Digits(dlg, "12345678");
    EXPECT_NE(probe::TextsOf(dlg.m_hWnd).find(L"010-1234-5678"), std::wstring::npos);
    Key(dlg, CPhoneInputDlg::kInputButton);
    ASSERT_EQ(main.links.size(), 1u);
    EXPECT_EQ(main.links[0], Link(IDD_PHONEINPUT_DIALOG, RV_SUCCESS));
    EXPECT_EQ(m_member.phone, "010-1234-5678");
    // The key is the first one from SaleNewMember's counter, which shows that the dialog took the
    // new record from its host.
    EXPECT_EQ(m_member.visit_key, "store01-1001");
    EXPECT_TRUE(m_member.user_name.empty());
    EXPECT_EQ(m_member.use_done, 0);
    EXPECT_EQ(m_member.use_point, 0);
    EXPECT_TRUE(ui::IsWindow(dlg.m_hWnd));  // the main window closes it
}

TEST_F(SaleDialog, PhoneInputRefusesAShortNumberWithItsNotice) {
    CPhoneInputDlg& dlg = OpenPhone(1);
    EXPECT_NE(probe::TextsOf(dlg.m_hWnd).find(L"오프라인 모드"), std::wstring::npos);
    // Seven digits give 010-123-4567, which is neatly grouped but one digit short for 010.
    Digits(dlg, "1234567");
    // The answer has to be waiting before the press: the box opens while Pump delivers the key,
    // and the test cannot act until it closes.
    probe::AnswerNextModal(ui::IDOK);
    Key(dlg, CPhoneInputDlg::kInputButton);
    ASSERT_TRUE(BoxAnswered());
    EXPECT_NE(LastBoxTexts().find(L"번호 형식이 올바르지 않습니다."), std::wstring::npos) << LastBoxTexts();
    // A refusal posts no result and leaves the number in the field, so the cashier can correct it.
    EXPECT_TRUE(main.links.empty());
    EXPECT_EQ(dlg.m_strPhone, L"010-123-4567");
    // Closing skips the number check: the number just refused is still in the field, yet RV_CLOSE
    // is posted.
    Key(dlg, kCloseButtonId);
    ASSERT_EQ(main.links.size(), 1u);
    EXPECT_EQ(main.links[0], Link(IDD_PHONEINPUT_DIALOG, RV_CLOSE));
}

// ---- manual save ----

TEST(ManualSaveAmounts, ANumberPastTheIntRangeIsRefusedNotClamped) {
    EXPECT_EQ(CManualSaveDlg::ReadAmount(L"15000"), 15000);
    // An empty field is a valid 0, unlike the empty optional that marks a number out of range.
    EXPECT_EQ(CManualSaveDlg::ReadAmount(L""), 0);
    EXPECT_EQ(CManualSaveDlg::ReadAmount(L"2147483647"), 2147483647);
    // One past the largest int. Clamping it to 2147483647 would book an amount nobody typed.
    EXPECT_FALSE(CManualSaveDlg::ReadAmount(L"2147483648").has_value());
    EXPECT_FALSE(CManualSaveDlg::ReadAmount(L"9999999999999").has_value());
}

// The guard against a double save is the visit key: a successful save empties it, and a press
// without a key sends nothing, posts nothing and only writes a warning to the log.
TEST_F(SaleDialog, APaymentTypedOnlineSavesOnceAndASecondPressOnlyWarns) {
    Login();
    LookUp();
    CManualSaveDlg& dlg = OpenSave();
    EXPECT_NE(probe::TextsOf(dlg.m_hWnd).find(L"수동적립"), std::wstring::npos);
    EXPECT_NE(probe::TextsOf(dlg.m_hWnd).find(L"원"), std::wstring::npos);
    Digits(dlg, "15000");
    // The field text holds the thousands separator, so it has to be removed before the amount is
    // read as a number.
    EXPECT_EQ(dlg.m_strAmount, L"15,000");
    Key(dlg, CManualSaveDlg::kSaveButton);
    ASSERT_EQ(main.links.size(), 1u);
    EXPECT_EQ(main.links[0], Link(IDD_MANUALSAVE_DIALOG, RV_SUCCESS));
    EXPECT_EQ(SavesSent(), 1);
    // An amount typed by the cashier marks the save as manual; amounts taken from a receipt are
    // sent with cd_n.
    EXPECT_EQ(LastBody("/api/json/point/save")["data"]["manual_earn_yn"].asString(), "cd_y");
    EXPECT_TRUE(m_member.visit_key.empty());
    EXPECT_EQ(m_member.save_done, 1);
    Key(dlg, CManualSaveDlg::kSaveButton);
    EXPECT_EQ(SavesSent(), 1);
    EXPECT_EQ(main.links.size(), 1u);
    EXPECT_NE(LogText().find(text::Ansi("중복된 visit key 사용 시도일 가능성[1]")), std::string::npos);
}

TEST_F(SaleDialog, AFailedHistoryRefreshAfterTheSaveStillEndsTheSave) {
    Login();
    LookUp();
    CManualSaveDlg& dlg = OpenSave();
    Digits(dlg, "15000");
    // Only the history request fails; the save sent before it is accepted and booked.
    FailNext("/api/json/point/history", membership::FaultKind::Code, "E9999");
    // Prepared in case the failed refresh opens a box; the test does not demand one.
    probe::AnswerNextModal(ui::IDOK);
    Key(dlg, CManualSaveDlg::kSaveButton);
    EXPECT_EQ(SavesSent(), 1);
    ASSERT_EQ(main.links.size(), 1u);
    EXPECT_EQ(main.links[0], Link(IDD_MANUALSAVE_DIALOG, RV_SUCCESS));
    // The key must be gone in spite of the failed refresh. If it stayed, the second press below
    // would send the same sale again.
    EXPECT_TRUE(m_member.visit_key.empty());
    Key(dlg, CManualSaveDlg::kSaveButton);
    EXPECT_EQ(SavesSent(), 1);
}

// The points chosen stay in the record until they are confirmed, so use_point alone proves
// nothing. use_done decides: at 0 the save sends 0 points, although 3000 are chosen.
TEST_F(SaleDialog, AUseThatWasNotConfirmedIsNotRedeemedWithTheSave) {
    Login();
    LookUp();
    m_member.use_point = 3000;  // chosen in the use dialog, never confirmed
    m_member.use_done = 0;
    CManualSaveDlg& dlg = OpenSave();
    Digits(dlg, "10000");
    Key(dlg, CManualSaveDlg::kSaveButton);
    ASSERT_EQ(SavesSent(), 1);
    const Json::Value body = LastBody("/api/json/point/save");
    EXPECT_EQ(body["data"]["use_point"].asInt(), 0) << body.toStyledString();
}

TEST_F(SaleDialog, OfflineASaveThatCannotBeStoredIsNotReportedAsSaved) {
    Login();
    LookUp();
    main.offline = 1;
    const std::string path = m_folder + "/OffLineMode.dat";
    CStringQueue store(path);
    // The queue is loaded while the path is still usable, so the failure comes later, when the
    // save is written.
    ASSERT_EQ(store.LoadFile(), 1);
    main.store = &store;
    // The file cannot be written any more: a folder stands where it was.
    std::filesystem::remove(path);
    // create_directory does not replace an existing file, hence the removal first.
    std::filesystem::create_directory(path);
    CManualSaveDlg& dlg = OpenSave();
    EXPECT_NE(probe::TextsOf(dlg.m_hWnd).find(L"오프라인 모드"), std::wstring::npos);
    Digits(dlg, "15000");
    probe::AnswerNextModal(ui::IDOK);
    Key(dlg, CManualSaveDlg::kSaveButton);
    ASSERT_TRUE(BoxAnswered());
    EXPECT_NE(LastBoxTexts().find(L"오프라인 적립 내역을 저장하지 못하였습니다."), std::wstring::npos)
        << text::WideToUtf8(LastBoxTexts());
    EXPECT_TRUE(main.links.empty());
    // The key stays because nothing was saved; the cashier can press again for the same sale.
    EXPECT_FALSE(m_member.visit_key.empty());
    // The line that could not be written must not stay in memory either, or the count would
    // promise a save that the disk does not hold.
    EXPECT_EQ(store.GetCount(), 0);

    // Without any store the save is refused the same way.
    main.store = nullptr;
    // The first box used up its answer, so the second one needs its own.
    probe::AnswerNextModal(ui::IDOK);
    Key(dlg, CManualSaveDlg::kSaveButton);
    ASSERT_TRUE(BoxAnswered());
    EXPECT_TRUE(main.links.empty());
    // Neither failure may fall back to an online save.
    EXPECT_EQ(SavesSent(), 0);
}

// Three saves go through one open dialog. The first is stored; the other two are refused because
// points are involved, first in the member record and then in an earlier try that got no answer.
TEST_F(SaleDialog, OfflineASaveIsStoredAsOneLineAndAConfirmedUseIsRefused) {
    Login();
    LookUp();
    main.offline = 1;
    CStringQueue store(m_folder + "/OffLineMode.dat");
    ASSERT_EQ(store.LoadFile(), 1);
    main.store = &store;
    CManualSaveDlg& dlg = OpenSave();
    Digits(dlg, "15000");
    Key(dlg, CManualSaveDlg::kSaveButton);
    ASSERT_EQ(main.links.size(), 1u);
    EXPECT_EQ(main.links[0], Link(IDD_MANUALSAVE_DIALOG, RV_SUCCESS));
    EXPECT_EQ(store.GetCount(), 1);
    // An offline save goes to the store alone; the server hears nothing of it yet.
    EXPECT_EQ(SavesSent(), 0);

    // A use confirmed online cannot travel in a stored save: refused, nothing stored.
    m_member.visit_key = "store01-2";
    m_member.use_done = 1;
    m_member.use_point = 1000;
    main.links.clear();
    probe::AnswerNextModal(ui::IDOK);
    Key(dlg, CManualSaveDlg::kSaveButton);
    ASSERT_TRUE(BoxAnswered());
    EXPECT_NE(LastBoxTexts().find(L"사용 내역을 적립할 수 없습니다."), std::wstring::npos)
        << text::WideToUtf8(LastBoxTexts());
    EXPECT_TRUE(main.links.empty());
    EXPECT_EQ(store.GetCount(), 1);

    // Nor can the retry of an unanswered online try that used points: the customer's new
    // member record holds no use, but the try's use may be booked and is not in the store.
    m_member.visit_key = "store01-3";
    // use_point is still 1000 from the step before, so this online try carries a use.
    m_member.use_done = 1;
    main.offline = 0;
    // The connection is dropped, so the agent cannot know whether the server booked the save.
    FailNext("/api/json/point/save", membership::FaultKind::Drop);
    // The try goes straight to the host's SaveSale, so the dialog posts no result for it and
    // main.links stays empty.
    SaleSaveRequest tried;
    tried.road = SaveRoad::Manual;
    tried.payment = 15000;
    ASSERT_EQ(main.SaveSale(tried).kind, SaleSaveOutcome::Kind::Failed);
    // The try is remembered by visit key and phone together with the fact that it used points.
    // That memory causes the refusal below, as the member record is about to lose its use.
    ASSERT_TRUE(main.unanswered.WithUse("store01-3", m_member.phone));
    main.offline = 1;
    m_member.use_done = 0;
    m_member.use_point = 0;
    probe::AnswerNextModal(ui::IDOK);
    Key(dlg, CManualSaveDlg::kSaveButton);
    ASSERT_TRUE(BoxAnswered());
    EXPECT_NE(LastBoxTexts().find(L"사용 내역을 적립할 수 없습니다."), std::wstring::npos)
        << text::WideToUtf8(LastBoxTexts());
    EXPECT_TRUE(main.links.empty());
    EXPECT_EQ(store.GetCount(), 1);
    // A refused save keeps its key, so the same sale can still be retried online.
    EXPECT_EQ(m_member.visit_key, "store01-3") << "the sale was not kept";
}

// The cashier's manual save of a sale whose save went unanswered (the server booked it, its
// answer came too late) has amounts of its own, and goes under that try's transaction, online
// and into the offline store: the server books the sale once.
TEST_F(SaleDialog, AManualSaveAfterAnUnansweredTryCarriesItsTransaction) {
    Login();
    inet::Limits limits;
    limits.connect = 2000ms;
    // The client gives up after 400 ms while the server delays 1200 ms, so the save fails here and
    // is booked there.
    limits.transfer = 400ms;
    m_client->SetLimits(limits);
    CStringQueue store(m_folder + "/OffLineMode.dat");
    ASSERT_EQ(store.LoadFile(), 1);
    main.store = &store;
    // The first round sends the manual save to the server, the second puts it into the store.
    for (const int offline : {0, 1}) {
        LookUp();
        // Each round gets its own key, store01-10 and then store01-11, so the second sale is not
        // taken for the first.
        m_member.visit_key = "store01-" + std::to_string(10 + offline);
        const int booked = m_server->HistorySize();
        membership::Fault late;
        late.kind = membership::FaultKind::Slow;
        late.delay = 1200ms;
        m_server->InjectFault("/api/json/point/save", late);
        // The save after the receipt of 10,000, whose answer comes too late.
        {
            // The receipt is filled under its lock, and the block releases the lock before the
            // sale and the save use the receipt.
            std::lock_guard lock(m_receipts->Lock());
            m_receipts->payment_amount = 10000;
            m_receipts->total_amount = 10000;
            m_receipts->payment_string = "a:1#";
        }
        (void)m_sale.Receipt(1);
        // The unanswered try is online in both rounds; the round's own mode is set only for the
        // manual save.
        main.offline = 0;
        ASSERT_EQ(main.SaveSale(SaleSaveRequest{}).kind, SaleSaveOutcome::Kind::Failed);
        ASSERT_TRUE(main.unanswered.Open());
        // Kept now, because in the online round LastBody will return the manual save's body later.
        const Json::Value tried = LastBody("/api/json/point/save")["data"];
        // Waits at most 5 seconds, looking every 20 ms, until the late save is booked. Without the
        // wait the manual save could arrive first, and the count at the end would not show that a
        // repeat is recognised.
        for (auto end = std::chrono::steady_clock::now() + 5s;
             m_server->HistorySize() != booked + 1 && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(20ms);
        ASSERT_EQ(m_server->HistorySize(), booked + 1) << "the late save was not booked";

        main.offline = offline;
        main.links.clear();
        CManualSaveDlg& dlg = OpenSave();
        // Deliberately not the receipt's 10,000: the transaction must be carried over even if the
        // amounts differ.
        Digits(dlg, "20000");
        Key(dlg, CManualSaveDlg::kSaveButton);
        ASSERT_EQ(main.links.size(), 1u) << offline;
        EXPECT_EQ(main.links[0], Link(IDD_MANUALSAVE_DIALOG, RV_SUCCESS)) << offline;
        Json::Value sent;
        if (offline) {
            std::string line;
            ASSERT_EQ(store.GetFront(&line), 1);
            Json::Value body;
            // A stored line is encoded for the wire. If it cannot be decoded it becomes an empty
            // string, which fails to parse and so fails the test.
            ASSERT_TRUE(Json::Reader().parse(peers::WireDecode(line).value_or(""), body)) << line;
            sent = body["data"];
            // Leaves the store empty again after the check.
            store.PopFront();
        } else {
            sent = LastBody("/api/json/point/save")["data"];
        }
        EXPECT_EQ(sent["tran_id"].asString(), tried["tran_id"].asString()) << offline;
        EXPECT_EQ(sent["payment_number"].asString(), tried["payment_number"].asString()) << offline;
        EXPECT_EQ(sent["payment_amount"], 0) << offline << ": a manual save's amounts";
        // Online, the second save arrives under a known transaction and adds no entry. Offline, it
        // is still in the store. In both rounds the count stays one above the start.
        EXPECT_EQ(m_server->HistorySize(), booked + 1) << offline << ": the sale was booked twice";
        EXPECT_EQ(m_member.save_done, 1) << offline;
        // Closes the remembered try, so that the next round does not start with this sale's
        // transaction.
        main.unanswered.End();  // the sale has ended
    }
}

// A waiting receipt alone is no reason to save: the cashier must type something or have a use. Its
// amounts are taken once points are entered.
TEST_F(SaleDialog, NothingTypedAndNoUseDoesNothingEvenWithAWaitingReceipt) {
    Login();
    LookUp();
    {
        std::lock_guard lock(m_receipts->Lock());
        m_receipts->payment_amount = 13500;
        m_receipts->total_amount = 13500;
    }
    (void)m_sale.Receipt(1);
    CManualSaveDlg& dlg = OpenSave(1);
    // With payment mode 1 the dialog hides its cancel button.
    EXPECT_FALSE(dlg.Button(CManualSaveDlg::kCancelButton)->IsWindowVisible());
    Key(dlg, CManualSaveDlg::kSaveButton);
    EXPECT_TRUE(main.links.empty());
    EXPECT_EQ(SavesSent(), 0);
    // Points on the points tab take the receipt's amounts, with manual 0.
    Key(dlg, CManualSaveDlg::kPointTab);
    Digits(dlg, "300");
    Key(dlg, CManualSaveDlg::kSaveButton);
    ASSERT_EQ(SavesSent(), 1);
    const Json::Value saved = LastBody("/api/json/point/save")["data"];
    EXPECT_EQ(saved["payment_amount"].asInt(), 13500);
    EXPECT_EQ(saved["occur_point"].asInt(), 300);
    EXPECT_EQ(saved["manual_earn_yn"].asString(), "cd_n");
}

// ---- member card ----

TEST_F(SaleDialog, TheCardShowsTheMemberAndSendsTheMemoWithItsCheckedTags) {
    Login();
    LookUp("01012345678");
    // The card takes the (5678) it shows from the last group of this number.
    m_member.phone = "010-1234-5678";
    card = std::make_unique<CMemberInfoDlg>();
    ASSERT_TRUE(card->Create(IDD_MEMBERINFO_DIALOG, &main, nullptr, 0));
    card->SetFontA(&fonts[4], &fonts[1], &fonts[2], &fonts[3]);
    // Clear comes before UpdateData, as the other way round it could wipe what was just filled in.
    card->Clear();
    card->UpdateData(&m_member);
    card->ShowWindow(ui::SW_SHOW);
    Pump();
    const std::wstring drawn = probe::TextsOf(card->m_hWnd);
    for (const wchar_t* expected : {L"회원정보", L"김*지", L"(5678)님,", L"골드", L"12,000 P", L"1개", L"2016-08-20",
                                    L"3회", L"보유포인트", L"쿠폰", L"회원메모", L"주문메모"})
        EXPECT_NE(drawn.find(expected), std::wstring::npos) << text::WideToUtf8(expected);
    EXPECT_EQ(card->Button(CMemberInfoDlg::kFirstTag)->GetText(), L"단골");
    EXPECT_TRUE(card->Button(CMemberInfoDlg::kFirstTag)->m_bCheck);

    // A pick sends the memo with the stored tag the card shows checked.
    ui::PostMessage(card->m_hWnd, WM_BUTTONUP, CMemberInfoDlg::kPartyButton, 0);
    Pump();
    ASSERT_NE(card->m_pMemoEnumDlg, nullptr);
    ASSERT_EQ(card->m_pMemoEnumDlg->m_nChoices, 2);
    // The second of the two choices, which is why the button reads 2명 afterwards.
    ui::PostMessage(card->m_pMemoEnumDlg->m_hWnd, WM_BUTTONUP, CMemoEnumDlg::kFirstChoice + 1, 0);
    Pump();
    // A pick closes the picker and resets the card's pointer; the next press on the button opens a
    // new one.
    EXPECT_EQ(card->m_pMemoEnumDlg, nullptr);
    EXPECT_EQ(card->Button(CMemberInfoDlg::kPartyButton)->GetText(), L"2명");
    ASSERT_EQ(RequestsTo("/api/json/memo/pos/add"), 1);
    EXPECT_EQ(LastBody("/api/json/memo/pos/add")["data"]["tag_1"].asString(), "단골");

    // A pick whose picker was closed meanwhile (the card moved) is dropped.
    ui::PostMessage(card->m_hWnd, WM_BUTTONUP, CMemberInfoDlg::kPartyButton, 0);
    Pump();
    ASSERT_NE(card->m_pMemoEnumDlg, nullptr);
    // The pick only waits in the queue here. SetWindowPos acts at once and the move closes the
    // picker, so when Pump delivers messages the pick has no picker left.
    ui::PostMessage(card->m_pMemoEnumDlg->m_hWnd, WM_BUTTONUP, CMemoEnumDlg::kFirstChoice, 0);
    card->SetWindowPos(ui::HWND_TOP, 5, 5, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
    Pump();
    EXPECT_EQ(card->m_pMemoEnumDlg, nullptr);
    // Still the one request of the first pick, and the button keeps its text.
    EXPECT_EQ(RequestsTo("/api/json/memo/pos/add"), 1);
    EXPECT_EQ(card->Button(CMemberInfoDlg::kPartyButton)->GetText(), L"2명");

    ui::PostMessage(card->m_hWnd, WM_BUTTONUP, CMemberInfoDlg::kManualSaveButton, 0);
    Pump();
    ASSERT_FALSE(main.links.empty());
    EXPECT_EQ(main.links.back(), Link(IDD_MEMBERINFO_DIALOG, RV_MANUALSAVE));
}

TEST_F(SaleDialog, ANewMemberCardAsksForTheMemo) {
    // A record of its own, filled by hand; the card needs neither a login nor a look-up to show
    // it.
    CMemberParam member;
    // The record holds the name in the ANSI code page, hence the conversion. One character leaves
    // no middle to mask.
    member.user_name = text::Ansi("이");
    member.phone = "01098765432";
    member.customer_type = 1;
    card = std::make_unique<CMemberInfoDlg>();
    ASSERT_TRUE(card->Create(IDD_MEMBERINFO_DIALOG, &main, nullptr, 1));
    card->SetFontA(&fonts[4], &fonts[1], &fonts[2], &fonts[3]);
    card->Clear();
    card->UpdateData(&member);
    card->ShowWindow(ui::SW_SHOW);
    Pump();
    const std::wstring drawn = probe::TextsOf(card->m_hWnd);
    EXPECT_NE(drawn.find(L"신규 회원입니다. 회원 메모를 입력하세요!"), std::wstring::npos);
    EXPECT_EQ(drawn.find(L"보유스탬프"), std::wstring::npos);
    EXPECT_NE(drawn.find(L"01098765432님,"), std::wstring::npos);  // one character: no mask, no parentheses
    // With nothing picked yet, the button shows the name of its field in place of a value.
    EXPECT_EQ(card->Button(CMemberInfoDlg::kAgeButton)->GetText(), L"연령");
    EXPECT_EQ(card->m_strPoint, L"0 개");
}

}  // namespace
