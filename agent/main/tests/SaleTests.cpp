// The sale in process, as the cashier and the customer see it: each event of a sale, from the
// stage it meets, gives what shows (the status panel, the dialog that opens, the countdown
// that runs, the member icon), what the tablet receives and what goes to the server, and the
// stage it leads to. No window, no sockets: the steps are read as the main window shows them.

#include "agent/core/TabletSender.h"
#include "agent/main/Countdowns.h"
#include "agent/main/Sale.h"
#include "agent/main/VisitKeys.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Kind = SaleStep::Kind;
namespace screen = tablet::screen;

// These words end up in the expected strings of the table below, as in "counts phone input", so
// changing one here means changing the rows that use it. The switch has no default: a kind without
// its own case falls through to "?".
const char* CountdownName(CountdownKind which) {
    switch (which) {
    case CountdownKind::Payment: return "payment";
    case CountdownKind::PhoneInput: return "phone input";
    case CountdownKind::Result: return "result";
    case CountdownKind::StatusPanel: return "panel";
    }
    return "?";
}

// The shop's screens as the sale's steps leave them, and what one event did, in words.
class Shop {
public:
    // The shop keeps a reference, so the sale has to outlive it. The tests declare the member
    // record, then the sale, then the shop, which destroys them in the reverse order.
    explicit Shop(CSale& sale) : m_sale(sale) {}

    SaleFacts facts;  // the store and the settings; the panel comes from the screen

    // Gives a snapshot: the test's settings with the panel now on screen laid over them. Call it
    // again for each event, because a copy taken before the last Take carries the panel of an
    // earlier moment. Passing the public facts directly would leave out the panel the steps put
    // up.
    SaleFacts Facts() const {
        SaleFacts f = facts;
        f.panel = m_panel;
        return f;
    }
    std::optional<PanelMode> Panel() const { return m_panel; }

    // What the event's steps showed, sent and booked, in order; the countdown running after.
    std::string Take(const SaleEffects& effects) {
        // The words belong to one event, while the panel and the countdown carry over to the next.
        // That is how Reach can bring the screen to a stage without its own steps showing up in
        // the text a row compares.
        m_seen.clear();
        Steps(effects);
        // Noted after all the steps, and for whichever countdown is running, including one an
        // earlier event started. A row's text therefore ends with its "counts ..." part, wherever
        // the countdown step stood among the steps.
        if (m_countdown) Note(std::string("counts ") + CountdownName(*m_countdown));
        return m_seen;
    }

private:
    // The separator goes before a note, not after it, so the first note has none and the text has
    // no trailing "; ". The brackets are needed: without them the + would bind before the
    // conditional.
    void Note(const std::string& what) { m_seen += (m_seen.empty() ? "" : "; ") + what; }

    // Calls itself for the steps that follow from an automatic save. Their notes land where the
    // save step stood, ahead of the outer event's remaining steps, so the order in the text is the
    // order in which things happen.
    void Steps(const SaleEffects& effects) {
        for (const SaleStep& step : effects.steps) {
            switch (step.kind) {
            case Kind::StopCountdowns: m_countdown.reset(); break;
            // A single optional holds the countdown, so starting one replaces the one before. This
            // matches Countdowns::Start, which stops the other kinds.
            case Kind::Countdown: m_countdown = step.countdown; break;
            case Kind::Panel:
                m_panel = step.panel;
                // Writes the number of the PanelMode, so "shows 9" in a row depends on the enum's
                // values. Renumbering the enum breaks the rows even if the sale behaves the same.
                Note("shows " + std::to_string(static_cast<int>(step.panel)));
                break;
            case Kind::ClosePanel:
                // Closing with nothing on screen leaves no note. A row without "closes panel" may
                // thus still contain the step; a row with it proves that a panel was showing until
                // then.
                if (m_panel) Note("closes panel");
                m_panel.reset();
                break;
            case Kind::Screen: Note(std::string("tablet ") + step.screen); break;
            case Kind::MemberState: Note("member " + std::to_string(step.value)); break;
            case Kind::ManualSave: Note("opens manual save " + std::to_string(step.value)); break;
            case Kind::MemberCard: Note("opens card"); break;
            case Kind::IconLookUp: Note("icons"); break;
            case Kind::MemberSummary: Note("tablet summary"); break;
            case Kind::QuerySummary:
                // Looks at the panel as it is when this step is reached, not as the event found
                // it. When the number arrives during typing, panel 1 is closed by an earlier step,
                // so the answer here is no panel and the summary is sent.
                if (SummaryAfterQuery(m_panel) != QuerySummaryNote::ResultPanel) Note("tablet summary");
                break;
            case Kind::AutoSave: {
                // As the main window's save step: the plan, then the outcome's steps.
                SaleEffects manual;
                // The facts are taken anew here, so they include what the event's earlier steps
                // did to the panel. The literal true says that a visit key is at hand; with false
                // the plan test below gets AlreadySaved for a pending receipt.
                switch (m_sale.AutoSave(Facts(), true, &manual)) {
                case AutoSavePlan::Nothing:
                case AutoSavePlan::AlreadySaved: break;
                // The sale has written the dialog's steps into manual. In a stamp store they give
                // "tablet 0xC3; opens manual save 1", and the stage stays at the identified
                // member, since Saved is not called on this path.
                case AutoSavePlan::Manual: Steps(manual); break;
                case AutoSavePlan::StoreOffline:
                    Note("server stored");
                    // No server answers in these tests: the save counts as done at once, and Saved
                    // returns what follows. Passing false marks the offline store, true the online
                    // save; for an identified member both rows go on with "tablet result; shows 4;
                    // counts result".
                    Steps(m_sale.Saved(false));
                    break;
                case AutoSavePlan::SendOnline:
                    Note("server save");
                    Steps(m_sale.Saved(true));
                    break;
                }
                break;
            }
            case Kind::UseSaveResult: Note("tablet result"); break;
            case Kind::ReportPayment:
                // The step can come with the value 0, which means that nothing is reported. It
                // then leaves no note, and the last test of the file checks the value itself.
                if (step.value) Note("server payment");
                break;
            case Kind::History: Note("opens history"); break;
            // These steps leave no note and are not carried out. In particular the member record
            // is not filled or emptied by the shop, so a test that needs this calls NewMember or
            // EmptyMember on the sale itself. The lock test looks at several of these steps
            // directly.
            case Kind::CloseAll:
            case Kind::ResetFloating:
            case Kind::NewMember:
            case Kind::ClearReceipts:
            case Kind::ForgetLastReceipt:
            case Kind::ResetRecords:
            case Kind::ResetMember:
            case Kind::ClearResendQueue: break;
            }
        }
    }

    CSale& m_sale;
    // Empty means that no panel is on screen. It changes through the Panel and ClosePanel steps
    // alone; CloseAll leaves it as it is.
    std::optional<PanelMode> m_panel;
    std::optional<CountdownKind> m_countdown;
    std::string m_seen;
};

// The sale brought to a stage by the events that lead there, from idle.
enum class From {
    Idle,
    PaymentDetected,    // a receipt
    PhoneTyping,        // a receipt, CC_INPUT
    Member,             // CC_QUERY without a receipt
    MemberWithUse,      // CC_QUERY, a use confirmed in the use dialog
    Verification,       // CC_QUERY, RV_SMS
    Saved,              // CC_QUERY, a receipt saved (panel 4)
    SavedWithUse,       // CC_QUERY, RV_SMS, CC_CONFIRM, a receipt saved (panel 7)
    HistorySaveOpened,  // idle, the manual save opened for a history row
};

// Uses the real events rather than setting a stage, so the flags, the pending receipts, the panel
// and the countdown agree with each other. Set the shop's facts before calling it: the number and
// the automatic save on the way read them.
void Reach(CSale& sale, Shop& shop, From from) {
    auto take = [&](const SaleEffects& effects) { shop.Take(effects); };
    switch (from) {
    case From::Idle: break;
    case From::PaymentDetected: take(sale.Receipt(1)); break;
    case From::PhoneTyping:
        take(sale.Receipt(1));
        take(sale.TabletInput(shop.Facts()));
        break;
    case From::Member: take(sale.TabletQuery(shop.Facts())); break;
    case From::MemberWithUse:
        take(sale.TabletQuery(shop.Facts()));
        // The confirmation of a use gives the shop no steps to take: it changes the sale and the
        // member record, and the screen stays as the number left it. Its effect shows later, as
        // panel 7 instead of 4 after a save.
        sale.UseConfirmed();
        break;
    case From::Verification:
        // The number has to come first. Asking for a code without a member shows the same panel
        // but leaves the sale idle, as one of the rows checks, so the verification stage would not
        // be reached.
        take(sale.TabletQuery(shop.Facts()));
        take(sale.Verification(true));
        break;
    case From::Saved:
        take(sale.TabletQuery(shop.Facts()));
        // The receipt is saved within this Take because the member is known. This needs facts that
        // allow an automatic save: with those of a stamp store the manual save would open and the
        // stage would remain the identified member.
        take(sale.Receipt(1));
        break;
    case From::SavedWithUse:
        take(sale.TabletQuery(shop.Facts()));
        take(sale.Verification(true));
        // Without the accepted code the use stays merely asked, and the receipt that follows would
        // be saved without it, giving panel 4 instead of 7.
        take(sale.CodeVerified());
        take(sale.Receipt(1));
        break;
    case From::HistorySaveOpened: sale.StartHistorySave(); break;
    }
}

// Turns the automatic save on and leaves the other facts at their defaults. With autoSave off a
// pending receipt would open the manual save, and the rows that expect "server save" would fail.
SaleFacts Online() {
    SaleFacts facts;
    facts.autoSave = true;
    return facts;
}
SaleFacts Offline() {
    SaleFacts facts = Online();
    facts.offline = true;
    return facts;
}
// Takes its facts by value and returns the changed copy, so it can wrap another helper:
// IconView(Offline()) is an offline store in the icon view.
SaleFacts IconView(SaleFacts facts) {
    facts.cardView = false;
    return facts;
}
// The automatic save stays on here, so the manual save that opens for a receipt is due to the
// stamp setting alone.
SaleFacts Stamp() {
    SaleFacts facts = Online();
    facts.stamp = true;
    return facts;
}

using EventOf = std::function<SaleEffects(CSale&, const SaleFacts&)>;
// The wrappers give the events one signature, so a table row can hold any of them. Those that do
// not depend on the facts, like this one, ignore that argument.
const EventOf kReceipt = [](CSale& s, const SaleFacts&) { return s.Receipt(1); };
const EventOf kInput = [](CSale& s, const SaleFacts& f) { return s.TabletInput(f); };
const EventOf kQuery = [](CSale& s, const SaleFacts& f) { return s.TabletQuery(f); };
const EventOf kCashier = [](CSale& s, const SaleFacts& f) { return s.CashierPhone(f); };
// The argument chooses what the customer is asked: true is the SMS code (panel 2, tablet 0xC6),
// false the use password (panel 3, tablet 0xC5).
const EventOf kSms = [](CSale& s, const SaleFacts&) { return s.Verification(true); };
const EventOf kPassword = [](CSale& s, const SaleFacts&) { return s.Verification(false); };
const EventOf kConfirm = [](CSale& s, const SaleFacts&) { return s.CodeVerified(); };
const EventOf kCancel = [](CSale& s, const SaleFacts& f) { return s.TabletCancel(f); };
const EventOf kManualSaved = [](CSale& s, const SaleFacts&) { return s.ManualSaved(); };
const EventOf kReset = [](CSale& s, const SaleFacts& f) { return s.Reset(f); };
const EventOf kHideMsg = [](CSale& s, const SaleFacts& f) { return s.HideResult(f); };

struct Row {
    const char* behaviour;
    From from;
    SaleFacts facts;
    EventOf event;
    const char* seen;  // what the cashier and the tablet see, and what the server is sent
    SaleStage stage;   // the stage after
};

TEST(Sale, EachEventFromItsStageShowsWhatTheSaleGivesAndLeadsToItsStage) {
    using S = SaleStage;
    // To trace a row, take the number while typing. Reach gives a receipt and the typing, so panel
    // 1 shows. The number then closes the panel, sets member 1, opens the card and sends the
    // summary; the save step adds "server save", and its outcome adds "tablet result; shows 4".
    // The running countdown comes last, "counts result". The comparison is exact, so a change in
    // the order of the steps fails the row.
    const Row rows[] = {
        // ---- a receipt ----
        {"a receipt with no member announces the payment", From::Idle, Online(), kReceipt,
         "tablet 0xC1; shows 9; counts payment", S::PaymentDetected},
        {"a second receipt before the number announces the newest again", From::PaymentDetected, Online(), kReceipt,
         "tablet 0xC1; shows 9; counts payment", S::PaymentDetected},
        {"a receipt while the number is typed announces the payment", From::PhoneTyping, Online(), kReceipt,
         "tablet 0xC1; shows 9; counts payment", S::PaymentDetected},
        {"a receipt for an identified member is saved at once", From::Member, Online(), kReceipt,
         "server save; tablet result; shows 4; counts result", S::Saved},
        {"a receipt after a verified use is saved with it", From::MemberWithUse, Online(), kReceipt,
         "server save; tablet result; shows 7; counts result", S::Saved},
        {"a receipt during the verification is saved without the use", From::Verification, Online(), kReceipt,
         "server save; tablet result; shows 4; counts result", S::Saved},
        {"a receipt for a member offline goes to the offline store", From::Member, Offline(), kReceipt,
         "server stored; tablet result; shows 4; counts result", S::Saved},
        {"a receipt for a member in a stamp store opens the manual save", From::Member, Stamp(), kReceipt,
         "tablet 0xC3; opens manual save 1", S::MemberIdentified},

        // ---- the customer types on the tablet ----
        {"typing starts: panel 1 and the phone-input countdown", From::PaymentDetected, Online(), kInput,
         "shows 1; counts phone input", S::PhoneTyping},
        {"typing again while panel 1 shows keeps that panel", From::PhoneTyping, Online(), kInput, "counts phone input",
         S::PhoneTyping},
        {"typing with a member identified leaves the member identified", From::Member, Online(), kInput,
         "shows 1; counts phone input", S::MemberIdentified},

        // ---- the customer's number ----
        {"the number while typing closes panel 1, shows the member and saves the receipt", From::PhoneTyping, Online(),
         kQuery,
         "closes panel; member 1; opens card; tablet summary; server save; tablet result; shows 4; counts result",
         S::Saved},
        {"the number after the payment panel keeps it for the icon view and saves", From::PaymentDetected,
         IconView(Online()), kQuery,
         "member 1; icons; tablet summary; server save; tablet result; shows 4; counts result", S::Saved},
        {"the number with no receipt shows the member", From::Idle, Online(), kQuery,
         "member 1; opens card; tablet summary", S::MemberIdentified},
        {"the number offline opens the manual save in mode 0", From::Idle, Offline(), kQuery,
         "member 1; opens manual save 0; tablet summary", S::MemberIdentified},
        {"the number offline in the icon view opens nothing", From::Idle, IconView(Offline()), kQuery,
         "member 1; tablet summary", S::MemberIdentified},
        {"the number while the saved result shows sends no summary and stops the result's countdown", From::Saved,
         Online(), kQuery, "member 1; opens card", S::MemberIdentified},
        {"the number during the verification sends no summary", From::Verification, Online(), kQuery,
         "member 1; opens card", S::MemberIdentified},

        // ---- the cashier's number ----
        {"the cashier's number with a pending receipt saves it", From::PaymentDetected, Online(), kCashier,
         "member 1; server save; tablet result; shows 4; counts result", S::Saved},
        {"the cashier's number without a receipt opens the card and tells the tablet", From::Idle, Online(), kCashier,
         "member 1; opens card; tablet 0xC2; tablet summary", S::MemberIdentified},
        {"the cashier's number offline without a receipt opens the manual save", From::Idle, Offline(), kCashier,
         "member 1; opens manual save 0; tablet 0xC2; tablet summary", S::MemberIdentified},

        // ---- the verification of a use ----
        {"an SMS code is asked on the tablet", From::Member, Online(), kSms, "shows 2; tablet 0xC6", S::Verification},
        {"the use password is asked on the tablet", From::Member, Online(), kPassword, "shows 3; tablet 0xC5",
         S::Verification},
        {"without a member the code is asked as well, and nobody is identified", From::Idle, Online(), kSms,
         "shows 2; tablet 0xC6", S::Idle},
        {"an accepted code shows panel 6", From::Verification, Online(), kConfirm, "shows 6", S::MemberIdentified},
        {"the customer's cancel shows the member again and panel 8", From::Verification, Online(), kCancel,
         "opens card; tablet summary; shows 8", S::MemberIdentified},

        // ---- the manual save and the status panel ----
        {"the manual save shows its panel and the result countdown", From::Member, Online(), kManualSaved,
         "shows 4; counts result", S::Saved},
        {"the manual save of a confirmed use shows panel 7", From::MemberWithUse, Online(), kManualSaved,
         "shows 7; counts result", S::Saved},
        {"a manual save for a history row reopens the history and counts the panel's seconds", From::HistorySaveOpened,
         Online(), kManualSaved, "shows 4; opens history; counts panel", S::Idle},
        {"RV_HIDEMSG at the status panel's end hides panel 4", From::Saved, Online(), kHideMsg,
         "closes panel; counts result", S::Saved},
        {"RV_HIDEMSG leaves panel 7 (a use and save) on screen", From::SavedWithUse, Online(), kHideMsg,
         "counts result", S::Saved},

        // ---- the end of the transaction ----
        {"the reset after a save tells the tablet idle", From::Saved, Online(), kReset,
         "member 0; closes panel; tablet 0xC2", S::Idle},
        {"the payment countdown's reset reports a payment without a member", From::PaymentDetected, Online(), kReset,
         "server payment; member 0; closes panel; tablet 0xC2", S::Idle},
        {"the reset while typing reports the payment", From::PhoneTyping, Online(), kReset,
         "server payment; member 0; closes panel; tablet 0xC2", S::Idle},
        {"the reset after a confirmed use without a save opens the manual save instead", From::MemberWithUse, Online(),
         kReset, "opens manual save 0", S::MemberIdentified},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.behaviour);
        // Each row gets a fresh record, sale and shop, so no row depends on the one before it. The
        // sale writes into this record, which therefore has to outlive it.
        CMemberParam member;
        CSale sale{member};
        Shop shop(sale);
        shop.facts = row.facts;
        Reach(sale, shop, row.from);
        // The facts are read after Reach, so the event sees the panel which the earlier events
        // left on screen.
        EXPECT_EQ(shop.Take(row.event(sale, shop.Facts())), row.seen);
        EXPECT_EQ(sale.Stage(), row.stage);
        // Holds after every row: the number kept for the member state and the sale's own view of
        // whether a member is identified must not drift apart.
        EXPECT_EQ(sale.StateMember(), sale.MemberIdentified() ? 1 : 0);
    }
}

// Every event has a row in every stage; a pair a sale's sequence meets never leaves a member
// stage for one without a member, nor enters a member stage but by the member's number.
TEST(Sale, TheTableHasARowForEveryStageAndEventAndOnlyANumberOrAResetChangesTheMemberState) {
    // The stages that have a member. The verification counts among them, and so does the saved
    // result, as the member stays known until the reset.
    auto member = [](SaleStage stage) {
        return stage == SaleStage::MemberIdentified || stage == SaleStage::Verification || stage == SaleStage::Saved;
    };
    // Counts through the stages and events by number, which relies on both enums running from 0
    // without gaps up to their counts.
    for (int st = 0; st < kSaleStages; ++st) {
        for (int ev = 0; ev < kSaleEvents; ++ev) {
            const auto stage = static_cast<SaleStage>(st);
            const auto event = static_cast<SaleEvent>(ev);
            const CSale::Row* row = CSale::RowFor(stage, event);
            // An ASSERT, not an EXPECT, because the row is dereferenced on the next line.
            ASSERT_NE(row, nullptr) << st << " " << ev;
            // A row without a next stage means that the sale stays where it is, so the comparison
            // below finds no change for it.
            const SaleStage next = row->next.value_or(stage);
            const bool identifies = event == SaleEvent::TabletQuery || event == SaleEvent::CashierPhone;
            // Moves within one group pass unchecked, such as verification to saved, both with a
            // member. A crossing, such as idle to identified or saved to idle, has to come from a
            // number or the reset.
            if (member(next) != member(stage)) {
                EXPECT_TRUE(identifies || event == SaleEvent::Reset) << "stage " << st << ", event " << ev;
            }
        }
    }
}

// The flags the floating window and the automatic save read follow the sale.
TEST(Sale, TheFlagsOfTheSaleFollowItsEventsUntilTheReset) {
    CMemberParam member;
    CSale sale{member};
    Shop shop(sale);
    shop.facts = IconView(Online());
    // One payment of two receipts. The 2 comes back twice below: as the count of receipts taken,
    // and as the number the save clears from the list.
    shop.Take(sale.Receipt(2));
    EXPECT_TRUE(sale.PaymentPending());
    EXPECT_EQ(sale.ReceiptsTaken(), 2u);
    shop.Take(sale.TabletInput(shop.Facts()));
    EXPECT_EQ(sale.TabletInputSeen(), 1);
    shop.facts.autoSave = false;  // the save waits for the manual save
    shop.Take(sale.TabletQuery(shop.Facts()));
    EXPECT_EQ(sale.IconView(), 1);
    EXPECT_TRUE(sale.MemberIdentified());
    EXPECT_TRUE(sale.PaymentPending()) << "the receipt waits for its save";
    EXPECT_EQ(shop.Panel(), std::nullopt) << "panel 1 was closed by the number";

    // The effects are kept for inspection instead of being handed to the shop. The sale has
    // already moved on when the call returns: the receipts are no longer pending although no step
    // has been carried out.
    const SaleEffects saved = sale.ManualSaved();
    EXPECT_FALSE(sale.PaymentPending()) << "the save took its receipts out";
    EXPECT_NE(std::find(saved.steps.begin(), saved.steps.end(), sale_steps::Do(Kind::ClearReceipts, 2)),
              saved.steps.end())
        << "both receipts of the payment leave the list";

    shop.Take(sale.Reset(shop.Facts()));
    EXPECT_EQ(sale.TabletInputSeen(), 0);
    EXPECT_EQ(sale.IconView(), 0);
    EXPECT_EQ(sale.StateMember(), 0);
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
// and the server told it. A save spends the visit key, so a second save of the sale is
// refused; a new member's record and the end of a transaction keep nothing of the last one.
TEST(Sale, TheTransactionsFlagsInTheMemberRecordAreWrittenByTheSaleAlone) {
    CMemberParam member;
    CSale sale{member};
    Shop shop(sale);
    shop.facts = Online();
    // Reads the record afresh at each call, in the order asked, used, saved. {1, 0, 0} is thus a
    // code that has been asked and not yet accepted.
    auto flags = [&] { return std::vector<int>{member.auth_requested, member.use_done, member.save_done}; };
    shop.Take(sale.TabletQuery(shop.Facts()));
    // The shop leaves this step undone, so the test does it in the window's place. The visit key
    // checked below comes from here.
    sale.NewMember("010-1234-5678", "store01-1");  // the main window's step NewMember
    shop.Take(sale.Verification(true));
    EXPECT_EQ(flags(), (std::vector<int>{1, 0, 0})) << "the code was asked";
    shop.Take(sale.CodeVerified());
    EXPECT_EQ(flags(), (std::vector<int>{0, 1, 0})) << "the code was accepted: the use is confirmed";
    EXPECT_EQ(member.visit_key, "store01-1");
    shop.Take(sale.Receipt(1));
    EXPECT_EQ(flags(), (std::vector<int>{0, 1, 1})) << "saved with the use";
    EXPECT_TRUE(member.visit_key.empty()) << "the automatic save spent the visit key";
    shop.Take(sale.Verification(false));
    // The cancel clears the use and the save as well, not just the request made on the line
    // before: the flags go from a finished sale to all zero.
    shop.Take(sale.TabletCancel(shop.Facts()));
    EXPECT_EQ(flags(), (std::vector<int>{0, 0, 0})) << "the customer cancelled";

    // The cashier's number for an abandoned transaction: a fresh record.
    member.user_name = "old";
    // Leftovers of an earlier member, set by hand so the checks below can tell that NewMember
    // replaces the whole record and not merely the three flags.
    member.use_point = 500;
    sale.UseConfirmed();
    shop.Take(sale.Verification(true));
    sale.NewMember("010-9876-5432", "store01-2");
    EXPECT_EQ(flags(), (std::vector<int>{0, 0, 0})) << "a new member's record";
    EXPECT_EQ(member.phone, "010-9876-5432");
    EXPECT_EQ(member.visit_key, "store01-2");
    EXPECT_TRUE(member.user_name.empty());
    EXPECT_EQ(member.use_point, 0);

    sale.UseConfirmed();
    // Books a manual save in the member record: the flag is set and the visit key emptied, while
    // the confirmed use stays as it was.
    sale.SaveBooked();
    EXPECT_EQ(flags(), (std::vector<int>{0, 1, 1})) << "the use dialog's use and the manual save's booking";
    EXPECT_TRUE(member.visit_key.empty()) << "the manual save spent the visit key";

    shop.Take(sale.Verification(true));
    sale.EmptyMember();  // the main window's step ResetRecords
    EXPECT_EQ(flags(), (std::vector<int>{0, 0, 0})) << "the transaction ended";
    EXPECT_TRUE(member.phone.empty());
}

TEST(Sale, TheSummaryAfterTheNumberIsHeldBackOnlyWhileTheMembersVerificationOrResultShows) {
    struct Case {
        std::optional<PanelMode> panel;
        QuerySummaryNote note;
    };
    // Three panels hold the summary back: the SMS code, the use, and the use with save. NoPanel
    // and Panel differ as answers, but the shop above sends the summary for both.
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
    for (const Case& c : cases)
        EXPECT_EQ(SummaryAfterQuery(c.panel), c.note) << (c.panel ? static_cast<int>(*c.panel) : 0);
}

TEST(Sale, TheAutomaticSaveGoesWhereTheStoreAndTheSettingsSay) {
    struct Case {
        const char* what;
        bool pending, stamp, autoSave, offline, visitKey;
        AutoSavePlan plan;
    };
    // The rows follow the order of the decisions. Without a pending receipt nothing else matters;
    // a stamp store goes to the manual save even with the automatic one on; a missing visit key
    // means that the save was made; last comes the choice between the offline store and the
    // server.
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
        // The pending receipt is the sale's own state and not one of the facts, so it has to come
        // from a real event. No member is identified here, and the plan is still given.
        if (c.pending) (void)sale.Receipt(1);
        SaleFacts facts;
        facts.stamp = c.stamp;
        facts.autoSave = c.autoSave;
        facts.offline = c.offline;
        // Filled for the Manual plan alone. The other plans must leave it empty, or a caller
        // running its steps would open a dialog beside the save.
        SaleEffects manual;
        EXPECT_EQ(sale.AutoSave(facts, c.visitKey, &manual), c.plan);
        if (c.plan == AutoSavePlan::Manual) {
            // Payment mode 1: the dialog saves the pending receipt.
            EXPECT_EQ(manual.steps,
                      (std::vector<SaleStep>{sale_steps::Screen(screen::kSaveStep), sale_steps::Do(Kind::CloseAll),
                                             sale_steps::Do(Kind::ManualSave, 1)}));
        } else {
            EXPECT_TRUE(manual.steps.empty());
        }
    }
}

// The receipt list's lock covers the steps that the agent's handler of each event holds it for
// and no others: the intake appends under it, so a look-up's box outside these steps never
// keeps a receipt printed meanwhile from being taken.
TEST(Sale, EachEventHoldsTheReceiptListOnlyOverTheStepsItsHandlerHoldsItFor) {
    using K = Kind;
    const struct {
        const char* what;
        From from;
        SaleFacts facts;
        EventOf event;
        std::vector<Kind> held;  // the steps under the lock, in order
    } rows[] = {
        {"a receipt's notice: every step",
         From::Idle,
         Online(),
         kReceipt,
         {K::CloseAll, K::Countdown, K::Screen, K::Panel}},
        {"a member's receipt: its save", From::Member, Online(), kReceipt, {K::AutoSave}},
        {"CC_QUERY, icon view: its save, not the look-up",
         From::PhoneTyping,
         IconView(Online()),
         kQuery,
         {K::AutoSave}},
        {"CC_QUERY, member card: its save, not the look-up", From::PaymentDetected, Online(), kQuery, {K::AutoSave}},
        {"the cashier's number: from the member state on",
         From::Idle,
         IconView(Online()),
         kCashier,
         {K::MemberState, K::IconLookUp, K::Screen, K::MemberSummary}},
        {"the cashier's number with a receipt: its save too",
         From::PaymentDetected,
         Online(),
         kCashier,
         {K::MemberState, K::AutoSave}},
        {"the manual save's end: the list's clearing", From::Member, Online(), kManualSaved, {K::ClearReceipts}},
        {"the reset: not the payment's report",
         From::PaymentDetected,
         Online(),
         kReset,
         {K::ResetFloating, K::MemberState, K::ResetRecords, K::CloseAll, K::ClosePanel, K::ClearReceipts, K::Screen}},
        {"a reset that opens the manual save: none", From::MemberWithUse, Online(), kReset, {}},
        {"CC_INPUT: none", From::PaymentDetected, Online(), kInput, {}},
        {"the code asked: none", From::Member, Online(), kSms, {}},
        {"the code accepted: none", From::Verification, Online(), kConfirm, {}},
        {"CC_CANCEL with its look-up: none", From::Verification, IconView(Online()), kCancel, {}},
        {"RV_HIDEMSG: none", From::Saved, Online(), kHideMsg, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CMemberParam member;
        CSale sale{member};
        Shop shop(sale);
        shop.facts = row.facts;
        Reach(sale, shop, row.from);
        // The steps are read as the sale returned them and are not run by the shop. An automatic
        // save therefore counts as a single AutoSave step, without the steps of its outcome.
        std::vector<Kind> held;
        // The effects are a temporary, and the loop keeps them alive because steps is a data
        // member. An accessor returning a reference would not extend their life in the same way
        // before C++23.
        for (const SaleStep& step : row.event(sale, shop.Facts()).steps)
            if (step.receipts) held.push_back(step.kind);
        // Compares order and repeats as well as the kinds, so a step that newly takes the lock, or
        // no longer does, fails its row.
        EXPECT_EQ(held, row.held);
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
    // Both adjustable limits are 10 in the calls below. The payment still runs to 11 and the phone
    // input to 10, while the result and the status panel end at 5, so those two do not follow the
    // limits passed in.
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
            // In its last second a countdown is still reported as running, with ended set. For the
            // payment, seconds 1 to 10 give false and second 11 gives true.
            EXPECT_EQ(counted[i].ended, second == c.endsAt) << "second " << second;
        }
        // It has stopped by itself, with no StopAll. One more second then reports it as not
        // running, so its end can be acted on a single time.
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

    // The payment countdown stood at 2. Starting the phone input sets it back to 0 as well as
    // stopping it, and moves the start of the second from 100 to 3100.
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

    // Stopping takes the time too and moves the start of the second, even though nothing is left
    // to count.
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
    // The same second again: the key takes the last one used plus one. The calls share one
    // VisitKeys, so their order matters.
    EXPECT_EQ(keys.Next("store01", 1471000000), "store01-1471000001");
    // The clock reads 1470999990, but the last key used 1471000001, so the next is 1471000002 and
    // no earlier key can come again.
    EXPECT_EQ(keys.Next("store01", 1470999990), "store01-1471000002") << "the clock went back";
    // The clock is past the last key again, so its own second is used unchanged.
    EXPECT_EQ(keys.Next("store01", 1471000100), "store01-1471000100");
}

// A receipt whose save try went unanswered may be booked for its member already: the reset
// that ends its sale does not report it as a payment without a member, from any stage.
TEST(Sale, AResetReportsAPaymentWithoutAMemberUnlessItsSaveWentUnanswered) {
    const struct {
        const char* what;
        bool identified;
        bool unanswered;
        int reported;
    } cases[] = {
        {"no member", false, false, 1},
        {"no member, a try unanswered", false, true, 0},
        {"a member, a try unanswered", true, true, 0},
    };
    for (const auto& c : cases) {
        CMemberParam member;
        CSale sale(member);
        SaleFacts facts = Online();
        (void)sale.Receipt(1);
        // The returned steps, the automatic save among them, are dropped on purpose: the receipt
        // stays pending with its member known, the state in which a save without an answer leaves
        // it.
        if (c.identified) (void)sale.CashierPhone(facts);
        // Set after the number, so that the reset is the one event which sees it.
        facts.unanswered = c.unanswered;
        const SaleEffects effects = sale.Reset(facts);
        int reports = 0;
        for (const SaleStep& step : effects.steps) {
            if (step.kind != SaleStep::Kind::ReportPayment) continue;
            ++reports;
            EXPECT_EQ(step.value, c.reported) << c.what;
        }
        // Without this count a reset lacking the step would pass, since the check in the loop
        // would not run. The step is expected in all three cases, with 0 where nothing is to be
        // reported.
        EXPECT_EQ(reports, 1) << c.what;
        // The receipt is given up either way: a withheld report does not keep it for the next
        // sale.
        EXPECT_FALSE(sale.PaymentPending()) << c.what;
    }
}

}  // namespace
