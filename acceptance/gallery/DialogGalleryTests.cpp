// The dialog gallery: every dialog of the agent in its states, drawn by the real main window
// made in process against the membership peer and the tablet application, saved at its own
// size as a PNG into <build>/gallery with the page index.html that names them all. Each
// picture is checked for its size (the window's own) and for showing more than a blank
// background, and each dialog for the texts that tell its state apart.

#include "platform/ui/tests/Headless.h"

#include "acceptance/gallery/GalleryHarness.h"

#include "agent/api/HTTPClient.h"
#include "agent/core/Busy.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/AdminModeDlg.h"
#include "agent/dialogs/CancelReasonDlg.h"
#include "agent/dialogs/CancelSelectDlg.h"
#include "agent/dialogs/DetailsDlg.h"
#include "agent/dialogs/EveCancelDlg.h"
#include "agent/dialogs/HistoryDlg.h"
#include "agent/dialogs/ListCtrlADlg.h"
#include "agent/dialogs/ListCtrlBDlg.h"
#include "agent/dialogs/LoginDlg.h"
#include "agent/dialogs/ManualSaveDlg.h"
#include "agent/dialogs/MemberInfoDlg.h"
#include "agent/dialogs/MoreSelectDlg.h"
#include "agent/dialogs/PhoneInputDlg.h"
#include "agent/dialogs/PrintTestDlg.h"
#include "agent/dialogs/SavUseSelectDlg.h"
#include "agent/dialogs/SearchDlg.h"
#include "agent/dialogs/SetupDlg.h"
#include "agent/dialogs/SubButtonDlg.h"
#include "agent/dialogs/UseDlg.h"
#include "agent/main/BrellixDlg.h"
#include "agent/main/tests/InProcessAgent.h"
#include "agent/main/tests/MainWindowAccess.h"
#include "agent/res/DialogTemplates.h"
#include "agent/ui/ButtonEx.h"
#include "agent/ui/MessageDlg.h"
#include "agent/ui/WaitDlg.h"

#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Probe.h"
#include "platform/ui/Surface.h"
#include "platform/ui/tests/Legibility.h"
#include "platform/ui/tests/Watchdog.h"
#include "shared/settings/RegValues.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace probe = ui::probe;
using T = CBrellixDlgTest;
using gallery::Pump;
using gallery::PumpUntil;
using namespace std::chrono_literals;

const std::string kMember = "01012345678";  // the seed's member with points and a coupon
const std::string kNobody = "01055550000";  // a number the seed does not know
const std::string kOther = "01098765432";   // the seed's member without a rating: a first visit here

bool Has(const std::wstring& all, const std::wstring& part) { return all.find(part) != std::wstring::npos; }

// Texts under 3:1 against their face are unreadable at the till. The only pairs allowed below
// it are those whose text colour and face colour the dialog's design fixes both (a colour the
// paint handler fills, not one of our stand-in bitmaps), listed here with the place they show.
// None so far: every such pair reads at 3:1 or better (the list headers' grey 0x666666 on their
// black strip, 3.7:1, is the lowest).
struct LowContrastPair {
    COLORREF text, face;
    const char* where;
};
const std::vector<LowContrastPair> kFixedLowContrast = {};

// Fails the test for each text of the picture that reads under 3:1, naming the picture, the
// window that drew it, the text and its ratio.
void CheckLegibility(HWND hwnd, const std::string& file, const ui::Surface& picture) {
    for (const ui::test::Reading& r : ui::test::Measure(ui::test::TextsInPicture(hwnd), picture)) {
        if (r.ratio >= 3.0) continue;
        bool fixed = false;
        for (const LowContrastPair& p : kFixedLowContrast) fixed = fixed || (p.text == r.colour && p.face == r.face);
        if (!fixed) ADD_FAILURE() << file << " (" << ui::test::Describe(r) << ")";
    }
}

// Every text drawn into a window and its children, in list order.
std::wstring AllTexts(HWND top) {
    std::wstring out;
    std::set<HWND> inside{top};
    for (const auto& w : probe::ListWindows()) {
        if (w.hwnd != top && !inside.count(w.parent)) continue;
        inside.insert(w.hwnd);
        for (const auto& t : w.texts) out += t.text + L"\n";
    }
    return out;
}

class DialogGallery : public ::testing::Test, protected agenttest::InProcessAgent {
protected:
    static void SetUpTestSuite() { RegisterAgentDialogTemplates(); }

    DialogGallery() : InProcessAgent("mervane-gallery") {}

    void SetUp() override {
        ASSERT_TRUE(Ready()) << "the install folder, the settings or the logs";
        const int port = StartServer(root.File("served"));
        ASSERT_GT(port, 0);
        WriteSettings({.serverPort = std::to_string(port), .updateUrl = "http://127.0.0.1", .updatePort = "8080"});
        fs::create_directories(gallery::Folder());
        camera = std::make_unique<gallery::Camera>(
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_",
            [this](HWND hwnd, const std::string& file, const std::string& caption) { Save(hwnd, file, caption); });
    }

    void TearDown() override {
        camera.reset();
        Close();
        // The page lists what this test drew even when a check failed, so people see why.
        EXPECT_TRUE(gallery::WriteList(list, entries));
        EXPECT_TRUE(gallery::WriteIndex());
    }

    // The main window up, its login dialog shown, the tablet linked.
    void Open() {
        ASSERT_TRUE(InProcessAgent::Open()) << "the main window or the tablet link";
        ASSERT_NE(T::Login(*dlg), nullptr);
    }

    // Logs the point store (or another store of the seed) in through the login dialog, as a
    // cashier does.
    void LogIn(const std::wstring& id = L"store01", const std::wstring& password = L"pass01") {
        CLoginDlg* login = T::Login(*dlg);
        ASSERT_NE(login, nullptr);
        TypeInto(CLoginDlg::kIdEdit, id);
        TypeInto(CLoginDlg::kPasswordEdit, password);
        PressControl(CLoginDlg::kLoginButton);
        ASSERT_TRUE(PumpUntil([this] { return dlg->IsLoggedIn(); }, 20s)) << "the store login";
        Pump();
    }
    void TypeInto(UINT id, const std::wstring& text) {
        const auto edit = probe::FindControl(static_cast<int>(id));
        ASSERT_TRUE(edit) << id;
        ASSERT_TRUE(probe::Click(edit->hwnd));
        probe::Type(text);
        Pump();
    }
    void PressControl(UINT id) {
        const auto control = probe::FindControl(static_cast<int>(id));
        ASSERT_TRUE(control) << id;
        ASSERT_TRUE(probe::Click(control->hwnd));
        Pump();
    }
    // A key or button of a skinned dialog, the way its release reaches it.
    void Press(ui::CWnd* dialog, UINT id) {
        ASSERT_NE(dialog, nullptr);
        ui::PostMessage(dialog->m_hWnd, WM_BUTTONUP, id, 0);
        Pump();
    }
    void Digits(ui::CWnd* dialog, const std::string& digits) {
        for (char d : digits) Press(dialog, d == '0' ? 8026u : static_cast<UINT>(8017 + (d - '1')));
    }

    // Saves hwnd as <file>.png and checks the picture: the window's own size, and more than a
    // flat background. Returns the picture (null when it could not be saved).
    std::shared_ptr<ui::Surface> Save(HWND hwnd, const std::string& file, const std::string& caption) {
        probe::ListWindows();  // the pending paints first
        const std::string path = gallery::Folder() + "/" + file + ".png";
        EXPECT_TRUE(probe::SavePng(hwnd, path)) << file;
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        auto picture = ui::DecodePng(bytes.str());
        EXPECT_TRUE(picture) << file;
        if (!picture) return nullptr;
        entries.push_back({file, caption});
        shotTexts[file] = AllTexts(hwnd);
        pictures[file] = picture;
        RECT r{};
        if (ui::CWnd* w = ui::CWnd::FromHandle(hwnd)) w->GetWindowRect(&r);
        EXPECT_EQ(picture->Width(), r.right - r.left) << file;
        EXPECT_EQ(picture->Height(), r.bottom - r.top) << file;
        std::set<ui::Pixel> colours;
        for (int y = 0; y < picture->Height() && colours.size() < 8; y += 3)
            for (int x = 0; x < picture->Width() && colours.size() < 8; x += 3) colours.insert(picture->At(x, y));
        EXPECT_GE(colours.size(), 3u) << file << " shows next to nothing";
        CheckLegibility(hwnd, file, *picture);
        return picture;
    }
    // The two pictures of the floating window differ inside the lamp with control id `lamp`
    // and are equal everywhere else.
    void ExpectOnlyLampDiffers(const ui::Surface& before, const ui::Surface& after, int lamp) {
        ASSERT_EQ(before.Width(), after.Width());
        ASSERT_EQ(before.Height(), after.Height());
        const auto icon = probe::FindControl(lamp);
        ASSERT_TRUE(icon) << lamp;
        RECT window{};
        dlg->GetWindowRect(&window);
        const RECT r{icon->rect.left - window.left, icon->rect.top - window.top, icon->rect.right - window.left,
                     icon->rect.bottom - window.top};
        ASSERT_GT(r.right, r.left);
        int inside = 0, outside = 0;
        for (int y = 0; y < before.Height(); ++y)
            for (int x = 0; x < before.Width(); ++x) {
                if (before.At(x, y) == after.At(x, y)) continue;
                (x >= r.left && x < r.right && y >= r.top && y < r.bottom ? inside : outside)++;
            }
        EXPECT_GT(inside, 0) << "the lamp looks the same";
        EXPECT_EQ(outside, 0) << "pixels outside the lamp changed";
    }
    // Saves a dialog and checks that it shows every one of texts.
    void Shot(ui::CWnd* dialog, const std::string& file, const std::string& caption,
              std::initializer_list<const wchar_t*> texts = {}) {
        ASSERT_NE(dialog, nullptr) << file;
        ASSERT_TRUE(dialog->m_hWnd) << file;
        Pump();
        EXPECT_TRUE(dialog->IsWindowVisible()) << file;
        Save(dialog->m_hWnd, file, caption);
        const std::wstring shown = AllTexts(dialog->m_hWnd);
        for (const wchar_t* t : texts) EXPECT_TRUE(Has(shown, t)) << file << " lacks " << text::WideToUtf8(t);
    }
    // Photographs the box that act brings up as file, answers it (OK or Cancel) and checks
    // that it says text.
    void Boxed(const std::string& file, const std::string& caption, const std::function<void()>& act,
               const wchar_t* text, UINT answer = gallery::Camera::kOk) {
        const size_t before = camera->boxes.size();
        camera->ExpectBox(file, caption, answer);
        act();
        ASSERT_TRUE(PumpUntil([&] { return camera->boxes.size() > before; }, 10s)) << file << " never came up";
        EXPECT_TRUE(Has(camera->boxes[before], text)) << file << " says " << text::WideToUtf8(camera->boxes[before]);
        seenBoxes = camera->boxes.size();
    }
    // Clicks row (from 0) of a list control, x pixels from its left.
    void ClickRow(ui::CWnd* list, int row, int x) {
        ASSERT_NE(list, nullptr);
        POINT p{x, 43 * row + 20};
        list->ClientToScreen(&p);
        probe::Click(p);
        Pump();
    }
    // The boxes the camera answered since the call before, joined.
    std::wstring NewBoxes() {
        std::wstring out;
        for (size_t i = seenBoxes; i < camera->boxes.size(); ++i) out += camera->boxes[i] + L"|";
        seenBoxes = camera->boxes.size();
        return out;
    }
    // Two saves of the seed member, so that the history has a save with a coupon and a use.
    void TwoSales() {
        CHTTPClient* client = g_pHTTPClient;
        ASSERT_NE(client, nullptr);
        CMemberParam& member = T::MemberParam(*dlg);
        ASSERT_EQ(client->CmdMemberInfo(kMember.c_str()), 1);
        member.visit_key = "store01-1471950001";
        VCOUPONLIST coupons = member.coupon_list;
        ASSERT_EQ(client->CmdPointUseSave(10000, &coupons, 0, 10000, 0, 0, "latte:1#"), 1);
        member.visit_key = "store01-1471950002";
        const VCOUPONLIST none;
        ASSERT_EQ(client->CmdPointUseSave(0, &none, 0, 0, 1000, 0, ""), 1);
        member.Reset();
    }

    ui::test::Watchdog watchdog{"dialog gallery", std::chrono::seconds(100)};
    std::string list;
    std::vector<gallery::Entry> entries;
    std::unique_ptr<gallery::Camera> camera;
    size_t seenBoxes = 0;
    std::map<std::string, std::wstring> shotTexts;                 // every picture's drawn texts, by file
    std::map<std::string, std::shared_ptr<ui::Surface>> pictures;  // every picture, by file
};

TEST_F(DialogGallery, LoginFloatingWindowAndSubButtons) {
    list = "1 login and floating window";
    Open();
    Save(dlg->m_hWnd, "floating_logged_out", "floating window, nobody logged in");
    CLoginDlg* login = T::Login(*dlg);
    Shot(login, "login_empty", "login (empty)", {L"로그인"});

    // Neither field filled: the dialog refuses with a box.
    camera->ExpectBox("login_error_box", "login: the box of a missing entry");
    PressControl(CLoginDlg::kLoginButton);
    ASSERT_TRUE(PumpUntil([this] { return !camera->boxes.empty(); }, 5s)) << "the login's box";
    EXPECT_FALSE(dlg->IsLoggedIn());

    TypeInto(CLoginDlg::kIdEdit, L"store01");
    TypeInto(CLoginDlg::kPasswordEdit, L"wrongpw");
    Shot(T::Login(*dlg), "login_filled", "login (filled; the password masked)", {L"store01"});
    EXPECT_FALSE(Has(AllTexts(T::Login(*dlg)->m_hWnd), L"wrongpw")) << "the password is never drawn in the clear";
    camera->ExpectBox("login_refused_box", "login: the server refused the password");
    PressControl(CLoginDlg::kLoginButton);
    ASSERT_TRUE(PumpUntil([this] { return camera->boxes.size() >= 2; }, 10s)) << "the refusal's box";
    EXPECT_FALSE(dlg->IsLoggedIn());

    // The refusal empties both fields; the right password ends with the floating window online.
    EXPECT_FALSE(Has(AllTexts(T::Login(*dlg)->m_hWnd), L"store01")) << "the refusal empties the fields";
    ASSERT_NO_FATAL_FAILURE(LogIn());
    // The tablet counts as online once it answered a ping: the ping goes out, its answer comes
    // back, and the next ping's turn shows the tablet online. A ping's turn comes 3 s after the
    // last frame sent, and the frames that waited for the login go out first.
    for (int turn = 0; turn < 3 && tablet.CountOf(0x19) == 0; ++turn) {
        clock.Advance(CBrellixDlg::kPingIntervalMs);
        dlg->Thread2Step(clock.TickMs());
        tablet.WaitForCount(0x19, 1, 1s);
    }
    ASSERT_EQ(tablet.CountOf(0x19), 1) << "one ping after the login";
    ASSERT_TRUE(PumpUntil(
        [this] {
            dlg->Thread2Step(clock.TickMs());
            return MainLog().find("[Info] 핑을 받았습니다!") != std::string::npos;
        },
        5s))
        << "the tablet never answered the ping";
    clock.Advance(CBrellixDlg::kPingIntervalMs);
    dlg->Thread2Step(clock.TickMs());
    Pump();
    ASSERT_EQ(dlg->StateServer(), 1);
    ASSERT_EQ(dlg->StateTablet(), 1);
    const auto online = Save(dlg->m_hWnd, "floating_online", "floating window, logged in (server and tablet online)");
    T::SetStates(*dlg, 0, 0, 0);
    Save(dlg->m_hWnd, "floating_offline", "floating window, server and tablet offline");
    T::SetStates(*dlg, 1, 1, 1);
    ASSERT_EQ(T::Sale(*dlg).StateMember(), 1) << "the sale has a member";
    const auto member = Save(dlg->m_hWnd, "floating_member", "floating window, a member identified");
    T::SetStates(*dlg, 1, 1, 0);
    // A member identified lights the member lamp and nothing else changes.
    ASSERT_TRUE(online && member);
    ASSERT_NO_FATAL_FAILURE(ExpectOnlyLampDiffers(*online, *member, IDC_STATE_MEMBER));

    // A click opens the sub-buttons.
    ASSERT_TRUE(probe::Click(dlg->m_hWnd));
    Pump();
    Save(dlg->m_hWnd, "floating_clicked", "floating window, clicked (sub-buttons out)");
    const char* names[] = {"sub_button_point", "sub_button_cancel", "sub_button_more", "sub_button_reset"};
    const char* captions[] = {"sub-button: save or use points", "sub-button: cancel", "sub-button: more",
                              "sub-button: reset"};
    int shown = 0;
    for (int i = 0; i < 4; ++i) {
        CSubButtonDlg* sub = T::Sub(*dlg, i);
        ASSERT_NE(sub, nullptr);
        if (!sub->IsWindowVisible())
            sub->ShowWindow(ui::SW_SHOW);  // the reset shows during a sale only
        else
            ++shown;
        Shot(sub, names[i], captions[i]);
    }
    EXPECT_EQ(shown, 3) << "point, cancel and more come out of an idle floating window";
}

TEST_F(DialogGallery, StatusPanelsAndWaitPanels) {
    list = "2 status, wait and reconnect panels";
    Open();
    LogIn();
    const struct {
        int mode;
        const char* caption;
        const wchar_t* text;
    } modes[] = {
        {1, "status panel 1: the customer types the number", L"회원 번호 입력 중..."},
        {2, "status panel 2: SMS code being typed", L"SMS 인증번호 입력 중..."},
        {3, "status panel 3: use password being typed", L"사용 비밀번호 입력 중..."},
        {4, "status panel 4: points saved", nullptr},
        {5, "status panel 5: a use waits", nullptr},
        {6, "status panel 6: a use verified", L"인증완료"},
        {7, "status panel 7: saved with a use", nullptr},
        {8, "status panel 8", nullptr},
        {9, "status panel 9", nullptr},
        {10, "status panel 10: switched offline", L"오프라인으로 전환되었습니다."},
        {11, "status panel 11: back online", L"온라인으로 전환되었습니다."},
    };
    for (const auto& m : modes) {
        ASSERT_EQ(T::ShowMessage(*dlg, m.mode, L"홍*동(5678)", L"아메리카노 1잔", 1200, 3000), 1);
        CMessageDlg* panel = T::Panel(*dlg);
        if (m.text)
            Shot(panel, "status_panel_mode" + std::to_string(m.mode), m.caption, {m.text});
        else
            Shot(panel, "status_panel_mode" + std::to_string(m.mode), m.caption);
    }
    ASSERT_EQ(T::ShowIng(*dlg, L"가맹점 정보를 동기화하고 있습니다.\n잠시만 기다려주십시오."), 1);
    Shot(T::Wait(*dlg), "please_wait", "please wait", {L"잠시만 기다려주십시오."});
    ASSERT_EQ(T::ShowReconnect(*dlg), 1);
    Shot(T::Reconnect(*dlg), "reconnect", "reconnecting to the tablet");
}

TEST_F(DialogGallery, SaleDialogs) {
    list = "3 sale";
    Open();
    LogIn();

    // The member card of a known member, its memo picker, and the card after a pick.
    T::MemberParam(*dlg).phone = kMember;
    ASSERT_EQ(T::ShowMember(*dlg), 1);
    CMemberInfoDlg* card = T::MemberCard(*dlg);
    Shot(card, "member_info", "member information (a member of the seed)", {L"회원정보", L"(5678)님,"});
    Press(card, CMemberInfoDlg::kAgeButton);
    ASSERT_NE(card->m_pMemoEnumDlg, nullptr) << "the age picker";
    Shot(card->m_pMemoEnumDlg, "memo_picker", "memo picker over the card (age)");
    Press(card->m_pMemoEnumDlg, CMemoEnumDlg::kFirstChoice);
    Shot(card, "member_info_memo", "member information with a memo picked");
    T::MemberParam(*dlg).phone = kNobody;
    ASSERT_EQ(T::ShowMember(*dlg), 1);
    Shot(T::MemberCard(*dlg), "member_info_new", "member information (a first visit)");
    T::CloseAll(*dlg);

    ASSERT_EQ(T::ShowSavUse(*dlg), 1);
    Shot(T::SavUse(*dlg), "save_or_use", "save or use", {L"적립/사용"});
    T::CloseAll(*dlg);

    ASSERT_EQ(T::ShowPhone(*dlg, 0), 1);
    CPhoneInputDlg* phone = T::Phone(*dlg);
    Shot(phone, "phone_input_empty", "phone input (empty)", {L"회원 전화번호 입력"});
    Digits(phone, "1234");
    camera->ExpectBox("phone_input_error_box", "phone input: the box of a short number");
    Press(phone, CPhoneInputDlg::kInputButton);
    ASSERT_TRUE(PumpUntil([this] { return camera->boxes.size() >= 1; }, 5s)) << "the short number's box";
    Shot(T::Phone(*dlg), "phone_input_short", "phone input (a number too short)");
    Digits(T::Phone(*dlg), "5678");
    Shot(T::Phone(*dlg), "phone_input_filled", "phone input (filled)", {L"010-1234-5678"});
    T::CloseAll(*dlg);
    ASSERT_EQ(T::ShowPhone(*dlg, 1), 1);
    Shot(T::Phone(*dlg), "phone_input_offline", "phone input (offline)");
    T::CloseAll(*dlg);

    // The manual save for the seed member.
    T::MemberParam(*dlg).phone = kMember;
    ASSERT_EQ(g_pHTTPClient->CmdMemberInfo(kMember.c_str()), 1);
    ASSERT_EQ(T::ShowManualSave(*dlg, 0, 0), 1);
    CManualSaveDlg* save = T::ManualSave(*dlg);
    Shot(save, "manual_save_empty", "manual save (empty)", {L"수동적립"});
    // Without an amount the save button does nothing.
    Press(save, CManualSaveDlg::kSaveButton);
    EXPECT_EQ(camera->boxes.size(), 1u);
    ASSERT_EQ(T::ManualSave(*dlg), save);
    Digits(T::ManualSave(*dlg), "12000");
    Shot(T::ManualSave(*dlg), "manual_save_filled", "manual save (an amount typed)", {L"12,000"});
    Press(T::ManualSave(*dlg), CManualSaveDlg::kPointTab);
    Shot(T::ManualSave(*dlg), "manual_save_points", "manual save (points tab)");
    T::CloseAll(*dlg);
    ASSERT_EQ(T::ShowManualSave(*dlg, 0, 1), 1);
    Shot(T::ManualSave(*dlg), "manual_save_offline", "manual save (offline)");
    T::CloseAll(*dlg);
}

TEST_F(DialogGallery, UseHistorySearchAndCancel) {
    list = "4 use, history, search and cancel";
    Open();
    LogIn();

    // The use of the seed member's balance, its amount, an amount beyond the balance, the coupons.
    T::MemberParam(*dlg).phone = kMember;
    ASSERT_EQ(g_pHTTPClient->CmdMemberInfo(kMember.c_str()), 1);
    ASSERT_EQ(T::ShowUse(*dlg), 1);
    CUseDlg* use = T::Use(*dlg);
    Shot(use, "use_points_empty", "use: points (empty)", {L"사용하기"});
    Digits(use, "1000");
    Shot(T::Use(*dlg), "use_points_filled", "use: points (1,000 typed)", {L"1,000"});
    Digits(T::Use(*dlg), "000");
    camera->ExpectBox("use_error_box", "use: the box of an amount beyond the balance");
    Press(T::Use(*dlg), CUseDlg::kRequestButton);
    ASSERT_TRUE(PumpUntil([this] { return camera->boxes.size() >= 1; }, 5s)) << "the balance's box";
    Press(T::Use(*dlg), CUseDlg::kCouponTab);
    Shot(T::Use(*dlg), "use_coupons", "use: coupon tab");
    if (T::Use(*dlg)->m_pCouponPage) Shot(T::Use(*dlg)->m_pCouponPage.get(), "coupon_list", "coupon list page");
    T::CloseAll(*dlg);
    T::MemberParam(*dlg).Reset();

    // An empty history first, then the page with two sales.
    ASSERT_EQ(g_pHTTPClient->CmdHistory(1, kNobody, "", "", ""), 1);
    camera->ExpectBox("history_empty_box", "history: the box of a search without entries");
    ASSERT_EQ(T::ShowHistory(*dlg), 1);
    Pump();
    Shot(T::History(*dlg), "history_empty", "history (no entries)");
    NewBoxes();
    T::CloseAll(*dlg);
    TwoSales();
    ASSERT_EQ(g_pHTTPClient->CmdHistory(1, kMember, "", "", ""), 1);
    ASSERT_EQ(T::ShowHistory(*dlg), 1);
    CHistoryDlg* history = T::History(*dlg);
    Shot(history, "history_page", "history (page 1)", {L"10,000"});
    ASSERT_NE(history->m_pListDlg, nullptr);
    Shot(history->m_pListDlg.get(), "history_list_page", "history: its list page");
    // The cashier checks the save of 10,000 won.
    int row = -1;
    for (int i = 0; i < history->List()->GetItemCount() && row < 0; ++i)
        if (Has(history->List()->GetItemText(i, 3), L"10,000")) row = i;
    ASSERT_GE(row, 0);
    POINT p{200, 43 * row + 20};
    history->List()->ClientToScreen(&p);
    probe::Click(p);
    Pump();
    Shot(T::History(*dlg), "history_checked", "history (a row checked)");

    camera->ExpectModal(L"결제 상세 내역", "payment_details", "payment details", CDetailsDlg::kOkId);
    Press(T::History(*dlg), CHistoryDlg::kDetails);
    ASSERT_TRUE(PumpUntil([this] { return camera->modals.size() >= 1; }, 5s)) << "the payment details";
    Pump();
    // The cancel: confirmation box, then the reason dialog, which the camera closes unanswered.
    camera->ExpectBox("cancel_confirm_box", "cancel: the confirmation");
    camera->ExpectModal(L"취소 사유 선택", "cancel_reason", "cancel reason", CCancelReasonDlg::kCloseId);
    Press(T::History(*dlg), CHistoryDlg::kCancel);
    ASSERT_TRUE(PumpUntil([this] { return camera->modals.size() >= 2; }, 10s)) << "the cancel reason";
    Pump();
    NewBoxes();
    T::CloseAll(*dlg);

    // The search in both modes, empty, filled, and refused.
    ASSERT_EQ(T::ShowSearch(*dlg, 0), 1);
    Shot(T::Search(*dlg), "search_phone_empty", "search by phone (empty)");
    Digits(T::Search(*dlg), "12");
    camera->ExpectBox("search_phone_error_box", "search by phone: the box of a short number");
    Press(T::Search(*dlg), CSearchDlg::kSearchButton);
    ASSERT_TRUE(PumpUntil([this] { return !NewBoxes().empty(); }, 5s)) << "the short number's box";
    Digits(T::Search(*dlg), "34");
    Shot(T::Search(*dlg), "search_phone_filled", "search by phone (last four digits)", {L"1234"});
    T::CloseAll(*dlg);
    ASSERT_EQ(T::ShowSearch(*dlg, 1), 1);
    Shot(T::Search(*dlg), "search_date_empty", "search by day (empty)");
    Press(T::Search(*dlg), CSearchDlg::kTodayButton);
    Shot(T::Search(*dlg), "search_date_filled", "search by day (today)", {L"/"});
    T::CloseAll(*dlg);

    // The cancel choice, and its recent entries.
    ASSERT_EQ(T::ShowCancelSelect(*dlg), 1);
    Shot(T::CancelSelect(*dlg), "cancel_choice", "cancel choice", {L"직전 내역"});
    Press(T::CancelSelect(*dlg), CCancelSelectDlg::kRecent);
    ASSERT_TRUE(PumpUntil([this] { return T::EveCancel(*dlg) != nullptr; }, 5s)) << "the last-sale cancel";
    Shot(T::EveCancel(*dlg), "last_sale_cancel", "last-sale cancel");
    T::CloseAll(*dlg);
}

TEST_F(DialogGallery, MoreMenuSetupPrintTestAndAdministrator) {
    list = "5 more menu, setup and administrator";
    Open();
    LogIn();
    ASSERT_EQ(T::ShowMore(*dlg), 1);
    Shot(T::More(*dlg), "more_menu_online", "more menu (online)", {L"오프라인 모드"});
    Press(T::More(*dlg), CMoreSelectDlg::kModeButton);
    ASSERT_TRUE(dlg->IsOffLine());
    Shot(T::More(*dlg), "more_menu_offline", "more menu (offline)", {L"온라인 모드"});
    Press(T::More(*dlg), CMoreSelectDlg::kModeButton);
    T::CloseAll(*dlg);

    ASSERT_EQ(T::ShowSetup(*dlg), 1);
    Shot(T::Setup(*dlg), "setup", "setup (the current settings)", {L"팝업창 보기 방식"});
    Press(T::Setup(*dlg), CSetupDlg::kIconMode);
    Press(T::Setup(*dlg), CSetupDlg::kPhone15);
    Shot(T::Setup(*dlg), "setup_changed", "setup (icon view, 15 seconds chosen)");
    T::CloseAll(*dlg);

    ASSERT_EQ(T::ShowPrintTest(*dlg), 1);
    Shot(T::PrintTest(*dlg), "print_test", "print test");
    T::CloseAll(*dlg);

    T::EnterAdmin(*dlg);
    CAdminModeDlg* admin = T::Admin(*dlg);
    ASSERT_NE(admin, nullptr);
    Shot(admin, "admin_settings", "administrator settings (filled from the settings files)",
         {L"업데이트 서버", L"Revision File", L"127.0.0.1", L"OKPOS", L"COM3"});
    ui::CWnd* port = admin->GetDlgItem(CAdminModeDlg::kUpdatePort);
    ASSERT_NE(port, nullptr);
    port->SetWindowText(L"port");
    camera->ExpectBox("admin_settings_error_box", "administrator settings: the box of a bad port");
    PressControl(CAdminModeDlg::kApplyButton);
    ASSERT_TRUE(PumpUntil([this] { return !camera->boxes.empty(); }, 5s)) << "the bad port's box";
    Shot(T::Admin(*dlg), "admin_settings_error", "administrator settings (a bad port refused)", {L"port"});
}

TEST_F(DialogGallery, LoginBoxesAndTheKeptId) {
    list = "6 login boxes";
    // The id kept from the last start: the check box checked and the id filled in.
    ASSERT_TRUE(WriteRegDword(L"IDSave", 1));
    ASSERT_TRUE(WriteRegString(L"store01"));
    Open();
    Shot(T::Login(*dlg), "login_saved_id", "login (the id kept from the last start)", {L"store01", L"아이디 저장"});
    const auto keep = probe::FindControl(static_cast<int>(CLoginDlg::kSaveIdButton));
    ASSERT_TRUE(keep);
    auto* box = dynamic_cast<CButtonEx*>(ui::CWnd::FromHandle(keep->hwnd));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->m_bCheck) << "아이디 저장 shows checked";

    Boxed(
        "login_no_password_box", "login: the box of a missing password",
        [this] { PressControl(CLoginDlg::kLoginButton); }, L"비밀번호를 입력하여주세요.");
    // The administrator login checked locally: a wrong password is refused and both fields emptied.
    PressControl(CLoginDlg::kAdminButton);
    TypeInto(CLoginDlg::kPasswordEdit, L"wrong");
    Shot(T::Login(*dlg), "login_admin_mode", "login (administrator mode checked)", {L"관리자 모드"});
    Boxed(
        "login_admin_refused_box", "login: the administrator login refused",
        [this] { PressControl(CLoginDlg::kLoginButton); }, L"일치하지 않습니다");
    EXPECT_FALSE(Has(AllTexts(T::Login(*dlg)->m_hWnd), L"store01")) << "the refusal empties the fields";
    // The close button asks first; Cancel leaves the agent running with its login open.
    Boxed(
        "login_close_confirm_box", "login: the close confirmation (answered Cancel)", [this] { PressControl(8001); },
        L"정말 종료하시겠습니까?", gallery::Camera::kCancel);
    Pump();
    ASSERT_NE(T::Login(*dlg), nullptr);
    EXPECT_TRUE(T::Login(*dlg)->IsWindowVisible());

    // The receipt port held by another program, told once the start-up has finished; every
    // line shows whole.
    Boxed(
        "receipt_port_box", "start: the box of a receipt port held by another program",
        [this] { ui::PostMessage(dlg->m_hWnd, kMsgReceiptPortClosed, 5000, 0); },
        L"영수증 포트 5000번을 열 수 없습니다.");
    for (const wchar_t* line : {L"다른 프로그램이 쓰고 있습니다.", L"포트를 비우고 브렐릭스를", L"다시 시작할 때까지",
                                L"영수증을 받을 수 없습니다."})
        EXPECT_TRUE(Has(camera->boxes.back(), line)) << text::WideToUtf8(camera->boxes.back());
}

TEST_F(DialogGallery, SaleBoxesAndRarerStates) {
    list = "7 sale boxes and rarer states";
    Open();
    LogIn();
    CHTTPClient* client = g_pHTTPClient;
    ASSERT_NE(client, nullptr);

    // A member of the chain on a first visit to this store, and a memo the server refuses.
    T::MemberParam(*dlg).phone = kOther;
    ASSERT_EQ(T::ShowMember(*dlg), 1);
    CMemberInfoDlg* card = T::MemberCard(*dlg);
    Shot(card, "member_info_new_customer", "member information (a first visit to this store)",
         {L"신규 방문 고객입니다. 회원 메모를 입력하세요!"});
    server->InjectFault("/api/json/memo/pos/add", {.kind = membership::FaultKind::Code, .code = "E9999"});
    Press(card, CMemberInfoDlg::kAgeButton);
    ASSERT_NE(card->m_pMemoEnumDlg, nullptr) << "the age picker";
    Boxed(
        "member_info_memo_error_box", "member information: the box of a memo the server refused",
        [&] { Press(card->m_pMemoEnumDlg, CMemoEnumDlg::kFirstChoice); }, L"(에러코드 : E9999");
    T::CloseAll(*dlg);

    // The history asked from the save-or-use choice fails.
    ASSERT_EQ(T::ShowSavUse(*dlg), 1);
    server->InjectFault("/api/json/member/pos", {.kind = membership::FaultKind::Code, .code = "E9999"});
    Boxed(
        "save_or_use_history_error_box", "save or use: the box of a history the server refused",
        [this] { Press(T::SavUse(*dlg), CSavUseSelectDlg::kHistoryButton); }, L"(에러코드 : E9999");
    T::CloseAll(*dlg);

    // The use dialog's boxes: the rules, a coupon's details, the confirmation; a checked coupon.
    T::MemberParam(*dlg).phone = kMember;
    ASSERT_EQ(client->CmdMemberInfo(kMember.c_str()), 1);
    ASSERT_EQ(T::ShowUse(*dlg), 1);
    Digits(T::Use(*dlg), "1050");
    Boxed(
        "use_rule_box", "use: the box of an amount off the store's rules",
        [this] { Press(T::Use(*dlg), CUseDlg::kRequestButton); }, L"차감 포인트를 확인해주세요!");
    Press(T::Use(*dlg), CUseDlg::kCouponTab);
    ASSERT_TRUE(T::Use(*dlg)->m_pCouponPage);
    ui::CWnd* coupons = T::Use(*dlg)->m_pCouponPage->List();
    ClickRow(coupons, 0, 100);
    Shot(T::Use(*dlg), "use_coupon_checked", "use: a coupon checked", {L"아메리카노 무료"});
    Boxed(
        "use_coupon_details_box", "use: the details of a coupon", [&] { ClickRow(coupons, 0, 250); },
        L"* 쿠폰명: 아메리카노 무료");
    Press(T::Use(*dlg), CUseDlg::kPointTab);
    Digits(T::Use(*dlg), "1000");
    Boxed(
        "use_confirm_box", "use: the confirmation (answered Cancel)",
        [this] { Press(T::Use(*dlg), CUseDlg::kRequestButton); }, L"입력하신 내역을 사용 요청하시겠습니까?",
        gallery::Camera::kCancel);
    ASSERT_NE(T::Use(*dlg), nullptr) << "Cancel keeps the use dialog";
    T::CloseAll(*dlg);

    // After a confirmed use the manual save offers no cancel.
    T::MemberParam(*dlg).use_done = 1;
    ASSERT_EQ(T::ShowManualSave(*dlg, 0, 0), 1);
    Shot(T::ManualSave(*dlg), "manual_save_after_use", "manual save after a confirmed use (no cancel button)");
    ui::CWnd* cancel = T::ManualSave(*dlg)->GetDlgItem(CManualSaveDlg::kCancelButton);
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->IsWindowVisible());
    EXPECT_FALSE(Has(shotTexts["manual_save_after_use"], L"수동적립 취소"));
    T::MemberParam(*dlg).use_done = 0;
    T::CloseAll(*dlg);
    T::MemberParam(*dlg).Reset();

    // The search's refusals: a day left empty, a number of the wrong length.
    ASSERT_EQ(T::ShowSearch(*dlg, 1), 1);
    const auto date = probe::FindControl(static_cast<int>(CSearchDlg::kDateEdit));
    ASSERT_TRUE(date);
    ASSERT_TRUE(probe::Click(date->hwnd));
    Press(T::Search(*dlg), 8027);  // "Clear"
    Boxed(
        "search_date_error_box", "search by day: the box of a day not given",
        [this] { Press(T::Search(*dlg), CSearchDlg::kSearchButton); }, L"날짜 및 시간 입력 오류입니다.");
    T::CloseAll(*dlg);
    ASSERT_EQ(T::ShowSearch(*dlg, 0), 1);
    Digits(T::Search(*dlg), "12345");
    Boxed(
        "search_phone_format_box", "search by phone: the box of a number of the wrong length",
        [this] { Press(T::Search(*dlg), CSearchDlg::kSearchButton); }, L"번호 형식이 올바르지 않습니다.");
    T::CloseAll(*dlg);
}

// A page as the server may give it: an entry saved offline, one already cancelled, and a save of
// more points than the member holds now.
const char* const kRarePage = R"({"code":"G0000","data":{"page":1,"prev":"","next":"","phone":"","ymd":"",
"start_time":"","end_time":"","customer_list":[
{"customer_key":1001,"phone":"010-1234-5678","customer_tel_3":"5678","payment_key":91,"visit_key":"VO","point_key":11,
 "occur_point":100,"use_point":0,"payment_amount":2000,"visit_datetime":"2016-08-24 11:00:00","type":"save",
 "cancel_datetime":"","occur_point_datetime":"2016-08-24 11:00:00","use_point_datetime":"",
 "payment_amount_datetime":"2016-08-24 11:00:00","detail":"","earn_system":"cd_point","offline_mode":"cd_y",
 "cancel_reason":"","coupon_list":[]},
{"customer_key":1001,"phone":"010-1234-5678","customer_tel_3":"5678","payment_key":92,"visit_key":"VC","point_key":11,
 "occur_point":300,"use_point":0,"payment_amount":6000,"visit_datetime":"2016-08-24 12:00:00","type":"취소",
 "cancel_datetime":"2016-08-24 12:30:00","occur_point_datetime":"2016-08-24 12:00:00","use_point_datetime":"",
 "payment_amount_datetime":"2016-08-24 12:00:00","detail":"","earn_system":"cd_point","offline_mode":"",
 "cancel_reason":"결제 취소","coupon_list":[]},
{"customer_key":1001,"phone":"010-1234-5678","customer_tel_3":"5678","payment_key":93,"visit_key":"VB","point_key":11,
 "occur_point":999999,"use_point":0,"payment_amount":9000,"visit_datetime":"2016-08-24 13:00:00","type":"save",
 "cancel_datetime":"","occur_point_datetime":"2016-08-24 13:00:00","use_point_datetime":"",
 "payment_amount_datetime":"2016-08-24 13:00:00","detail":"","earn_system":"cd_point","offline_mode":"",
 "cancel_reason":"","coupon_list":[]}]}})";

TEST_F(DialogGallery, HistoryOfflineEntriesAndCancelOutcomes) {
    list = "8 history entries and cancel outcomes";
    Open();
    LogIn();
    server->InjectFault("/api/json/member/pos", {.kind = membership::FaultKind::Body, .body = kRarePage});
    ASSERT_EQ(g_pHTTPClient->CmdHistory(1, "", "", "", ""), 1);
    ASSERT_EQ(T::ShowHistory(*dlg), 1);
    Shot(T::History(*dlg), "history_offline_and_cancelled", "history (an offline save, a cancelled entry)",
         {L"Osave", L"취소", L"999,999"});
    // The refusals come before any request to the cancel endpoint.
    ClickRow(T::History(*dlg)->List(), 1, 200);
    Boxed(
        "cancel_already_cancelled_box", "cancel: the box of an entry cancelled before",
        [this] { Press(T::History(*dlg), CHistoryDlg::kCancel); }, L"이미 취소한 항목은 다시 취소가 불가합니다.");
    ClickRow(T::History(*dlg)->List(), 2, 200);
    Boxed(
        "cancel_balance_box", "cancel: the box of earned points already spent",
        [this] { Press(T::History(*dlg), CHistoryDlg::kCancel); }, L"취소가 불가능합니다.");
    T::CloseAll(*dlg);

    // A cancel that goes through: the confirmation, a reason pressed, and the box that says it is done.
    TwoSales();
    ASSERT_EQ(g_pHTTPClient->CmdHistory(1, kMember, "", "", ""), 1);
    ASSERT_EQ(T::ShowHistory(*dlg), 1);
    CHistoryDlg* history = T::History(*dlg);
    int row = -1;
    for (int i = 0; i < history->List()->GetItemCount() && row < 0; ++i)
        if (Has(history->List()->GetItemText(i, 3), L"10,000")) row = i;
    ASSERT_GE(row, 0);
    ClickRow(history->List(), row, 200);
    const size_t before = camera->boxes.size();
    camera->ExpectBox("cancel_confirm_ok_box", "cancel: the confirmation (answered OK)", gallery::Camera::kOk,
                      gallery::Camera::Shot::Pressed);
    camera->ExpectModal(L"취소 사유 선택", "cancel_reason_chosen", "cancel reason (결제 취소 pressed)",
                        CCancelReasonDlg::kFirstReason, gallery::Camera::Shot::Pressed);
    camera->ExpectBox("cancel_done_box", "cancel: the box that says it is done");
    Press(T::History(*dlg), CHistoryDlg::kCancel);
    ASSERT_TRUE(PumpUntil([&] { return camera->boxes.size() >= before + 2; }, 10s)) << "the done box";
    EXPECT_TRUE(Has(camera->boxes[before + 1], L"선택하신 내역이\n취소되었습니다."))
        << text::WideToUtf8(camera->boxes[before + 1]);
    EXPECT_TRUE(Has(shotTexts["cancel_done_box"], L"취소 완료"));
    // The chosen reason shows held down: its button, and only its, in the pressed face. The
    // two upper reason buttons share their bitmaps; the point lies above their captions.
    const auto chosen = pictures["cancel_reason_chosen"];
    ASSERT_TRUE(chosen);
    EXPECT_NE(chosen->At(10 + 20, 133 + 10), chosen->At(175 + 20, 133 + 10))
        << "the pressed reason looks like the others";
    // The confirmation shows its OK held down: its face, beside the caption, is not the face of
    // the done box's OK, which nobody touched (two boxes of one size, OK at 180 and at 96).
    const auto answered = pictures["cancel_confirm_ok_box"];
    const auto done = pictures["cancel_done_box"];
    ASSERT_TRUE(answered && done);
    EXPECT_NE(answered->At(180 + 14, 260 + 26), done->At(96 + 14, 260 + 26)) << "the OK of the answer looks untouched";
    T::CloseAll(*dlg);
}

TEST_F(DialogGallery, StampStore) {
    list = "9 stamp store";
    Open();
    LogIn(L"stamp01", L"pass02");
    ASSERT_EQ(T::ShowMessage(*dlg, 4, L"김*지(5678)", L"", 10, 0), 1);
    Shot(T::Panel(*dlg), "stamp_status_panel_mode4", "stamp store: status panel 4 (stamps saved)",
         {L"적립 스탬프", L"10 개"});
    ASSERT_EQ(T::ShowMessage(*dlg, 7, L"김*지(5678)", L"아메리카노 1잔", 10, 20), 1);
    Shot(T::Panel(*dlg), "stamp_status_panel_mode7", "stamp store: status panel 7 (used and saved)",
         {L"사용 스탬프", L"적립 스탬프", L"20 개"});

    // 26 stamps more for the seed member (4 held), so that a use of 10 is possible.
    CHTTPClient* client = g_pHTTPClient;
    CMemberParam& member = T::MemberParam(*dlg);
    ASSERT_EQ(client->CmdMemberInfo(kMember.c_str()), 1);
    member.visit_key = "stamp01-1471950001";
    const VCOUPONLIST none;
    ASSERT_EQ(client->CmdPointUseSave(0, &none, 26, 0, 0, 0, ""), 1);
    member.Reset();

    member.phone = kMember;
    ASSERT_EQ(T::ShowMember(*dlg), 1);
    Shot(T::MemberCard(*dlg), "stamp_member_info", "stamp store: member information", {L"보유스탬프", L"30 개"});
    T::CloseAll(*dlg);

    ASSERT_EQ(T::StoreParam(*dlg).earn_system, "cd_stamp") << "the login gave the store's kind";
    ASSERT_EQ(client->CmdMemberInfo(kMember.c_str()), 1);
    ASSERT_EQ(T::ShowUse(*dlg, 1), 1);
    Shot(T::Use(*dlg), "stamp_use_empty", "stamp store: use (no stamp counted)",
         {L"보유스탬프", L"차감스탬프", L"30 개", L"매"});
    Press(T::Use(*dlg), CUseDlg::kMoreButton);
    Press(T::Use(*dlg), CUseDlg::kMoreButton);
    Shot(T::Use(*dlg), "stamp_use_counted", "stamp store: use (two stamps of 10 counted)", {L"20", L"2", L"개"});
    T::CloseAll(*dlg);

    ASSERT_EQ(T::ShowManualSave(*dlg, 0, 0, 1), 1);
    Digits(T::ManualSave(*dlg), "3");
    Shot(T::ManualSave(*dlg), "stamp_manual_save", "stamp store: manual save (3 typed)",
         {L"적립 스탬프 입력", L"개", L"Clear", L"3"});
    T::CloseAll(*dlg);

    camera->ExpectModal(L"취소 사유 선택", "stamp_cancel_reason", "stamp store: cancel reason",
                        CCancelReasonDlg::kCloseId);
    CCancelReasonDlg reason(T::Font(*dlg, 4), dlg.get(), 1);
    reason.m_records.store = &T::StoreParam(*dlg);
    reason.DoModal();
    ASSERT_EQ(camera->modals.size(), 1u) << "the reason dialog was never shown";
    EXPECT_TRUE(Has(shotTexts["stamp_cancel_reason"], L"스탬프 잘못 입력"));
}

}  // namespace
