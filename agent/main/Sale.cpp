#include "agent/main/Sale.h"

#include "agent/core/TabletSender.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

using Kind = SaleStep::Kind;
using Stage = SaleStage;
using Event = SaleEvent;

using namespace sale_steps;

// The layouts that show the member's verification or the result of a use or save.
bool ShowsMemberResult(PanelMode mode) { return mode >= PanelMode::SmsCode && mode <= PanelMode::UseAndSaved; }

constexpr std::optional<SaleStage> kStays = std::nullopt;

// The receipt list's lock: the one place that says which steps of an event take it. They are
// the steps each handler of the agent holds it for, and no others; the intake's threads take it
// to append a receipt, so a receipt printed during any other step (a look-up and its failure
// box, a tablet message, the payment's report) is taken at once, and its notice is served as
// soon as the UI thread turns to its queue, in a box's loop too. The steps of a save's outcome
// (Saved, or the manual save that opens instead) are taken as part of the save's step, under
// its lock or without it as the save's step is (the main window's ApplySale).
void ReceiptLockSteps(SaleEvent event, std::vector<SaleStep>& steps) {
    // From the first step of kind `first` through the first of kind `last` from there, or to the
    // end; none without a step of kind `first`.
    auto hold = [&steps](Kind first, std::optional<Kind> last) {
        auto step = std::find_if(steps.begin(), steps.end(), [&](const SaleStep& s) { return s.kind == first; });
        for (; step != steps.end(); ++step) {
            step->receipts = true;
            if (step->kind == last) break;
        }
    };
    switch (event) {
    // The receipt's notice holds it from its count of the receipts to its last step.
    case Event::Receipt:
        for (SaleStep& step : steps) step.receipts = true;
        break;
    // The cashier's number: from the member state on, with its save or its look-up.
    case Event::CashierPhone: hold(Kind::MemberState, std::nullopt); break;
    // CC_QUERY: its automatic save only, not its member view with the look-up and its box.
    case Event::TabletQuery: hold(Kind::AutoSave, Kind::AutoSave); break;
    // The manual save's end: the clearing of the list only.
    case Event::ManualSaved: hold(Kind::ClearReceipts, Kind::ClearReceipts); break;
    // The reset: from the floating window's reset to the tablet's idle screen; not the
    // payment's report, nor the intake's repeat window, whose lock is never held with the
    // list's. A reset that opens the manual save instead takes none.
    case Event::Reset: hold(Kind::ResetFloating, Kind::Screen); break;
    // A save's outcome: as its save's step.
    case Event::AutoSaved:
    // The other events neither read nor change the list.
    case Event::TabletInput:
    case Event::CodeAsked:
    case Event::CodeVerified:
    case Event::TabletCancel:
    case Event::HideResult: break;
    }
}

}  // namespace

QuerySummaryNote SummaryAfterQuery(std::optional<PanelMode> panel) {
    if (!panel) return QuerySummaryNote::NoPanel;
    return ShowsMemberResult(*panel) ? QuerySummaryNote::ResultPanel : QuerySummaryNote::Panel;
}

// The sale's table: every event in every stage. A pair that no sequence of a sale meets
// (given false) keeps the handling the agent always had for it: the same steps, and a stage
// that stays where the member state stays.
const CSale::Row* CSale::RowFor(SaleStage stage, SaleEvent event) {
    using S = CSale;
    static constexpr Row kRows[] = {
        // ---- a receipt: announced without a member, saved for one ----
        {Stage::Idle, Event::Receipt, &S::AnnouncePayment, Stage::PaymentDetected, true},
        {Stage::PaymentDetected, Event::Receipt, &S::AnnouncePayment, Stage::PaymentDetected, true},
        {Stage::PhoneTyping, Event::Receipt, &S::AnnouncePayment, Stage::PaymentDetected, true},
        {Stage::MemberIdentified, Event::Receipt, &S::SaveForMember, kStays, true},
        {Stage::Verification, Event::Receipt, &S::SaveForMember, kStays, true},
        {Stage::Saved, Event::Receipt, &S::SaveForMember, kStays, true},
        // ---- CC_INPUT: the phone being typed; a member stays identified ----
        {Stage::Idle, Event::TabletInput, &S::StartTyping, Stage::PhoneTyping, true},
        {Stage::PaymentDetected, Event::TabletInput, &S::StartTyping, Stage::PhoneTyping, true},
        {Stage::PhoneTyping, Event::TabletInput, &S::StartTyping, Stage::PhoneTyping, true},
        {Stage::MemberIdentified, Event::TabletInput, &S::StartTyping, kStays, true},
        {Stage::Verification, Event::TabletInput, &S::StartTyping, kStays, true},
        {Stage::Saved, Event::TabletInput, &S::StartTyping, kStays, true},
        // ---- CC_QUERY and the cashier's phone: the member identified, from any stage ----
        {Stage::Idle, Event::TabletQuery, &S::IdentifyFromTablet, Stage::MemberIdentified, true},
        {Stage::PaymentDetected, Event::TabletQuery, &S::IdentifyFromTablet, Stage::MemberIdentified, true},
        {Stage::PhoneTyping, Event::TabletQuery, &S::IdentifyFromTablet, Stage::MemberIdentified, true},
        {Stage::MemberIdentified, Event::TabletQuery, &S::IdentifyFromTablet, Stage::MemberIdentified, true},
        {Stage::Verification, Event::TabletQuery, &S::IdentifyFromTablet, Stage::MemberIdentified, true},
        {Stage::Saved, Event::TabletQuery, &S::IdentifyFromTablet, Stage::MemberIdentified, true},
        {Stage::Idle, Event::CashierPhone, &S::IdentifyFromCashier, Stage::MemberIdentified, true},
        {Stage::PaymentDetected, Event::CashierPhone, &S::IdentifyFromCashier, Stage::MemberIdentified, true},
        {Stage::PhoneTyping, Event::CashierPhone, &S::IdentifyFromCashier, Stage::MemberIdentified, true},
        {Stage::MemberIdentified, Event::CashierPhone, &S::IdentifyFromCashier, Stage::MemberIdentified, true},
        {Stage::Verification, Event::CashierPhone, &S::IdentifyFromCashier, Stage::MemberIdentified, true},
        {Stage::Saved, Event::CashierPhone, &S::IdentifyFromCashier, Stage::MemberIdentified, true},
        // ---- RV_SMS / RV_PASSWORD: the member verifies; without a member nobody does ----
        {Stage::Idle, Event::CodeAsked, &S::AskCode, kStays, false},
        {Stage::PaymentDetected, Event::CodeAsked, &S::AskCode, kStays, false},
        {Stage::PhoneTyping, Event::CodeAsked, &S::AskCode, kStays, false},
        {Stage::MemberIdentified, Event::CodeAsked, &S::AskCode, Stage::Verification, true},
        {Stage::Verification, Event::CodeAsked, &S::AskCode, Stage::Verification, true},
        {Stage::Saved, Event::CodeAsked, &S::AskCode, Stage::Verification, false},
        // ---- CC_CONFIRM, the code accepted: the use is confirmed ----
        {Stage::Idle, Event::CodeVerified, &S::AcceptCode, kStays, false},
        {Stage::PaymentDetected, Event::CodeVerified, &S::AcceptCode, kStays, false},
        {Stage::PhoneTyping, Event::CodeVerified, &S::AcceptCode, kStays, false},
        {Stage::MemberIdentified, Event::CodeVerified, &S::AcceptCode, kStays, false},
        {Stage::Verification, Event::CodeVerified, &S::AcceptCode, Stage::MemberIdentified, true},
        {Stage::Saved, Event::CodeVerified, &S::AcceptCode, Stage::MemberIdentified, false},
        // ---- CC_CANCEL: the member shown again ----
        {Stage::Idle, Event::TabletCancel, &S::CancelOnTablet, kStays, false},
        {Stage::PaymentDetected, Event::TabletCancel, &S::CancelOnTablet, kStays, false},
        {Stage::PhoneTyping, Event::TabletCancel, &S::CancelOnTablet, kStays, false},
        {Stage::MemberIdentified, Event::TabletCancel, &S::CancelOnTablet, kStays, true},
        {Stage::Verification, Event::TabletCancel, &S::CancelOnTablet, Stage::MemberIdentified, true},
        {Stage::Saved, Event::TabletCancel, &S::CancelOnTablet, kStays, true},
        // ---- the automatic save's success: only a member's receipt is saved ----
        {Stage::Idle, Event::AutoSaved, &S::ShowSaved, kStays, false},
        {Stage::PaymentDetected, Event::AutoSaved, &S::ShowSaved, kStays, false},
        {Stage::PhoneTyping, Event::AutoSaved, &S::ShowSaved, kStays, false},
        {Stage::MemberIdentified, Event::AutoSaved, &S::ShowSaved, Stage::Saved, true},
        {Stage::Verification, Event::AutoSaved, &S::ShowSaved, Stage::Saved, true},
        {Stage::Saved, Event::AutoSaved, &S::ShowSaved, Stage::Saved, true},
        // ---- the manual save's success; from the history without a member, no member after ----
        {Stage::Idle, Event::ManualSaved, &S::ShowManualSaved, kStays, true},
        {Stage::PaymentDetected, Event::ManualSaved, &S::ShowManualSaved, kStays, false},
        {Stage::PhoneTyping, Event::ManualSaved, &S::ShowManualSaved, kStays, false},
        {Stage::MemberIdentified, Event::ManualSaved, &S::ShowManualSaved, Stage::Saved, true},
        {Stage::Verification, Event::ManualSaved, &S::ShowManualSaved, Stage::Saved, true},
        {Stage::Saved, Event::ManualSaved, &S::ShowManualSaved, Stage::Saved, true},
        // ---- the reset: a member's confirmed use is saved first ----
        {Stage::Idle, Event::Reset, &S::ResetAll, Stage::Idle, true},
        {Stage::PaymentDetected, Event::Reset, &S::ResetAll, Stage::Idle, true},
        {Stage::PhoneTyping, Event::Reset, &S::ResetAll, Stage::Idle, true},
        {Stage::MemberIdentified, Event::Reset, &S::ResetOrFinishSave, Stage::Idle, true},
        {Stage::Verification, Event::Reset, &S::ResetOrFinishSave, Stage::Idle, true},
        {Stage::Saved, Event::Reset, &S::ResetOrFinishSave, Stage::Idle, true},
        // ---- RV_HIDEMSG: the saved result's panel closes (a history save ends without a member) ----
        {Stage::Idle, Event::HideResult, &S::HidePanel, kStays, true},
        {Stage::PaymentDetected, Event::HideResult, &S::HidePanel, kStays, false},
        {Stage::PhoneTyping, Event::HideResult, &S::HidePanel, kStays, false},
        {Stage::MemberIdentified, Event::HideResult, &S::HidePanel, kStays, false},
        {Stage::Verification, Event::HideResult, &S::HidePanel, kStays, false},
        {Stage::Saved, Event::HideResult, &S::HidePanel, kStays, true},
    };
    static_assert(std::size(kRows) == kSaleStages * kSaleEvents, "a row for every stage and event");
    for (const Row& row : kRows)
        if (row.stage == stage && row.event == event) return &row;
    return nullptr;
}

bool CSale::MemberIdentified() const {
    const SaleStage stage = m_stage.load();
    return stage == Stage::MemberIdentified || stage == Stage::Verification || stage == Stage::Saved;
}

SaleEffects CSale::Decide(SaleEvent event, Input input) {
    m_input = std::move(input);
    const Row* row = RowFor(m_stage.load(), event);
    SaleEffects effects = (this->*row->handle)();
    ReceiptLockSteps(event, effects.steps);
    if (row->next && effects.result != 0) m_stage = *row->next;
    return effects;
}

SaleEffects CSale::Receipt(std::size_t taken) { return Decide(Event::Receipt, {.facts = {}, .taken = taken}); }
SaleEffects CSale::TabletInput(const SaleFacts& facts) { return Decide(Event::TabletInput, {.facts = facts}); }
SaleEffects CSale::TabletQuery(const SaleFacts& facts) { return Decide(Event::TabletQuery, {.facts = facts}); }
SaleEffects CSale::CashierPhone(const SaleFacts& facts) { return Decide(Event::CashierPhone, {.facts = facts}); }
SaleEffects CSale::Verification(bool sms) { return Decide(Event::CodeAsked, {.facts = {}, .taken = 0, .sms = sms}); }
SaleEffects CSale::CodeVerified() { return Decide(Event::CodeVerified, {}); }
SaleEffects CSale::TabletCancel(const SaleFacts& facts) { return Decide(Event::TabletCancel, {.facts = facts}); }
SaleEffects CSale::Saved(bool online) {
    return Decide(Event::AutoSaved, {.facts = {}, .taken = 0, .sms = false, .online = online});
}
SaleEffects CSale::ManualSaved() { return Decide(Event::ManualSaved, {}); }
SaleEffects CSale::Reset(const SaleFacts& facts) { return Decide(Event::Reset, {.facts = facts}); }
SaleEffects CSale::HideResult(const SaleFacts& facts) { return Decide(Event::HideResult, {.facts = facts}); }

void CSale::UseConfirmed() { m_member.use_done = 1; }

void CSale::SaveBooked() {
    m_member.visit_key.clear();
    m_member.save_done = 1;
}

void CSale::NewMember(std::string phone, std::string visitKey) {
    m_member.Reset();
    m_member.phone = std::move(phone);
    m_member.visit_key = std::move(visitKey);
}

void CSale::EmptyMember() { m_member.Reset(); }

void CSale::MemberView(SaleEffects& effects) {
    if (m_input.facts.cardView) {
        effects.steps.push_back(Do(Kind::MemberCard));
        return;
    }
    m_bIconView = 1;
    effects.steps.push_back(Do(Kind::IconLookUp));
}

void CSale::MemberOrManualSave(SaleEffects& effects) {
    const SaleFacts& facts = m_input.facts;
    if (!facts.offline) {
        MemberView(effects);
        return;
    }
    // Offline there is no look-up: the card view opens the manual save, the icon view shows.
    if (facts.cardView)
        effects.steps.push_back(Do(Kind::ManualSave, 0));
    else
        m_bIconView = 1;
}

SaleStep CSale::TakeOutReceipts() {
    const std::size_t taken = m_nReceiptsTaken;
    m_nReceiptsTaken = 0;
    return Do(Kind::ClearReceipts, static_cast<int>(taken));
}

SaleEffects CSale::AnnouncePayment() {
    m_nReceiptsTaken = m_input.taken;
    // The tablet first: building the cashier's panel takes most of a millisecond, and the
    // customer's screen need not wait for it.
    return {{Do(Kind::CloseAll), Start(CountdownKind::Payment), Screen(tablet::screen::kPhoneInput),
             ShowPanel(PanelMode::PaymentDetected)}};
}

SaleEffects CSale::SaveForMember() {
    m_nReceiptsTaken = m_input.taken;
    return {{Do(Kind::AutoSave)}};
}

SaleEffects CSale::StartTyping() {
    SaleEffects effects;
    if (m_input.facts.panel != PanelMode::MemberInput) effects.steps.push_back(ShowPanel(PanelMode::MemberInput));
    effects.steps.push_back(Do(Kind::ResetFloating));
    effects.steps.push_back(Start(CountdownKind::PhoneInput));
    m_bTabletInput = 1;
    return effects;
}

SaleEffects CSale::IdentifyFromTablet() {
    SaleEffects effects;
    if (m_input.facts.panel == PanelMode::MemberInput) effects.steps.push_back(Do(Kind::ClosePanel));
    effects.steps.insert(effects.steps.end(),
                         {Do(Kind::NewMember), Do(Kind::CloseAll), Do(Kind::MemberState, 1), Do(Kind::StopCountdowns)});
    MemberOrManualSave(effects);
    effects.steps.insert(effects.steps.end(), {Do(Kind::QuerySummary), Do(Kind::AutoSave)});
    return effects;
}

SaleEffects CSale::IdentifyFromCashier() {
    SaleEffects effects{{Do(Kind::CloseAll), Do(Kind::StopCountdowns), Do(Kind::MemberState, 1)}};
    if (PaymentPending()) {
        effects.steps.push_back(Do(Kind::AutoSave));
        return effects;
    }
    MemberOrManualSave(effects);
    effects.steps.insert(effects.steps.end(), {Screen(tablet::screen::kIdle), Do(Kind::MemberSummary)});
    return effects;
}

SaleEffects CSale::AskCode() {
    m_member.auth_requested = 1;
    const bool sms = m_input.sms;
    return {{ShowPanel(sms ? PanelMode::SmsCode : PanelMode::UsePassword),
             Screen(sms ? tablet::screen::kSmsCode : tablet::screen::kUsePassword)}};
}

SaleEffects CSale::AcceptCode() {
    m_member.auth_requested = 0;
    m_member.use_done = 1;
    return {{ShowPanel(PanelMode::UseVerified), Do(Kind::CloseAll)}};
}

SaleEffects CSale::CancelOnTablet() {
    m_member.save_done = 0;
    m_member.use_done = 0;
    m_member.auth_requested = 0;
    SaleEffects effects{{Do(Kind::StopCountdowns), Do(Kind::ResetFloating)}};
    MemberView(effects);
    effects.steps.insert(effects.steps.end(), {Do(Kind::MemberSummary), ShowPanel(PanelMode::AuthCancelled)});
    return effects;
}

AutoSavePlan CSale::AutoSave(const SaleFacts& facts, bool hasVisitKey, SaleEffects* effects) const {
    if (!PaymentPending()) return AutoSavePlan::Nothing;
    if (facts.stamp || !facts.autoSave) {
        // Payment mode 1: the dialog saves the pending receipt.
        if (effects != nullptr)
            *effects = {{Screen(tablet::screen::kSaveStep), Do(Kind::CloseAll), Do(Kind::ManualSave, 1)}};
        return AutoSavePlan::Manual;
    }
    if (!hasVisitKey) return AutoSavePlan::AlreadySaved;
    return facts.offline ? AutoSavePlan::StoreOffline : AutoSavePlan::SendOnline;
}

SaleEffects CSale::ShowSaved() {
    m_member.visit_key.clear();
    m_member.save_done = 1;
    const bool withUse = m_input.online && m_member.use_done;
    return {{TakeOutReceipts(), Do(Kind::UseSaveResult), Do(Kind::CloseAll),
             ShowPanel(withUse ? PanelMode::UseAndSaved : PanelMode::Saved), Start(CountdownKind::Result)}};
}

SaleEffects CSale::ShowManualSaved() {
    SaleEffects effects{{ShowPanel(m_member.use_done ? PanelMode::UseAndSaved : PanelMode::Saved), Do(Kind::CloseAll),
                         TakeOutReceipts()}};
    if (m_bHistorySave) {
        // The panel closes after its seconds; the history stays open for the next row.
        effects.steps.insert(effects.steps.end(),
                             {Do(Kind::ResetMember), Do(Kind::History), Start(CountdownKind::StatusPanel)});
    } else {
        effects.steps.push_back(Start(CountdownKind::Result));
    }
    m_bHistorySave = 0;
    return effects;
}

SaleEffects CSale::ResetOrFinishSave() {
    if (m_member.use_done && !m_member.save_done) {
        // A use was confirmed but nothing saved: the cashier finishes the save first.
        SaleEffects effects{{Do(Kind::StopCountdowns), Do(Kind::CloseAll), Do(Kind::ManualSave, 0)}};
        effects.result = 0;
        return effects;
    }
    return ResetAll();
}

SaleEffects CSale::ResetAll() {
    // A receipt whose try went unanswered may be booked for its member already: it is not
    // reported again as a payment without one.
    const bool nonMember = PaymentPending() && !m_input.facts.unanswered;
    SaleEffects effects{{Do(Kind::StopCountdowns), Do(Kind::ReportPayment, nonMember ? 1 : 0),
                         Do(Kind::ForgetLastReceipt), Do(Kind::ResetFloating), Do(Kind::MemberState, 0),
                         Do(Kind::ResetRecords), Do(Kind::CloseAll), Do(Kind::ClosePanel), TakeOutReceipts(),
                         Screen(tablet::screen::kIdle), Do(Kind::ClearResendQueue)}};
    m_bIconView = 0;
    m_bTabletInput = 0;
    return effects;
}

SaleEffects CSale::HidePanel() {
    if (m_input.facts.panel == PanelMode::Saved) return {{Do(Kind::ClosePanel)}};
    return {};
}
