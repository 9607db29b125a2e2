#include "agent/main/SaleSave.h"

#include "agent/api/HTTPClient.h"
#include "agent/api/ValidityCheck.h"
#include "agent/core/StringQueue.h"
#include "agent/core/records/MemberParam.h"
#include "agent/core/records/ReceiptList.h"
#include "agent/core/records/StoreParam.h"
#include "agent/dialogs/SaleNotices.h"
#include "agent/main/Sale.h"
#include "agent/main/UnansweredSale.h"

#include "shared/log/Log.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Kind = SaleSaveOutcome::Kind;

std::vector<std::pair<int, int>> CouponKeys(const VCOUPONLIST& coupons) {
    std::vector<std::pair<int, int>> keys;
    keys.reserve(coupons.size());
    for (const COUPONITEM& coupon : coupons) keys.emplace_back(coupon.customer_coupon_key, coupon.coupon_key);
    return keys;
}

VCOUPONLIST CouponList(const std::vector<std::pair<int, int>>& keys) {
    VCOUPONLIST coupons(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        coupons[i].customer_coupon_key = keys[i].first;
        coupons[i].coupon_key = keys[i].second;
    }
    return coupons;
}

// What the save saves: its points, its amounts and payment text, and the receipt it is made for.
struct Amounts {
    int earned = 0;
    int payment = 0;
    int total = 0;
    std::string paymentString;
    std::optional<UnansweredSale::Receipt> receipt;  // the waiting receipt, when one waits
};

}  // namespace

SaleSaveOutcome SaveSale(const SaleSaveContext& context, const SaleSaveRequest& request) {
    CHTTPClient& client = *g_pHTTPClient;
    CMemberParam& member = context.member;
    UnansweredSale& unanswered = context.unanswered;
    const bool manualRoad = request.road == SaveRoad::Manual;

    Amounts amounts;
    amounts.earned = request.earned;
    amounts.payment = amounts.total = manualRoad ? request.payment : 0;
    // The cashier typed nothing and the member used nothing: there is nothing to save.
    if (manualRoad && amounts.payment == 0 && amounts.earned == 0 && !member.use_done) return {Kind::Nothing, {}, {}};
    if (context.receipts != nullptr) {
        CReceiptList& list = *context.receipts;
        std::lock_guard lock(list.Lock());
        const bool pending = context.sale.PaymentPending();
        // The save after a receipt saves its payment; a manual save without a payment typed
        // saves the waiting receipt's.
        if (!manualRoad || (pending && amounts.payment == 0)) {
            amounts.payment = list.payment_amount;
            amounts.total = list.total_amount;
        }
        amounts.paymentString = list.payment_string;
        if (pending)
            amounts.receipt = UnansweredSale::Receipt{list.payment_amount, list.total_amount, list.payment_string};
    }
    if (member.visit_key.empty()) {
        LogWriteUtf8("[Warring] 이미 결제 프로세스가 완료된 내역이거나, 중복된 visit key 사용 시도일 가능성[1]");
        return {Kind::KeySpent, {}, {}};
    }

    if (context.store.offline_flag) {
        // The stored save carries no use: a confirmed use, or the retry of a try whose answer
        // was lost and that had one, waits with its sale for the agent to be online again.
        if (member.use_done || unanswered.WithUse(member.visit_key, member.phone)) {
            LogWriteUtf8("[Warning] 사용 내역이 있는 적립은 오프라인으로 저장하지 않습니다");
            return {Kind::UseOffline, L"알림", kOfflineUseNotice};
        }
        // A save that is not in the store file would never reach the server: it is not
        // reported as saved, and the transaction stays as it was for another try.
        int stored = 0;
        if (context.offlineStore != nullptr) {
            const int manual = manualRoad && request.paymentMode != 1 ? 1 : 0;
            const SaveTransaction transaction = unanswered.TransactionFor(member.visit_key, member.phone);
            const std::string body = client.CmdPointSave(amounts.earned, amounts.payment, amounts.total,
                                                         amounts.paymentString, manual, &transaction);
            if (!body.empty()) stored = context.offlineStore->PushBack(body, true);
        }
        if (stored != 1) {
            LogWriteUtf8("[Error] 오프라인 적립 내역을 저장하지 못하였습니다");
            return {Kind::NotStored, L"알림", kOfflineNotStoredNotice};
        }
        if (manualRoad) context.sale.SaveBooked();
        return {Kind::Stored, {}, {}};
    }

    // Only a confirmed (and, where asked, verified) use is redeemed with the save. The save
    // after a receipt also empties an unconfirmed use from the record, which its result shows.
    const bool withUse = member.use_done != 0;
    if (!manualRoad && !withUse) {
        member.use_point = 0;
        member.use_coupon_list.clear();
    }
    // A manual save of a point store that no waiting receipt opened sends its amounts as 0; the
    // online manual save sends no payment text.
    const bool manual = manualRoad && !context.store.stamp_flag && request.paymentMode != 1;
    UnansweredSale::Save asked;
    asked.visitKey = member.visit_key;
    asked.phone = member.phone;
    asked.earned = amounts.earned;
    asked.used = withUse ? member.use_point : 0;
    if (withUse) asked.coupons = CouponKeys(member.use_coupon_list);
    asked.payment = manual ? 0 : amounts.payment;
    asked.total = manual ? 0 : amounts.total;
    asked.manual = manual;
    asked.paymentString = manualRoad ? std::string() : amounts.paymentString;
    const UnansweredSale::Plan plan = unanswered.PlanOnline(asked);
    const VCOUPONLIST coupons = CouponList(plan.coupons);
    const std::uint64_t generation = unanswered.Generation();
    SaveReport report;
    const int result = client.CmdPointUseSave(amounts.payment, &coupons, plan.earned, amounts.total, plan.used,
                                              manual ? 1 : 0, asked.paymentString, &plan.transaction, &report);
    UnansweredSale::Save sent = asked;
    sent.earned = report.earned;
    sent.used = plan.used;
    sent.coupons = plan.coupons;
    // Before the caller's box: its loop may deliver the customer's next try.
    unanswered.AfterTry(report.settlement, sent, report.sent, amounts.receipt, generation);
    std::wstring message, title;
    if (!ValidityCheck(message, result, title)) return {Kind::Failed, title, message};
    if (manualRoad) context.sale.SaveBooked();
    return {Kind::Sent, {}, {}};
}
