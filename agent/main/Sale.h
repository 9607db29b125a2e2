#pragma once

// CSale: the state of the one sale the main window handles at a time, and what each event of a
// sale does next.
//
//   idle --receipt, no member--> payment detected    panel 9, tablet 0xC1, payment countdown
//   payment detected --CC_INPUT--> phone being typed panel 1, phone-input countdown
//   (any) --CC_QUERY / the cashier's phone--> member identified   member card or icon view
//   member identified --RV_SMS / RV_PASSWORD--> verification      panel 2 or 3, 0xC6 or 0xC5
//   verification --CC_CONFIRM (verified) / CC_CANCEL--> member identified   panel 6 / 8
//   member identified --receipt and automatic save, or manual save--> saved
//                                                    panel 4 or 7, result countdown
//   (any) --reset (countdown end, reset button)--> idle              tablet 0xC2
//
// The stage decides: each event is handled by the row of the sale's table (Sale.cpp) for the
// stage it meets, which names the handling and the next stage. A member is identified in the
// three member stages (member identified, verification, saved), and only there. What is only
// told to the sale (a use confirmed, a save booked, the icon view closed...) is a fact it
// records, not an event of its stage: see "facts told to the sale" below.
//
// Each event method updates the sale and returns the steps that follow, in the order the main
// window takes them (SaleEffects): the dialogs to close or open, the status panel, the tablet
// screen, the countdown, the member look-up, the save. The main window applies them; the save's
// step brings the steps of its outcome (Saved, or the manual save), which follow it. The sale
// also marks which steps of each event run under the receipt list's lock (ReceiptLockSteps,
// the one place that decides it): those each handler of the agent holds it for and no others,
// so that a look-up, its failure box or a tablet message outside them never keeps the intake
// from taking a receipt printed meanwhile. The main window tells the sale nothing back: what
// the sale decides by beyond its own state (the store, the settings, the status panel on
// screen) comes with the event (SaleFacts). What a step needs beyond its kind (the member's
// name on the panel, the phone looked up) the main window takes from its records.
//
// The sale owns the state the main window's handlers decide by: the stage (and by it the member
// state), whether the customer typed on the tablet, the icon view, a manual save opened from
// the history, and the receipts the current payment took from the list. It alone writes the
// transaction's flags of the member record (use_done, save_done, auth_requested) and its
// visit key, whose emptiness marks the sale saved; it empties the record when a transaction
// ends or a new member's begins. The dialogs and the routing tell it what happened. (A
// member look-up's answer replaces the whole record, the server's visit key in it, as the
// API client reads it.) UI thread only, except StateMember, which the workers read for the
// icons.

#include "agent/core/records/MemberParam.h"
#include "agent/main/Countdowns.h"
#include "agent/ui/MessageDlg.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class SaleStage : int {
    Idle,
    PaymentDetected,
    PhoneTyping,
    MemberIdentified,
    Verification,
    Saved,
};
inline constexpr int kSaleStages = 6;

// The events of a sale, as the sale's table names them.
enum class SaleEvent : int {
    Receipt,       // a receipt was taken as the current payment
    TabletInput,   // CC_INPUT
    TabletQuery,   // CC_QUERY
    CashierPhone,  // the cashier's phone input
    CodeAsked,     // RV_SMS / RV_PASSWORD
    CodeVerified,  // CC_CONFIRM, the code accepted
    TabletCancel,  // CC_CANCEL
    AutoSaved,     // the automatic save succeeded
    ManualSaved,   // the manual save's dialog ended with its save
    Reset,         // a countdown's end, the reset button, RV_RESET
    HideResult,    // RV_HIDEMSG
};
inline constexpr int kSaleEvents = 11;

// One step the main window takes for the sale.
struct SaleStep {
    enum class Kind : std::uint8_t {
        CloseAll,           // close every dialog of a transaction (CloseAllDialog)
        StopCountdowns,     // "ClearThreadTimer [전]", every countdown stopped, "ClearThreadTimer [후]"
        Countdown,          // start `countdown` (the others stop)
        Panel,              // show the status panel in layout `panel`
        ClosePanel,         // destroy the status panel
        Screen,             // send the tablet screen `screen`
        ResetFloating,      // the floating window back to its plain face
        MemberState,        // "SetStateMember(`value`)": the member icon shows the stage's state
        NewMember,          // a new member record: the tablet's phone and a visit key
        ManualSave,         // open the manual-save dialog in payment mode `value`
        MemberCard,         // the member card and the reset sub-button
        IconLookUp,         // look the member up for the icon view; a failure shows its box
                            // and ends the steps
        MemberSummary,      // send the member summary to the tablet
        QuerySummary,       // the member summary after CC_QUERY, unless the panel on screen then
                            // shows the member's verification or result (SummaryAfterQuery)
        AutoSave,           // the save of the pending receipt; the steps of its outcome follow
        UseSaveResult,      // send the tablet the use and save result
        ClearReceipts,      // take the current payment's receipts (`value` of them) out of the list
        ReportPayment,      // value 1: a payment without a member, reported; 0: logged only
        ForgetLastReceipt,  // the intake accepts the next receipt at once
        ResetRecords,       // the member and history records emptied
        ResetMember,        // the member record emptied
        History,            // open the history
        ClearResendQueue,   // the tablet link's resend queue emptied
    };
    Kind kind{};
    int value = 0;
    CountdownKind countdown{};
    PanelMode panel{};
    const char* screen = nullptr;  // one of tablet::screen::k*
    // Taken under the receipt list's lock; the sale marks its events' steps (ReceiptLockSteps).
    bool receipts = false;

    // A step compares by what it does; whether it runs under the receipt list's lock is read
    // on its own. Screens compare by their code: two translation units may each hold their own
    // copy of a screen's text.
    bool operator==(const SaleStep& other) const {
        return kind == other.kind && value == other.value && countdown == other.countdown && panel == other.panel &&
               std::string_view(screen ? screen : "") == std::string_view(other.screen ? other.screen : "");
    }
};

// The steps as the sale's table writes them: a step of its kind with a value, the start of a
// countdown, a status panel, a tablet screen.
namespace sale_steps {
inline SaleStep Do(SaleStep::Kind kind, int value = 0) { return SaleStep{kind, value}; }
inline SaleStep Start(CountdownKind which) {
    SaleStep step{SaleStep::Kind::Countdown};
    step.countdown = which;
    return step;
}
inline SaleStep ShowPanel(PanelMode mode) {
    SaleStep step{SaleStep::Kind::Panel};
    step.panel = mode;
    return step;
}
inline SaleStep Screen(const char* code) {
    SaleStep step{SaleStep::Kind::Screen};
    step.screen = code;
    return step;
}
}  // namespace sale_steps

struct SaleEffects {
    std::vector<SaleStep> steps;
    // The event's result where it has one (OnReset: 1 reset, 0 the manual save opened instead).
    int result = 1;
};

// What the sale's decisions read from the store, the settings and the main window.
struct SaleFacts {
    bool offline = false;            // the store's offline flag
    bool cardView = true;            // PopupViewMode 0: the member card opens; else the icon view
    bool stamp = false;              // a stamp store
    bool autoSave = false;           // data.ini [Agent] AUTOSAVE
    std::optional<PanelMode> panel;  // the status panel on screen, when one is
    // A save try of the sale went unanswered (UnansweredSale): the server may have booked it
    // for the member, so its receipt is not reported as a payment without one.
    bool unanswered = false;
};

// What the automatic save of a pending receipt does.
enum class AutoSavePlan {
    Nothing,       // no payment pending
    Manual,        // the manual-save dialog opens instead (the effects say how)
    AlreadySaved,  // no visit key: this sale's save was made already
    StoreOffline,  // into the offline store
    SendOnline,    // to the server
};

// What follows CC_QUERY's member view, by the status panel on screen.
enum class QuerySummaryNote {
    NoPanel,      // "[v1.176] 메시지 대화상자가 존재하지 않음"; the summary goes
    Panel,        // "[v1.176] 메시지 대화상자가 존재함"; the summary goes
    ResultPanel,  // "... 존재함", "[v1.176] -"; no summary
};
QuerySummaryNote SummaryAfterQuery(std::optional<PanelMode> panel);

class CSale {
public:
    // The sale writes the transaction's flags in the member record it is given (save_done,
    // use_done, auth_requested); the record outlives it.
    explicit CSale(CMemberParam& member) : m_member(member) {}

    // ---- events (each handled by its row of the table for the stage it meets) ----
    // A receipt was taken as the current payment; taken receipts of the list account for it.
    SaleEffects Receipt(std::size_t taken);
    // CC_INPUT: the customer started typing the phone number.
    SaleEffects TabletInput(const SaleFacts& facts);
    // CC_QUERY: the customer's phone number arrived from the tablet.
    SaleEffects TabletQuery(const SaleFacts& facts);
    // The cashier typed the phone number (the phone input has looked the member up).
    SaleEffects CashierPhone(const SaleFacts& facts);
    // RV_SMS or RV_PASSWORD: the member verifies a confirmed use (after the code was asked);
    // a verification is pending.
    SaleEffects Verification(bool sms);
    // CC_CONFIRM: the member's code was accepted; the use is confirmed.
    SaleEffects CodeVerified();
    // CC_CANCEL: the customer cancelled on the tablet; no use, no save, no verification.
    SaleEffects TabletCancel(const SaleFacts& facts);
    // The automatic save succeeded, online or into the offline store; the points are saved and
    // the visit key is spent.
    SaleEffects Saved(bool online);
    // The manual save's dialog ended with its save.
    SaleEffects ManualSaved();
    // The end of the transaction (a countdown's end, the reset button, RV_RESET). A reset that
    // opens the manual save instead (result 0) leaves the stage.
    SaleEffects Reset(const SaleFacts& facts);
    // RV_HIDEMSG: the status panel of a saved result closes; other layouts stay.
    SaleEffects HideResult(const SaleFacts& facts);

    // ---- facts told to the sale ----
    // These are not events of the stage: each is recorded alike in every stage, changes no
    // stage and brings no steps (the main window or the dialog that tells it takes its own).
    // The sale only records them, and the events of its table decide by them later: the use
    // and the save (the panel's layout, whether the reset opens the manual save first), the
    // pending payment, the icon view, a history save.
    //
    // The use dialog's use was confirmed: told by the dialog the moment it confirms a use that
    // needs no verification, and again by the routing of its result.
    void UseConfirmed();
    // A manual save was booked (or stored offline), told by the sale's save routine before the
    // dialog posts its result: the points are saved, and the visit key is spent (another save
    // of this sale only warns).
    void SaveBooked();
    // Before login the receipt list was emptied: no payment is pending.
    void ReceiptsDropped() { m_nReceiptsTaken = 0; }
    // The cashier closed the icon view with a click on the floating window.
    void CloseIconView() { m_bIconView = 0; }
    // A manual save for a history row opens / has ended.
    void StartHistorySave() { m_bHistorySave = 1; }
    void EndHistorySave() { m_bHistorySave = 0; }

    // ---- the member record, emptied by the sale with its flags ----
    // The work of the main window's steps and of a history row's manual save, done by the
    // sale because the record holds its flags: no event, no stage.
    //
    // The record begins afresh for a member's phone (the tablet's, the cashier's, a history
    // row's) with the sale's visit key: nothing of the last transaction (a name, a use, a
    // save, a verification) stays in it. The main window's step NewMember, the phone input
    // and a history row's manual save call it.
    void NewMember(std::string phone, std::string visitKey);
    // The record emptied: no member, no use, no save, no verification. The main window's steps
    // ResetRecords and ResetMember and a history save's cancel call it.
    void EmptyMember();

    // The automatic save of the pending receipt: what it does, and the steps of Manual.
    AutoSavePlan AutoSave(const SaleFacts& facts, bool hasVisitKey, SaleEffects* effects) const;

    // ---- the sale's state ----
    SaleStage Stage() const { return m_stage.load(); }
    // 1 in the member stages (a member is identified), else 0.
    int StateMember() const { return MemberIdentified() ? 1 : 0; }
    bool MemberIdentified() const;
    bool PaymentPending() const { return m_nReceiptsTaken > 0; }
    std::size_t ReceiptsTaken() const { return m_nReceiptsTaken; }
    int IconView() const { return m_bIconView; }
    int TabletInputSeen() const { return m_bTabletInput; }
    int HistorySave() const { return m_bHistorySave; }
    const CMemberParam& Member() const { return m_member; }

    // One row of the sale's table: the event met in the stage, its handling and the stage it
    // leads to (none: the stage stays). `given` is false for a pair that no sequence of a sale
    // meets, handled as the agent always has.
    struct Row {
        SaleStage stage;
        SaleEvent event;
        SaleEffects (CSale::*handle)();
        std::optional<SaleStage> next;
        bool given;
    };
    static const Row* RowFor(SaleStage stage, SaleEvent event);

private:
    // What the event brought, for its handler.
    struct Input {
        SaleFacts facts;
        std::size_t taken = 0;
        bool sms = false;
        bool online = false;
    };
    SaleEffects Decide(SaleEvent event, Input input);

    // The handlers of the table's rows.
    SaleEffects AnnouncePayment();
    SaleEffects SaveForMember();
    SaleEffects StartTyping();
    SaleEffects IdentifyFromTablet();
    SaleEffects IdentifyFromCashier();
    SaleEffects AskCode();
    SaleEffects AcceptCode();
    SaleEffects CancelOnTablet();
    SaleEffects ShowSaved();
    SaleEffects ShowManualSaved();
    SaleEffects ResetOrFinishSave();
    SaleEffects ResetAll();
    SaleEffects HidePanel();

    // The member card, or the icon view's look-up.
    void MemberView(SaleEffects& effects);
    // Online the member view; offline the manual save (card view) or the icon view.
    void MemberOrManualSave(SaleEffects& effects);
    // The step that takes the current payment's receipts out of the list; none are taken since.
    SaleStep TakeOutReceipts();

    CMemberParam& m_member;
    Input m_input;
    std::atomic<SaleStage> m_stage{SaleStage::Idle};
    int m_bIconView = 0;
    int m_bTabletInput = 0;
    int m_bHistorySave = 0;
    // The receipts of the list that the current payment accounts for: an end of the
    // transaction removes these, never one that came after. More than 0 while a payment is
    // pending. Counted under the list's lock when a receipt's notice takes the payment;
    // UI thread only (the intake never reads it), so an end of the transaction decides by it
    // before its steps take the list's lock to remove them.
    std::size_t m_nReceiptsTaken = 0;
};
