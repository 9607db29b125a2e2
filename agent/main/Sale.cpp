#include "agent/main/Sale.h"

#include "agent/controller/TCPIPClient.h"

namespace {

using Kind = SaleStep::Kind;

using namespace sale_steps;

// The layouts that show the member's verification or the result of a use or save.
bool ShowsMemberResult(PanelMode mode) { return mode >= PanelMode::SmsCode && mode <= PanelMode::UseAndSaved; }

}  // namespace

bool CSale::MemberStage() const {
    return m_stage == SaleStage::MemberIdentified || m_stage == SaleStage::Verification || m_stage == SaleStage::Saved;
}

void CSale::SetStateMember(int n) {
    m_nStateMember = n;
    if (n == 0)
        m_stage = SaleStage::Idle;
    else if (!MemberStage())
        m_stage = SaleStage::MemberIdentified;
}

std::size_t CSale::TakeOutReceipts() {
    const std::size_t taken = m_nReceiptsTaken;
    m_nReceiptsTaken = 0;
    return taken;
}

void CSale::MemberView(const SaleFacts& facts, SaleEffects& effects) {
    if (facts.cardView) {
        effects.steps.push_back(Do(Kind::MemberCard));
        return;
    }
    m_bIconView = 1;
    effects.steps.push_back(Do(Kind::IconLookUp));
}

SaleEffects CSale::Receipt(std::size_t taken) {
    m_nReceiptsTaken = taken;
    if (MemberIdentified()) return {{Do(Kind::AutoSave)}};
    m_stage = SaleStage::PaymentDetected;
    // The tablet first: building the cashier's panel takes most of a millisecond, and the
    // customer's screen need not wait for it.
    return {{Do(Kind::CloseAll), Start(CountdownKind::Payment), Screen(tablet::screen::kPhoneInput),
             ShowPanel(PanelMode::PaymentDetected)}};
}

SaleEffects CSale::TabletInput() {
    SaleEffects effects;
    if (m_panel != PanelMode::MemberInput) effects.steps.push_back(ShowPanel(PanelMode::MemberInput));
    effects.steps.push_back(Do(Kind::ResetFloating));
    effects.steps.push_back(Start(CountdownKind::PhoneInput));
    m_bTabletInput = 1;
    if (!MemberStage()) m_stage = SaleStage::PhoneTyping;
    return effects;
}

SaleEffects CSale::TabletQuery(const SaleFacts& facts) {
    SaleEffects effects;
    if (m_panel == PanelMode::MemberInput) effects.steps.push_back(Do(Kind::ClosePanel));
    effects.steps.insert(effects.steps.end(),
                         {Do(Kind::NewMember), Do(Kind::CloseAll), Do(Kind::MemberState, 1), Do(Kind::StopCountdowns)});
    if (facts.offline) {
        if (facts.cardView)
            effects.steps.push_back(Do(Kind::ManualSave, 0));
        else
            m_bIconView = 1;
    } else {
        MemberView(facts, effects);
    }
    effects.steps.insert(effects.steps.end(), {Do(Kind::QuerySummary), Do(Kind::AutoSave)});
    m_stage = SaleStage::MemberIdentified;
    return effects;
}

QuerySummaryNote CSale::SummaryAfterQuery() const {
    if (!m_panel) return QuerySummaryNote::NoPanel;
    return ShowsMemberResult(*m_panel) ? QuerySummaryNote::ResultPanel : QuerySummaryNote::Panel;
}

SaleEffects CSale::CashierPhone(const SaleFacts& facts) {
    SaleEffects effects{{Do(Kind::CloseAll), Do(Kind::StopCountdowns), Do(Kind::MemberState, 1)}};
    m_stage = SaleStage::MemberIdentified;
    if (PaymentPending()) {
        effects.steps.push_back(Do(Kind::AutoSave));
        return effects;
    }
    if (facts.offline) {
        if (facts.cardView)
            effects.steps.push_back(Do(Kind::ManualSave, 0));
        else
            m_bIconView = 1;
    } else {
        MemberView(facts, effects);
    }
    effects.steps.insert(effects.steps.end(), {Screen(tablet::screen::kIdle), Do(Kind::MemberSummary)});
    return effects;
}

SaleEffects CSale::Verification(bool sms) {
    m_member.auth_requested = 1;
    m_stage = SaleStage::Verification;
    return {{ShowPanel(sms ? PanelMode::SmsCode : PanelMode::UsePassword),
             Screen(sms ? tablet::screen::kSmsCode : tablet::screen::kUsePassword)}};
}

SaleEffects CSale::CodeVerified() {
    m_member.auth_requested = 0;
    m_member.use_done = 1;
    m_stage = SaleStage::MemberIdentified;
    return {{ShowPanel(PanelMode::UseVerified), Do(Kind::CloseAll)}};
}

SaleEffects CSale::TabletCancel(const SaleFacts& facts) {
    m_member.save_done = 0;
    m_member.use_done = 0;
    m_member.auth_requested = 0;
    SaleEffects effects{{Do(Kind::StopCountdowns), Do(Kind::ResetFloating)}};
    MemberView(facts, effects);
    effects.steps.insert(effects.steps.end(), {Do(Kind::MemberSummary), ShowPanel(PanelMode::AuthCancelled)});
    if (m_stage == SaleStage::Verification) m_stage = SaleStage::MemberIdentified;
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

SaleEffects CSale::Saved(bool online) {
    m_member.save_done = 1;
    const bool withUse = online && m_member.use_done;
    m_stage = SaleStage::Saved;
    return {{Do(Kind::ClearReceipts), Do(Kind::UseSaveResult), Do(Kind::CloseAll),
             ShowPanel(withUse ? PanelMode::UseAndSaved : PanelMode::Saved), Start(CountdownKind::Result)}};
}

SaleEffects CSale::ManualSaved() {
    SaleEffects effects{{ShowPanel(m_member.use_done ? PanelMode::UseAndSaved : PanelMode::Saved), Do(Kind::CloseAll),
                         Do(Kind::ClearReceipts)}};
    if (m_bHistorySave) {
        // The panel closes after its seconds; the history stays open for the next row.
        effects.steps.insert(effects.steps.end(),
                             {Do(Kind::ResetMember), Do(Kind::History), Start(CountdownKind::StatusPanel)});
    } else {
        effects.steps.push_back(Start(CountdownKind::Result));
    }
    m_bHistorySave = 0;
    m_stage = SaleStage::Saved;
    return effects;
}

SaleEffects CSale::Reset(const SaleFacts&) {
    SaleEffects effects{{Do(Kind::StopCountdowns)}};
    if (MemberIdentified() && m_member.use_done && !m_member.save_done) {
        // A use was confirmed but nothing saved: the cashier finishes the save first.
        effects.steps.insert(effects.steps.end(), {Do(Kind::CloseAll), Do(Kind::ManualSave, 0)});
        effects.result = 0;
        return effects;
    }
    effects.steps.insert(
        effects.steps.end(),
        {Do(Kind::ReportPayment, PaymentPending() ? 1 : 0), Do(Kind::ForgetLastReceipt), Do(Kind::ResetFloating),
         Do(Kind::MemberState, 0), Do(Kind::ResetRecords), Do(Kind::CloseAll), Do(Kind::ClosePanel),
         Do(Kind::ClearReceipts), Screen(tablet::screen::kIdle), Do(Kind::ClearResendQueue)});
    m_bIconView = 0;
    m_bTabletInput = 0;
    m_stage = SaleStage::Idle;
    return effects;
}

SaleEffects CSale::HideResult() const {
    if (m_panel == PanelMode::Saved) return {{Do(Kind::ClosePanel)}};
    return {};
}
