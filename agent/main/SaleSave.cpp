#include "agent/main/SaleSave.h"

#include "agent/api/HTTPClient.h"
#include "agent/api/ValidityCheck.h"
#include "agent/core/StringQueue.h"
#include "agent/core/records/MemberParam.h"
#include "agent/core/records/StoreParam.h"
#include "agent/dialogs/SaleNotices.h"
#include "agent/main/Sale.h"
#include "agent/main/VisitKeys.h"

#include "shared/log/Log.h"

namespace {

using Kind = SaleSaveOutcome::Kind;

}  // namespace

void NoteFailedSave(const SaleSaveContext& context) {
    const CMemberParam& member = context.member;
    if (g_pHTTPClient->IsUnsettledSave(member.visit_key))
        context.visitKeys.Keep(member.visit_key, member.phone);
    else
        context.visitKeys.Forget();
}

SaleSaveOutcome SaveSale(const SaleSaveContext& context, const SaleSaveRequest& request) {
    CHTTPClient& client = *g_pHTTPClient;
    CMemberParam& member = context.member;
    const bool manualRoad = request.road == SaveRoad::Manual;

    if (context.store.offline_flag) {
        // The stored save carries no use: a confirmed use, or the retry of a try whose answer
        // was lost and that had one, waits with its sale for the agent to be online again.
        if (member.use_done || client.IsUnsettledSaveWithUse(member.visit_key)) {
            LogWriteUtf8("[Warning] 사용 내역이 있는 적립은 오프라인으로 저장하지 않습니다");
            return {Kind::UseOffline, L"알림", kOfflineUseNotice};
        }
        // A save that is not in the store file would never reach the server: it is not
        // reported as saved, and the transaction stays as it was for another try.
        int stored = 0;
        if (context.offlineStore != nullptr) {
            const int manual = manualRoad && request.paymentMode != 1 ? 1 : 0;
            const std::string body =
                client.CmdPointSave(request.earned, request.payment, request.total, request.paymentString, manual);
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
    static const VCOUPONLIST kNoCoupons;
    const VCOUPONLIST* coupons = withUse ? &member.use_coupon_list : &kNoCoupons;
    const int used = withUse ? member.use_point : 0;
    // A manual save of a point store that no waiting receipt opened sends its amounts as 0.
    const int manual = manualRoad && !context.store.stamp_flag && request.paymentMode != 1 ? 1 : 0;
    const int result = client.CmdPointUseSave(request.payment, coupons, request.earned, request.total, used, manual,
                                              manualRoad ? std::string() : request.paymentString);
    std::wstring message, title;
    if (!ValidityCheck(message, result, title)) {
        // Before the caller's box: its loop may deliver the customer's next try.
        NoteFailedSave(context);
        return {Kind::Failed, title, message};
    }
    if (manualRoad) context.sale.SaveBooked();
    return {Kind::Sent, {}, {}};
}
