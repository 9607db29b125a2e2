// The sale's state machine in process: each event of a sale, from the stage it meets, gives the
// next stage and the steps the main window takes, in order. No window, no sockets: the steps
// the main window would report back (the panel it showed or closed, the member state it set,
// the receipts it took out) are fed back to the sale as the main window does.

#include "agent/controller/TCPIPClient.h"
#include "agent/main/Countdowns.h"
#include "agent/main/Sale.h"
#include "agent/main/VisitKeys.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Kind = SaleStep::Kind;

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::CloseAll: return "CloseAll";
    case Kind::StopCountdowns: return "StopCountdowns";
    case Kind::Countdown: return "Countdown";
    case Kind::Panel: return "Panel";
    case Kind::ClosePanel: return "ClosePanel";
    case Kind::Screen: return "Screen";
    case Kind::ResetFloating: return "ResetFloating";
    case Kind::MemberState: return "MemberState";
    case Kind::NewMember: return "NewMember";
    case Kind::ManualSave: return "ManualSave";
    case Kind::MemberCard: return "MemberCard";
    case Kind::IconLookUp: return "IconLookUp";
    case Kind::MemberSummary: return "MemberSummary";
    case Kind::QuerySummary: return "QuerySummary";
    case Kind::AutoSave: return "AutoSave";
    case Kind::UseSaveResult: return "UseSaveResult";
    case Kind::ClearReceipts: return "ClearReceipts";
    case Kind::ReportPayment: return "ReportPayment";
    case Kind::ForgetLastReceipt: return "ForgetLastReceipt";
    case Kind::ResetRecords: return "ResetRecords";
    case Kind::ResetMember: return "ResetMember";
    case Kind::History: return "History";
    case Kind::ClearResendQueue: return "ClearResendQueue";
    }
    return "?";
}

}  // namespace

// How gtest shows a step when a row fails.
void PrintTo(const SaleStep& step, std::ostream* out) {
    *out << KindName(step.kind);
    if (step.kind == Kind::Countdown) *out << "(" << static_cast<int>(step.countdown) << ")";
    if (step.kind == Kind::Panel) *out << "(" << static_cast<int>(step.panel) << ")";
    if (step.kind == Kind::Screen) *out << "(" << (step.screen ? step.screen : "null") << ")";
    if (step.kind == Kind::MemberState || step.kind == Kind::ManualSave || step.kind == Kind::ReportPayment)
        *out << "(" << step.value << ")";
}

namespace {

namespace screen = tablet::screen;

using namespace sale_steps;

// What the main window tells the sale back while it takes the steps.
void Apply(CSale& sale, const SaleEffects& effects) {
    for (const SaleStep& step : effects.steps) {
        switch (step.kind) {
        case Kind::Panel: sale.PanelShown(step.panel); break;
        case Kind::ClosePanel: sale.PanelClosed(); break;
        case Kind::MemberState: sale.SetStateMember(step.value); break;
        case Kind::ClearReceipts: sale.TakeOutReceipts(); break;
        default: break;
        }
    }
}

SaleFacts Online() { return SaleFacts{}; }
SaleFacts Offline() {
    SaleFacts facts;
    facts.offline = true;
    return facts;
}
SaleFacts IconView(SaleFacts facts) {
    facts.cardView = false;
    return facts;
}

// The sale brought to a stage by the events that lead there, from idle.
enum class From { Idle, PaymentDetected, PhoneTyping, MemberIdentified, Verification, Saved, SavedWithUse };

void Reach(CSale& sale, From from) {
    auto member = [&] { Apply(sale, sale.TabletQuery(Online())); };
    switch (from) {
    case From::Idle: break;
    case From::PaymentDetected: Apply(sale, sale.Receipt(1)); break;
    case From::PhoneTyping:
        Apply(sale, sale.Receipt(1));
        Apply(sale, sale.TabletInput());
        break;
    case From::MemberIdentified: member(); break;
    case From::Verification:
        member();
        Apply(sale, sale.Verification(true));
        break;
    case From::Saved:
    case From::SavedWithUse:
        member();
        Apply(sale, sale.Receipt(1));
        if (from == From::SavedWithUse) sale.UseConfirmed();
        Apply(sale, sale.Saved(true));
        break;
    }
}

struct Row {
    const char* behaviour;
    From from;
    std::function<SaleEffects(CSale&)> event;
    SaleStage stage;
    std::vector<SaleStep> steps;
    int result = 1;
};

const std::vector<SaleStep> kPaymentDetected = {Do(Kind::CloseAll), Start(CountdownKind::Payment),
                                                Screen(screen::kPhoneInput), ShowPanel(PanelMode::PaymentDetected)};

// After the phone number from the tablet: the summary (unless a result shows), then the save of a
// pending receipt.
const std::vector<SaleStep> kAfterQuery = {Do(Kind::QuerySummary), Do(Kind::AutoSave)};

std::vector<SaleStep> Join(std::initializer_list<std::vector<SaleStep>> parts) {
    std::vector<SaleStep> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const std::vector<SaleStep> kQueryStart = {Do(Kind::NewMember), Do(Kind::CloseAll), Do(Kind::MemberState, 1),
                                           Do(Kind::StopCountdowns)};

const std::vector<SaleStep> kReset = {Do(Kind::StopCountdowns), Do(Kind::ReportPayment, 0), Do(Kind::ForgetLastReceipt),
                                      Do(Kind::ResetFloating),  Do(Kind::MemberState, 0),   Do(Kind::ResetRecords),
                                      Do(Kind::CloseAll),       Do(Kind::ClosePanel),       Do(Kind::ClearReceipts),
                                      Screen(screen::kIdle),    Do(Kind::ClearResendQueue)};

TEST(Sale, EachEventFromItsStageGivesTheNextStageAndItsSteps) {
    auto withPayment = [](std::vector<SaleStep> steps) {
        steps[1] = Do(Kind::ReportPayment, 1);
        return steps;
    };
    const Row rows[] = {
        // ---- receipts ----
        {"a receipt with no member announces the payment", From::Idle, [](CSale& s) { return s.Receipt(1); },
         SaleStage::PaymentDetected, kPaymentDetected},
        {"a second receipt before the number announces the newest again", From::PaymentDetected,
         [](CSale& s) { return s.Receipt(2); }, SaleStage::PaymentDetected, kPaymentDetected},
        {"a receipt for an identified member is saved at once",
         From::MemberIdentified,
         [](CSale& s) { return s.Receipt(1); },
         SaleStage::MemberIdentified,
         {Do(Kind::AutoSave)}},

        // ---- the customer on the tablet ----
        {"typing starts: panel 1 and the phone-input countdown",
         From::PaymentDetected,
         [](CSale& s) { return s.TabletInput(); },
         SaleStage::PhoneTyping,
         {ShowPanel(PanelMode::MemberInput), Do(Kind::ResetFloating), Start(CountdownKind::PhoneInput)}},
        {"typing again while panel 1 shows keeps that panel",
         From::PhoneTyping,
         [](CSale& s) { return s.TabletInput(); },
         SaleStage::PhoneTyping,
         {Do(Kind::ResetFloating), Start(CountdownKind::PhoneInput)}},
        {"typing with a member identified leaves the member identified",
         From::MemberIdentified,
         [](CSale& s) { return s.TabletInput(); },
         SaleStage::MemberIdentified,
         {ShowPanel(PanelMode::MemberInput), Do(Kind::ResetFloating), Start(CountdownKind::PhoneInput)}},
        {"the number while typing closes panel 1 and opens the member card", From::PhoneTyping,
         [](CSale& s) { return s.TabletQuery(Online()); }, SaleStage::MemberIdentified,
         Join({{Do(Kind::ClosePanel)}, kQueryStart, {Do(Kind::MemberCard)}, kAfterQuery})},
        {"the number after the payment panel keeps it and looks up for the icon view", From::PaymentDetected,
         [](CSale& s) { return s.TabletQuery(IconView(Online())); }, SaleStage::MemberIdentified,
         Join({kQueryStart, {Do(Kind::IconLookUp)}, kAfterQuery})},
        {"the number offline opens the manual save in mode 0", From::Idle,
         [](CSale& s) { return s.TabletQuery(Offline()); }, SaleStage::MemberIdentified,
         Join({kQueryStart, {Do(Kind::ManualSave, 0)}, kAfterQuery})},
        {"the number offline in the icon view opens nothing", From::Idle,
         [](CSale& s) { return s.TabletQuery(IconView(Offline())); }, SaleStage::MemberIdentified,
         Join({kQueryStart, kAfterQuery})},

        // ---- the cashier's phone input ----
        {"the cashier's number with a pending receipt saves it",
         From::PaymentDetected,
         [](CSale& s) { return s.CashierPhone(Online()); },
         SaleStage::MemberIdentified,
         {Do(Kind::CloseAll), Do(Kind::StopCountdowns), Do(Kind::MemberState, 1), Do(Kind::AutoSave)}},
        {"the cashier's number without a receipt opens the card and tells the tablet",
         From::Idle,
         [](CSale& s) { return s.CashierPhone(Online()); },
         SaleStage::MemberIdentified,
         {Do(Kind::CloseAll), Do(Kind::StopCountdowns), Do(Kind::MemberState, 1), Do(Kind::MemberCard),
          Screen(screen::kIdle), Do(Kind::MemberSummary)}},
        {"the cashier's number offline without a receipt opens the manual save",
         From::Idle,
         [](CSale& s) { return s.CashierPhone(Offline()); },
         SaleStage::MemberIdentified,
         {Do(Kind::CloseAll), Do(Kind::StopCountdowns), Do(Kind::MemberState, 1), Do(Kind::ManualSave, 0),
          Screen(screen::kIdle), Do(Kind::MemberSummary)}},

        // ---- verification of a use ----
        {"an SMS code is asked on the tablet",
         From::MemberIdentified,
         [](CSale& s) { return s.Verification(true); },
         SaleStage::Verification,
         {ShowPanel(PanelMode::SmsCode), Screen(screen::kSmsCode)}},
        {"the use password is asked on the tablet",
         From::MemberIdentified,
         [](CSale& s) { return s.Verification(false); },
         SaleStage::Verification,
         {ShowPanel(PanelMode::UsePassword), Screen(screen::kUsePassword)}},
        {"an accepted code shows panel 6",
         From::Verification,
         [](CSale& s) { return s.CodeVerified(); },
         SaleStage::MemberIdentified,
         {ShowPanel(PanelMode::UseVerified), Do(Kind::CloseAll)}},
        {"the customer's cancel shows the member again and panel 8",
         From::Verification,
         [](CSale& s) { return s.TabletCancel(Online()); },
         SaleStage::MemberIdentified,
         {Do(Kind::StopCountdowns), Do(Kind::ResetFloating), Do(Kind::MemberCard), Do(Kind::MemberSummary),
          ShowPanel(PanelMode::AuthCancelled)}},

        // ---- saved ----
        {"the automatic save shows panel 4 and the result countdown",
         From::MemberIdentified,
         [](CSale& s) { return s.Saved(true); },
         SaleStage::Saved,
         {Do(Kind::ClearReceipts), Do(Kind::UseSaveResult), Do(Kind::CloseAll), ShowPanel(PanelMode::Saved),
          Start(CountdownKind::Result)}},
        {"the automatic save of a use shows panel 7",
         From::MemberIdentified,
         [](CSale& s) {
             s.UseConfirmed();
             return s.Saved(true);
         },
         SaleStage::Saved,
         {Do(Kind::ClearReceipts), Do(Kind::UseSaveResult), Do(Kind::CloseAll), ShowPanel(PanelMode::UseAndSaved),
          Start(CountdownKind::Result)}},
        {"the manual save shows its panel before the dialogs close",
         From::MemberIdentified,
         [](CSale& s) { return s.ManualSaved(); },
         SaleStage::Saved,
         {ShowPanel(PanelMode::Saved), Do(Kind::CloseAll), Do(Kind::ClearReceipts), Start(CountdownKind::Result)}},
        {"a manual save for a history row reopens the history and closes only the panel",
         From::Idle,
         [](CSale& s) {
             s.StartHistorySave();
             s.UseConfirmed();
             return s.ManualSaved();
         },
         SaleStage::Saved,
         {ShowPanel(PanelMode::UseAndSaved), Do(Kind::CloseAll), Do(Kind::ClearReceipts), Do(Kind::ResetMember),
          Do(Kind::History), Start(CountdownKind::StatusPanel)}},
        {"RV_HIDEMSG at the status panel's end hides panel 4",
         From::Saved,
         [](CSale& s) { return s.HideResult(); },
         SaleStage::Saved,
         {Do(Kind::ClosePanel)}},
        {"RV_HIDEMSG leaves panel 7 (a use and save) on screen",
         From::SavedWithUse,
         [](CSale& s) { return s.HideResult(); },
         SaleStage::Saved,
         {}},

        // ---- the end of the transaction ----
        {"the reset after a save tells the tablet idle", From::Saved, [](CSale& s) { return s.Reset(Online()); },
         SaleStage::Idle, kReset},
        {"the payment countdown's reset reports a payment without a member", From::PaymentDetected,
         [](CSale& s) { return s.Reset(Online()); }, SaleStage::Idle, withPayment(kReset)},
        {"the reset while typing reports the payment", From::PhoneTyping, [](CSale& s) { return s.Reset(Online()); },
         SaleStage::Idle, withPayment(kReset)},
        {"the reset after a confirmed use without a save opens the manual save instead",
         From::MemberIdentified,
         [](CSale& s) {
             s.UseConfirmed();
             return s.Reset(Online());
         },
         SaleStage::MemberIdentified,
         {Do(Kind::StopCountdowns), Do(Kind::CloseAll), Do(Kind::ManualSave, 0)},
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.behaviour);
        CMemberParam member;
        CSale sale{member};
        Reach(sale, row.from);
        const SaleEffects effects = row.event(sale);
        EXPECT_EQ(effects.steps, row.steps);
        EXPECT_EQ(effects.result, row.result);
        Apply(sale, effects);
        EXPECT_EQ(sale.Stage(), row.stage);
    }
}

// The flags the floating window and the automatic save read follow the sale.
TEST(Sale, TheFlagsOfTheSaleFollowItsEventsUntilTheReset) {
    CMemberParam member;
    CSale sale{member};
    Apply(sale, sale.Receipt(2));
    EXPECT_TRUE(sale.PaymentPending());
    EXPECT_EQ(sale.ReceiptsTaken(), 2u);
    Apply(sale, sale.TabletInput());
    EXPECT_EQ(sale.TabletInputSeen(), 1);
    Apply(sale, sale.TabletQuery(IconView(Online())));
    EXPECT_EQ(sale.IconView(), 1);
    EXPECT_TRUE(sale.MemberIdentified());
    EXPECT_TRUE(sale.PaymentPending()) << "the receipt waits for its save";
    EXPECT_EQ(sale.Panel(), std::nullopt) << "panel 1 was closed by the number";

    Apply(sale, sale.Saved(false));
    EXPECT_FALSE(sale.PaymentPending()) << "the save took its receipts out";
    EXPECT_EQ(sale.Panel(), PanelMode::Saved);

    Apply(sale, sale.Reset(Online()));
    EXPECT_EQ(sale.TabletInputSeen(), 0);
    EXPECT_EQ(sale.IconView(), 0);
    EXPECT_EQ(sale.StateMember(), 0);
    EXPECT_EQ(sale.Panel(), std::nullopt);
    EXPECT_EQ(sale.Stage(), SaleStage::Idle);

    // Before login the list is emptied without a transaction.
    (void)sale.Receipt(1);
    sale.ReceiptsDropped();
    EXPECT_FALSE(sale.PaymentPending());
    // A manual save from the history ends with its success.
    sale.StartHistorySave();
    EXPECT_EQ(sale.HistorySave(), 1);
    (void)sale.ManualSaved();
    EXPECT_EQ(sale.HistorySave(), 0);
}

// The transaction's flags of the member record are the sale's: what the tablet, the dialogs
// and the server told it.
TEST(Sale, TheTransactionsFlagsInTheMemberRecordAreWrittenByTheSaleAlone) {
    CMemberParam member;
    CSale sale{member};
    auto flags = [&] { return std::vector<int>{member.auth_requested, member.use_done, member.save_done}; };
    Apply(sale, sale.TabletQuery(Online()));
    Apply(sale, sale.Verification(true));
    EXPECT_EQ(flags(), (std::vector<int>{1, 0, 0})) << "the code was asked";
    Apply(sale, sale.CodeVerified());
    EXPECT_EQ(flags(), (std::vector<int>{0, 1, 0})) << "the code was accepted: the use is confirmed";
    Apply(sale, sale.Receipt(1));
    Apply(sale, sale.Saved(true));
    EXPECT_EQ(flags(), (std::vector<int>{0, 1, 1})) << "saved with the use";
    Apply(sale, sale.Verification(false));
    Apply(sale, sale.TabletCancel(Online()));
    EXPECT_EQ(flags(), (std::vector<int>{0, 0, 0})) << "the customer cancelled";
    sale.UseConfirmed();
    sale.SaveBooked();
    EXPECT_EQ(flags(), (std::vector<int>{0, 1, 1})) << "the use dialog's use and the manual save's booking";
}

TEST(Sale, TheSummaryAfterTheNumberIsHeldBackOnlyWhileTheMembersVerificationOrResultShows) {
    struct Case {
        std::optional<PanelMode> panel;
        QuerySummaryNote note;
    };
    const Case cases[] = {
        {std::nullopt, QuerySummaryNote::NoPanel},
        {PanelMode::MemberInput, QuerySummaryNote::Panel},
        {PanelMode::SmsCode, QuerySummaryNote::ResultPanel},
        {PanelMode::Use, QuerySummaryNote::ResultPanel},
        {PanelMode::UseAndSaved, QuerySummaryNote::ResultPanel},
        {PanelMode::AuthCancelled, QuerySummaryNote::Panel},
        {PanelMode::PaymentDetected, QuerySummaryNote::Panel},
        {PanelMode::Online, QuerySummaryNote::Panel},
    };
    for (const Case& c : cases) {
        CMemberParam member;
        CSale sale{member};
        if (c.panel) sale.PanelShown(*c.panel);
        EXPECT_EQ(sale.SummaryAfterQuery(), c.note) << (c.panel ? static_cast<int>(*c.panel) : 0);
    }
}

TEST(Sale, TheAutomaticSaveGoesWhereTheStoreAndTheSettingsSay) {
    struct Case {
        const char* what;
        bool pending, stamp, autoSave, offline, visitKey;
        AutoSavePlan plan;
    };
    const Case cases[] = {
        {"no receipt pending", false, false, true, false, true, AutoSavePlan::Nothing},
        {"a stamp store", true, true, true, false, true, AutoSavePlan::Manual},
        {"automatic save off", true, false, false, false, true, AutoSavePlan::Manual},
        {"the save was made already", true, false, true, false, false, AutoSavePlan::AlreadySaved},
        {"offline", true, false, true, true, true, AutoSavePlan::StoreOffline},
        {"online", true, false, true, false, true, AutoSavePlan::SendOnline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemberParam member;
        CSale sale{member};
        if (c.pending) (void)sale.Receipt(1);
        SaleFacts facts;
        facts.stamp = c.stamp;
        facts.autoSave = c.autoSave;
        facts.offline = c.offline;
        SaleEffects manual;
        EXPECT_EQ(sale.AutoSave(facts, c.visitKey, &manual), c.plan);
        if (c.plan == AutoSavePlan::Manual) {
            // Payment mode 1: the dialog saves the pending receipt.
            EXPECT_EQ(manual.steps,
                      (std::vector<SaleStep>{Screen(screen::kSaveStep), Do(Kind::CloseAll), Do(Kind::ManualSave, 1)}));
        } else {
            EXPECT_TRUE(manual.steps.empty());
        }
    }
}

// ---- the countdowns ----

// Each countdown's last second: the payment countdown ends one past its limit (the tablet saw
// -1), the phone input on its limit, the result and status panel after 5 s.
TEST(Countdowns, EachEndsAtItsLimitStopsItselfAndReportsOnce) {
    struct Case {
        CountdownKind which;
        int endsAt;
    };
    const Case cases[] = {{CountdownKind::Payment, 11},
                          {CountdownKind::PhoneInput, 10},
                          {CountdownKind::Result, 5},
                          {CountdownKind::StatusPanel, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.which));
        Countdowns set;
        set.Start(c.which, 1000);
        EXPECT_EQ(set.TickStart(), 1000u);
        const int i = static_cast<int>(c.which);
        for (int second = 1; second <= c.endsAt; ++second) {
            const Countdowns::Second counted = set.CountSecond(10, 10);
            for (int other = 0; other < Countdowns::kKinds; ++other) {
                if (other == i) continue;
                EXPECT_FALSE(counted[other].running) << "second " << second;
            }
            ASSERT_TRUE(counted[i].running) << "second " << second;
            EXPECT_EQ(counted[i].count, second);
            EXPECT_EQ(counted[i].ended, second == c.endsAt) << "second " << second;
        }
        EXPECT_FALSE(set.Running(c.which));
        EXPECT_FALSE(set.CountSecond(10, 10)[i].running) << "counted after its end";
    }
}

TEST(Countdowns, StartingOneStopsTheOthersAndRestartsTheSecond) {
    Countdowns set;
    set.Start(CountdownKind::Payment, 100);
    set.CountSecond(10, 10);
    set.CountSecond(10, 10);
    EXPECT_EQ(set.Count(CountdownKind::Payment), 2);

    set.Start(CountdownKind::PhoneInput, 3100);
    EXPECT_FALSE(set.Running(CountdownKind::Payment));
    EXPECT_EQ(set.Count(CountdownKind::Payment), 0);
    EXPECT_TRUE(set.Running(CountdownKind::PhoneInput));
    EXPECT_EQ(set.Count(CountdownKind::PhoneInput), 0);
    EXPECT_EQ(set.TickStart(), 3100u);

    // The same one again starts from 0.
    set.CountSecond(10, 10);
    set.Start(CountdownKind::PhoneInput, 4200);
    EXPECT_EQ(set.Count(CountdownKind::PhoneInput), 0);

    set.StopAll(5300);
    for (CountdownKind which :
         {CountdownKind::Payment, CountdownKind::PhoneInput, CountdownKind::Result, CountdownKind::StatusPanel})
        EXPECT_FALSE(set.Running(which));
    EXPECT_EQ(set.TickStart(), 5300u);
    for (const Countdowns::Counted& counted : set.CountSecond(10, 10)) EXPECT_FALSE(counted.running);
}

// ---- visit keys ----

TEST(VisitKeys, TwoKeysOfOneLoginNeverShareASecond) {
    VisitKeys keys;
    EXPECT_EQ(keys.Next("store01", 1471000000), "store01-1471000000");
    EXPECT_EQ(keys.Next("store01", 1471000000), "store01-1471000001");
    EXPECT_EQ(keys.Next("store01", 1470999990), "store01-1471000002") << "the clock went back";
    EXPECT_EQ(keys.Next("store01", 1471000100), "store01-1471000100");
}

TEST(VisitKeys, TheKeptSaleIsFoundByThePhonesDigitsUntilForgotten) {
    VisitKeys keys;
    EXPECT_EQ(keys.KeptFor("01012345678"), "") << "nothing kept";
    keys.Keep("store01-1471000000", "010-1234-5678");
    EXPECT_EQ(keys.KeptFor("01012345678"), "store01-1471000000");
    EXPECT_EQ(keys.KeptFor("010-1234-5678"), "store01-1471000000");
    EXPECT_EQ(keys.KeptFor("01098765432"), "");
    keys.Forget();
    EXPECT_EQ(keys.KeptFor("01012345678"), "");
}

}  // namespace
