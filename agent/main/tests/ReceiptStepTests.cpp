// The receipt steps of the main window in process, where timing from outside cannot reach:
// a notice whose receipt a reset already took, a receipt that arrives while a reset is on its
// way, the visit key of two transactions in one second, and the display name. The main window
// is made without its start-up (no window, no threads); the API client and the receipt list
// are the fixture's, against the in-process membership server.

#include "agent/api/tests/ApiTestFixture.h"
#include "agent/core/Messages.h"
#include "agent/core/StringQueue.h"
#include "agent/dialogs/SaleNotices.h"
#include "agent/main/BrellixDlg.h"
#include "agent/main/tests/MainWindowAccess.h"
#include "peers/common/Wire.h"

#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"

#include <functional>
#include <utility>

#include <gtest/gtest.h>
#include <json/reader.h>

class ReceiptStep : public apitest::ApiTest {
protected:
    using T = CBrellixDlgTest;

    void SetUp() override {
        apitest::ApiTest::SetUp();
        // The windowless main window cannot make its dialogs, which ends the agent with a quit;
        // a quit ends the client's requests, so a test does not start with an earlier one's.
        TakeQuits();
        CBrellixDlg::Options options;
        options.startThreads = false;
        dlg = std::make_unique<CBrellixDlg>(options);
        // The main window's constructor starts from empty process-wide pointers.
        g_pHTTPClient = m_client.get();
        g_pReceiptList = m_receipts.get();
        T::IsLogin(*dlg) = 1;
        Login();
    }
    void TearDown() override {
        dlg.reset();
        apitest::ApiTest::TearDown();
    }
    static void TakeQuits() {
        auto queue = ui::MessageQueue::ForCurrentThread();
        while (ui::DeliverWaitingMessages() == ui::Delivery::QuitWaiting && queue->RemoveQuit()) {
        }
    }
    void Receipt(int amount) {
        RECEIPT r;
        r.payment_amount = r.total_amount = amount;
        r.menu = "A:1#";
        std::lock_guard lock(m_receipts->Lock());
        m_receipts->PushBack(r);
    }
    CMemberParam& Member() { return T::MemberParam(*dlg); }
    // A member is identified (the cashier's number; its steps are not taken).
    void MemberIdentified() { T::SetMemberIdentified(*dlg, true); }
    // The list was emptied without the main window (the sale has no payment pending).
    void DropReceipts() { T::Sale(*dlg).ReceiptsDropped(); }
    int PaymentCountdown() const { return T::PaymentCountdown(*dlg) ? 1 : 0; }
    void SetIconView() { T::PopupViewMode(*dlg) = 1; }
    // The first receipt is the current payment, as the notice takes it.
    void TakeReceipts(int amount) {
        std::lock_guard lock(m_receipts->Lock());
        m_receipts->payment_amount = amount;
        m_receipts->total_amount = amount;
        m_receipts->payment_string = "A:1#";
        (void)T::Sale(*dlg).Receipt(m_receipts->receipts.size());
    }
    // The main window's save of the member's pending receipt, online, ending as the fault
    // makes it.
    void FailedSave(membership::FaultKind kind, const std::string& code = {}) {
        FailNext("/api/json/point/save", kind, code);
        // The client fills the fixture's records; the sale is the main window's.
        m_member.phone = Member().phone;
        m_member.visit_key = Member().visit_key;
        const int offline = std::exchange(T::StoreParam(*dlg).offline_flag, 0);
        ASSERT_EQ(dlg->SaveSale(SaleSaveRequest{}).kind, SaleSaveOutcome::Kind::Failed);
        T::StoreParam(*dlg).offline_flag = offline;
    }
    UnansweredSale& Unanswered() { return T::Unanswered(*dlg); }
    std::string VisitKeyFor(const std::string& phone) { return T::VisitKeyFor(*dlg, phone); }
    // Offline, with the automatic save on, a store over OffLineMode.dat in the test's folder and
    // boxes written to the log instead of shown.
    void GoOffline() {
        T::AutoSave(*dlg) = 1;
        T::Unattended(*dlg) = true;
        T::StoreParam(*dlg).offline_flag = 1;
        T::OfflineQueue(*dlg) = std::make_unique<CStringQueue>();
        ASSERT_EQ(T::OfflineQueue(*dlg)->LoadFile(), 1);
    }
    CStringQueue& OfflineStore() { return *T::OfflineQueue(*dlg); }
    int RunAutoSave() {
        std::lock_guard lock(m_receipts->Lock());
        return dlg->RunAutoSave();
    }
    std::unique_ptr<CBrellixDlg> dlg;
};

namespace {

TEST_F(ReceiptStep, ANoticeWhoseReceiptWasAlreadyTakenAnnouncesNoPayment) {
    dlg->OnListenMessage(RV_RECEIPT, 0);
    EXPECT_EQ(LogText().find("CBrellixDlg::ShowMessageDialog(9"), std::string::npos);
    EXPECT_EQ(m_receipts->payment_amount, -1);
    EXPECT_EQ(PaymentCountdown(), 0);
}

TEST_F(ReceiptStep, AReceiptThatArrivesWhileAResetIsOnItsWayIsKeptForItsOwnNotice) {
    // The first receipt is the current payment of a customer who gave no number.
    SetIconView();
    Receipt(13500);
    TakeReceipts(13500);
    // A second receipt comes in behind it, before the reset runs.
    Receipt(27000);
    EXPECT_EQ(dlg->OnReset(), 1);
    EXPECT_NE(LogText().find(text::Ansi("[알림] 비회원 결제")), std::string::npos);
    EXPECT_EQ(RequestsTo("/api/json/payment/save"), 1);
    {
        std::lock_guard lock(m_receipts->Lock());
        ASSERT_EQ(m_receipts->receipts.size(), 1u);
        EXPECT_EQ(m_receipts->receipts[0].payment_amount, 27000);
        EXPECT_EQ(m_receipts->payment_amount, -1);
    }
    // Its own notice then takes it as the payment of the next transaction.
    MemberIdentified();
    Member().visit_key.clear();
    dlg->OnListenMessage(RV_RECEIPT, 0);
    EXPECT_EQ(m_receipts->payment_amount, 27000);
}

TEST_F(ReceiptStep, TwoVisitKeysOfOneLoginNeverShareTheirSeconds) {
    const std::string first = dlg->GenerateVisitKey();
    const std::string second = dlg->GenerateVisitKey();
    const std::string third = dlg->GenerateVisitKey();
    ASSERT_EQ(first.rfind("store01-", 0), 0u) << first;
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_LT(std::stoll(first.substr(8)), std::stoll(second.substr(8)));
    EXPECT_LT(std::stoll(second.substr(8)), std::stoll(third.substr(8)));
}

TEST_F(ReceiptStep, TheSamePhoneForAReceiptWhoseSaveWentUnansweredKeepsItsVisitKey) {
    auto startSale = [&](const std::string& phone) {
        Receipt(13500);
        TakeReceipts(13500);
        MemberIdentified();
        Member().phone = phone;
        Member().visit_key = VisitKeyFor(phone);
    };
    const std::string phone = "01012345678";
    startSale(phone);
    const std::string kept = Member().visit_key;
    FailedSave(membership::FaultKind::Drop);
    ASSERT_TRUE(Unanswered().Open());

    // Another number gets a key of its own; the customer's own number again keeps the sale's.
    EXPECT_NE(VisitKeyFor("01098765432"), kept);
    EXPECT_EQ(VisitKeyFor(phone), kept);
    EXPECT_EQ(VisitKeyFor(phone), kept) << "a second retry";

    // Each way the sale ends gives the next identification a new key.
    struct Case {
        const char* what;
        std::string phone;
        std::function<void()> end;
    } cases[] = {
        {"a new receipt", "01011110001",
         [&] {
             Receipt(27000);
             Member().visit_key.clear();  // nothing to save in this step
             dlg->OnListenMessage(RV_RECEIPT, 0);
             // The windowless main window cannot make the manual-save dialog (see SetUp).
             TakeQuits();
         }},
        {"a reset", "01011110002",
         [&] {
             // The server may have booked the sale for the member: it is no payment without one.
             const int reports = RequestsTo("/api/json/payment/save");
             EXPECT_EQ(dlg->OnReset(), 1);
             EXPECT_EQ(RequestsTo("/api/json/payment/save"), reports) << "reported as a payment without a member";
         }},
        {"a refusal", "01011110003", [&] { FailedSave(membership::FaultKind::Code, "E8005"); }},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard lock(m_receipts->Lock());
            m_receipts->Clear();
        }
        startSale(c.phone);
        const std::string key = Member().visit_key;
        EXPECT_NE(key, kept) << c.what;
        FailedSave(membership::FaultKind::Drop);
        ASSERT_EQ(VisitKeyFor(c.phone), key) << c.what;
        c.end();
        const std::string next = VisitKeyFor(c.phone);
        EXPECT_NE(next, key) << c.what;
        EXPECT_FALSE(Unanswered().Open()) << c.what;
    }
    // Without a pending receipt there is no sale to retry.
    {
        std::lock_guard lock(m_receipts->Lock());
        m_receipts->Clear();
    }
    startSale(phone);
    const std::string key = Member().visit_key;
    FailedSave(membership::FaultKind::Drop);
    {
        std::lock_guard lock(m_receipts->Lock());
        m_receipts->payment_amount = -1;
        DropReceipts();
    }
    EXPECT_NE(VisitKeyFor(phone), key);
}

// The offline store's saves carry no use: a sale with a confirmed use, or the customer's retry
// of a sale whose unanswered online try used points and a coupon, is not stored but kept for
// the cashier until the agent is online again. A retry whose try used nothing is stored with
// that try's transaction id, so a server that booked the try books the sale once.
TEST_F(ReceiptStep, AnOfflineSaveWithAUseWaitsWithItsSaleForTheAgentToBeOnline) {
    struct Case {
        const char* what;
        int triedUse;  // points the unanswered online try used; -1: no such try
        bool useDone;  // the member record holds a confirmed use
        bool stored;
    } cases[] = {
        {"retry of a try with a use", 1000, false, false},
        {"a confirmed use", -1, true, false},
        {"retry of a try without a use", 0, false, true},
        {"no try before", -1, false, true},
    };
    const std::string phone = "01012345678";
    // The box's text as the log holds it, up to its first line break.
    const std::string notice =
        text::WideToCp949(kOfflineUseNotice).substr(0, text::WideToCp949(kOfflineUseNotice).find('\n'));
    auto notices = [&] {
        const std::string log = LogText();
        int found = 0;
        for (std::size_t at = log.find(notice); at != std::string::npos; at = log.find(notice, at + 1)) ++found;
        return found;
    };
    GoOffline();
    for (const Case& c : cases) {
        {
            std::lock_guard lock(m_receipts->Lock());
            m_receipts->Clear();
        }
        while (OfflineStore().GetCount() > 0) OfflineStore().PopFront();
        Unanswered().End();  // the sale before is over
        Receipt(13500);
        TakeReceipts(13500);
        MemberIdentified();
        Member().Reset();
        Member().phone = phone;
        Member().visit_key = VisitKeyFor(phone);
        std::string triedTranId;
        if (c.triedUse >= 0) {
            VCOUPONLIST coupons;
            if (c.triedUse > 0) {
                coupons.resize(1);
                coupons[0].customer_coupon_key = 501;
                coupons[0].coupon_key = 77;
            }
            // The online try of the sale, its use confirmed, whose answer is lost.
            Member().use_done = 1;
            Member().use_point = c.triedUse;
            Member().use_coupon_list = coupons;
            FailedSave(membership::FaultKind::Drop);
            triedTranId = LastBody("/api/json/point/save")["data"]["tran_id"].asString();
        }
        // The customer types the number again: a new member record for the same sale.
        const std::string visitKey = VisitKeyFor(phone);
        Member().Reset();
        Member().phone = phone;
        Member().visit_key = visitKey;
        Member().use_done = c.useDone ? 1 : 0;
        const int noticesBefore = notices();
        RunAutoSave();

        EXPECT_EQ(OfflineStore().GetCount(), c.stored ? 1 : 0) << c.what;
        EXPECT_EQ(notices(), noticesBefore + (c.stored ? 0 : 1)) << c.what;
        std::lock_guard lock(m_receipts->Lock());
        if (!c.stored) {
            EXPECT_EQ(m_receipts->payment_amount, 13500) << c.what << ": the sale was not kept";
            EXPECT_EQ(Member().visit_key, visitKey) << c.what;
            EXPECT_EQ(Member().save_done, 0) << c.what;
            continue;
        }
        EXPECT_EQ(Member().save_done, 1) << c.what;
        std::string line;
        ASSERT_EQ(OfflineStore().GetFront(&line), 1);
        Json::Value body;
        ASSERT_TRUE(Json::Reader().parse(*peers::WireDecode(line), body)) << c.what;
        EXPECT_EQ(body["data"]["use_point"], 0) << c.what;
        EXPECT_FALSE(body["data"].isMember("coupon_list")) << c.what;
        if (!triedTranId.empty()) {
            EXPECT_EQ(body["data"]["tran_id"].asString(), triedTranId) << c.what;
        }
    }
}

TEST_F(ReceiptStep, TheDisplayNameMasksTheNameOrShowsThePhonesLastGroup) {
    struct Case {
        const char* name;
        const char* phone;
        const wchar_t* shown;
    };
    const Case cases[] = {
        {"홍길동", "010-1234-5678", L"홍*동(5678)"}, {"홍길동", "", L"홍*동"},
        {"이", "01098765432", L"이*(5432)"},         {"", "010-1234-5678", L"5678"},
        {"", "01012345678", L"01012345678"},         {"", "", L""},
    };
    for (const Case& c : cases) {
        Member().user_name = text::Ansi(c.name);
        Member().phone = c.phone;
        EXPECT_EQ(dlg->DisplayName(), c.shown) << c.name << " / " << c.phone;
    }
}

// The pending payment as the sale has it and as the receipt list has it (the manual-save
// dialog reads the list's); they must agree.
bool PendingAgrees(CBrellixDlg& dlg, CReceiptList& receipts, const char* road) {
    std::lock_guard lock(receipts.Lock());
    const bool sale = CBrellixDlgTest::Sale(dlg).PaymentPending();
    const bool list = receipts.payment_amount != -1;
    EXPECT_EQ(sale, list) << road << ": the sale says " << sale << ", the receipt list " << list;
    return sale && list;
}

TEST_F(ReceiptStep, TheSaleAndTheReceiptListAgreeOnThePendingPaymentOnEveryRoad) {
    EXPECT_FALSE(PendingAgrees(*dlg, *m_receipts, "start"));

    // Before login the notice empties the list.
    T::IsLogin(*dlg) = 0;
    Receipt(1000);
    dlg->OnListenMessage(RV_RECEIPT, 0);
    EXPECT_FALSE(PendingAgrees(*dlg, *m_receipts, "receipt before login"));
    T::IsLogin(*dlg) = 1;

    // A notice that finds no receipt announces nothing.
    dlg->OnListenMessage(RV_RECEIPT, 0);
    EXPECT_FALSE(PendingAgrees(*dlg, *m_receipts, "notice without a receipt"));

    // A receipt without a member is the current payment; one behind it is not, until its own
    // notice.
    Receipt(13500);
    dlg->OnListenMessage(RV_RECEIPT, 0);
    EXPECT_TRUE(PendingAgrees(*dlg, *m_receipts, "receipt without a member"));
    Receipt(27000);
    EXPECT_TRUE(PendingAgrees(*dlg, *m_receipts, "a second receipt not yet announced"));

    // The reset takes the announced receipt out and keeps the later one for its notice.
    EXPECT_EQ(dlg->OnReset(), 1);
    EXPECT_FALSE(PendingAgrees(*dlg, *m_receipts, "reset"));
    {
        std::lock_guard lock(m_receipts->Lock());
        ASSERT_EQ(m_receipts->receipts.size(), 1u);
    }
    dlg->OnListenMessage(RV_RECEIPT, 0);
    EXPECT_TRUE(PendingAgrees(*dlg, *m_receipts, "the kept receipt's notice"));
    {
        std::lock_guard lock(m_receipts->Lock());
        EXPECT_EQ(m_receipts->payment_amount, 27000);
    }

    // The manual save of the member ends the payment.
    T::ManualSaveDone(*dlg);
    EXPECT_FALSE(PendingAgrees(*dlg, *m_receipts, "manual save done"));

    // A receipt for an identified member, saved at once into the offline store.
    T::Unattended(*dlg) = true;  // boxes go to the log
    T::AutoSave(*dlg) = 1;
    T::StoreParam(*dlg).offline_flag = 1;
    T::OfflineQueue(*dlg) = std::make_unique<CStringQueue>();
    ASSERT_EQ(T::OfflineQueue(*dlg)->LoadFile(), 1);
    MemberIdentified();
    Member().phone = apitest::kPhone;
    Member().visit_key = "store01-1471999509";
    Receipt(5000);
    dlg->OnListenMessage(RV_RECEIPT, 0);
    EXPECT_EQ(T::OfflineCount(*dlg), 1) << "the automatic save did not run";
    EXPECT_FALSE(PendingAgrees(*dlg, *m_receipts, "automatic save"));

    // The next receipt of the same member finds the sale saved: it waits as the payment.
    Receipt(7000);
    dlg->OnListenMessage(RV_RECEIPT, 0);
    EXPECT_TRUE(PendingAgrees(*dlg, *m_receipts, "receipt after the save"));
    EXPECT_EQ(T::OfflineCount(*dlg), 1) << "a sale without a visit key was saved again";
}

}  // namespace
