// Two agreements of the main window's parts, where one part decides by what another keeps:
// - the offline replay tells the agent that the server took a save (the switch online) while
//   the save is still stored, and only then does the save leave the store and its file;
// - the sale's pending payment (the receipts it took) and the receipt list's current payment,
//   which the manual-save dialog reads, say the same on every road of a receipt: taken by its
//   notice, dropped before login, saved, reset with a later receipt kept for its own notice.

#include "agent/api/tests/ApiTestFixture.h"
#include "agent/core/Messages.h"
#include "agent/core/StringQueue.h"
#include "agent/main/BrellixDlg.h"
#include "agent/main/OfflineReplay.h"
#include "shared/settings/tests/LogCapture.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using testing_root::LogCapture;
using Outcome = OfflineReplay::Outcome;

int LinesIn(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    int lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

class ReplayOrder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(store.LoadFile(), 1);
        ASSERT_EQ(store.PushBack("first%20save", true), 1);
        ASSERT_EQ(store.PushBack("second%20save", true), 1);
    }
    std::string File() const { return log.Root() / kOfflineFileName; }

    LogCapture log;
    CStringQueue store{log.Root() / kOfflineFileName};
    OfflineReplay replay{store};
};

TEST_F(ReplayOrder, TheBookingIsToldWhileTheSaveIsStillStored) {
    int told = 0;
    int storedWhenTold = -1, linesWhenTold = -1;
    const Outcome outcome = replay.SendOldest([](const std::string&) { return OfflineReplay::Answer{1, ""}; },
                                              [&] {
                                                  ++told;
                                                  storedWhenTold = store.GetCount();
                                                  linesWhenTold = LinesIn(File());
                                              });
    EXPECT_EQ(outcome, Outcome::Booked);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(storedWhenTold, 2) << "the save left the store before the agent was told";
    EXPECT_EQ(linesWhenTold, 2) << "the save left the file before the agent was told";
    EXPECT_EQ(store.GetCount(), 1);
    EXPECT_EQ(LinesIn(File()), 1);
    std::string front;
    ASSERT_EQ(store.GetFront(&front), 1);
    EXPECT_EQ(front, "second%20save");
}

TEST_F(ReplayOrder, AnAnswerThatBooksNothingTellsNothing) {
    struct Row {
        int result;
        const char* code;
        Outcome outcome;
        int storedAfter;
    };
    const Row rows[] = {
        {0, "", Outcome::Kept, 2},                         // no answer
        {HTTP_ERROR_JASON, "", Outcome::Kept, 2},          // an answer that could not be read
        {HTTP_ERROR_RETURNCODE, "E8001", Outcome::Kept, 2},  // no session: says nothing of the save
        {HTTP_ERROR_RETURNCODE, "E8005", Outcome::SetAside, 1},  // refused for good: moved aside
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.result) + " " + row.code);
        CStringQueue fresh{log.Root() / (std::string("case") + row.code + std::to_string(row.result) + ".dat")};
        ASSERT_EQ(fresh.LoadFile(), 1);
        ASSERT_EQ(fresh.PushBack("first%20save", true), 1);
        ASSERT_EQ(fresh.PushBack("second%20save", true), 1);
        int told = 0;
        const Outcome outcome =
            OfflineReplay(fresh).SendOldest([&](const std::string&) { return OfflineReplay::Answer{row.result, row.code}; },
                                            [&] { ++told; });
        EXPECT_EQ(outcome, row.outcome);
        EXPECT_EQ(told, 0);
        EXPECT_EQ(fresh.GetCount(), row.storedAfter);
    }

    // Nothing stored: nothing sent, nothing told.
    CStringQueue empty{log.Root() / "empty.dat"};
    ASSERT_EQ(empty.LoadFile(), 1);
    int sent = 0, told = 0;
    EXPECT_EQ(OfflineReplay(empty).SendOldest(
                  [&](const std::string&) {
                      ++sent;
                      return OfflineReplay::Answer{1, ""};
                  },
                  [&] { ++told; }),
              Outcome::Idle);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(told, 0);
}

}  // namespace

// The main window without its start-up (no window, no threads), its API client and receipt
// list the fixture's, against the in-process membership server.
class CBrellixDlgTest : public apitest::ApiTest {
protected:
    void SetUp() override {
        apitest::ApiTest::SetUp();
        CBrellixDlg::Options options;
        options.startThreads = false;
        dlg = std::make_unique<CBrellixDlg>(options);
        g_pHTTPClient = m_client.get();
        g_pReceiptList = m_receipts.get();
        dlg->m_bIsLogin = 1;
        dlg->m_bUnattended = true;  // boxes go to the log
        Login();
    }
    void TearDown() override {
        dlg.reset();
        apitest::ApiTest::TearDown();
    }
    void Receipt(int amount) {
        RECEIPT r;
        r.payment_amount = r.total_amount = amount;
        r.menu = "A:1#";
        std::lock_guard lock(m_receipts->Lock());
        m_receipts->PushBack(r);
    }
    // The pending payment as the sale has it and as the list has it; they must agree.
    bool Pending(const char* road) {
        std::lock_guard lock(m_receipts->Lock());
        const bool sale = dlg->m_sale.PaymentPending();
        const bool list = m_receipts->payment_amount != -1;
        EXPECT_EQ(sale, list) << road << ": the sale says " << sale << ", the receipt list " << list;
        return sale && list;
    }
    void Notice() { dlg->OnListenMessage(RV_RECEIPT, 0); }
    void LogIn(int in) { dlg->m_bIsLogin = in; }
    void ManualSaveDone() { dlg->ManualSaveDone(); }
    // Offline with the automatic save on and a store over OffLineMode.dat in the test's folder.
    void GoOffline() {
        dlg->m_bAutoSave = 1;
        dlg->m_StoreParam.offline_flag = 1;
        dlg->m_pOffLineQueue = std::make_unique<CStringQueue>();
        ASSERT_EQ(dlg->m_pOffLineQueue->LoadFile(), 1);
    }
    void MemberIdentified(const std::string& phone, const std::string& visitKey) {
        dlg->m_sale.SetStateMember(1);
        dlg->m_MemberParam.phone = phone;
        dlg->m_MemberParam.visit_key = visitKey;
    }
    int Stored() const { return dlg->m_pOffLineQueue->GetCount(); }

    std::unique_ptr<CBrellixDlg> dlg;
};

namespace {

TEST_F(CBrellixDlgTest, TheSaleAndTheReceiptListAgreeOnThePendingPaymentOnEveryRoad) {
    EXPECT_FALSE(Pending("start"));

    // Before login the notice empties the list.
    LogIn(0);
    Receipt(1000);
    Notice();
    EXPECT_FALSE(Pending("receipt before login"));
    LogIn(1);

    // A notice that finds no receipt announces nothing.
    Notice();
    EXPECT_FALSE(Pending("notice without a receipt"));

    // A receipt without a member is the current payment; one behind it is not, until its own
    // notice.
    Receipt(13500);
    Notice();
    EXPECT_TRUE(Pending("receipt without a member"));
    Receipt(27000);
    EXPECT_TRUE(Pending("a second receipt not yet announced"));

    // The reset takes the announced receipt out and keeps the later one for its notice.
    EXPECT_EQ(dlg->OnReset(), 1);
    EXPECT_FALSE(Pending("reset"));
    {
        std::lock_guard lock(m_receipts->Lock());
        ASSERT_EQ(m_receipts->receipts.size(), 1u);
    }
    Notice();
    EXPECT_TRUE(Pending("the kept receipt's notice"));
    {
        std::lock_guard lock(m_receipts->Lock());
        EXPECT_EQ(m_receipts->payment_amount, 27000);
    }

    // The manual save of the member ends the payment.
    ManualSaveDone();
    EXPECT_FALSE(Pending("manual save done"));

    // A receipt for an identified member, saved at once into the offline store.
    GoOffline();
    MemberIdentified(apitest::kPhone, "store01-1471999509");
    Receipt(5000);
    Notice();
    EXPECT_EQ(Stored(), 1) << "the automatic save did not run";
    EXPECT_FALSE(Pending("automatic save"));

    // The next receipt of the same member finds the sale saved: it waits as the payment.
    Receipt(7000);
    Notice();
    EXPECT_TRUE(Pending("receipt after the save"));
    EXPECT_EQ(Stored(), 1) << "a sale without a visit key was saved again";
}

}  // namespace
