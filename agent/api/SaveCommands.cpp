// CHTTPClient: payments, point saves and the offline replay.

#include "agent/api/AnswerFields.h"
#include "agent/api/CommandSupport.h"
#include "agent/core/records/MemberParam.h"
#include "agent/core/records/ReceiptList.h"
#include "agent/core/records/StoreParam.h"
#include "shared/codec/LogPrivacy.h"
#include "shared/json/JsonWriter.h"
#include "shared/log/Log.h"

#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

using api::GetInt;
using api::GetObject;
using api::GetText;

namespace {

// What the answer of an online save gives the member.
struct SaveAnswer {
    int customer_type = 0;
    int occur_point = 0;
    int use_point = 0;
    int remain_point = 0;
    int payment_amount = 0;
    std::string payment_number;
    std::string tran_id;
    std::string tag_1;
    std::string tag_2;
    std::string tag_3;
};

constexpr std::array kSaveAnswer = {
    api::fields::Number("customer_type", &SaveAnswer::customer_type),
    api::fields::Number("occur_point", &SaveAnswer::occur_point),
    api::fields::Number("use_point", &SaveAnswer::use_point),
    api::fields::Number("remain_point", &SaveAnswer::remain_point),
    api::fields::Number("payment_amount", &SaveAnswer::payment_amount),
    api::fields::Text("payment_number", &SaveAnswer::payment_number),
    api::fields::Text("tran_id", &SaveAnswer::tran_id),
    api::fields::Text("tag_1", &SaveAnswer::tag_1),
    api::fields::Text("tag_2", &SaveAnswer::tag_2),
    api::fields::Text("tag_3", &SaveAnswer::tag_3),
};

template <class Source>
void ReadSaveAnswer(Source& source, typename Source::Value data, SaveAnswer& answer) {
    answer = SaveAnswer();
    source.Members(data, [&](std::string_view key, typename Source::Value value) {
        api::fields::ReadField(source, key, value, kSaveAnswer, answer);
    });
}

}  // namespace

std::string CHTTPClient::PaymentDateTime() const {
    const os::LocalTime now = m_clock.Now();
    char text[32];
    // A clock's fields always have these widths, and their digits are put in place directly;
    // anything else goes through snprintf, which writes the same bytes for all of them.
    const int fields[] = {now.year, now.month, now.day, now.hour, now.minute, now.second};
    const int widths[] = {4, 2, 2, 2, 2, 2};
    bool plain = true;
    for (std::size_t i = 0; i < std::size(fields); ++i)
        plain = plain && fields[i] >= 0 && fields[i] < (widths[i] == 4 ? 10000 : 100);
    if (!plain) {
        std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", now.year, now.month, now.day, now.hour, now.minute,
                      now.second);
        return text;
    }
    char* p = text;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        for (int k = widths[i] - 1, value = fields[i]; k >= 0; --k, value /= 10)
            p[k] = static_cast<char>('0' + value % 10);
        p += widths[i];
    }
    return std::string(text, p);
}

std::int64_t CHTTPClient::NextNumberSeconds() {
    // The server may take a number it has seen as a resend of that save: two saves of one
    // login within a second must not share one, so a second already used moves on.
    std::int64_t seconds = static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    std::lock_guard state(m_stateLock);
    if (seconds <= m_llLastNumberSeconds) seconds = m_llLastNumberSeconds + 1;
    m_llLastNumberSeconds = seconds;
    return seconds;
}

std::string CHTTPClient::NumberWithTime(const char* entry, const char* what, std::int64_t seconds) {
    LogWrite("CHTTPClient::%s()", entry);
    const std::string date = std::to_string(static_cast<long long>(seconds));
    const std::string number = m_strLoginID + "-" + date;
    LogWrite("UserID: %s, Date: %s, %s: %s", m_strLoginID.c_str(), date.c_str(), what, number.c_str());
    return number;
}

std::string CHTTPClient::GeneratePaymentNumber() {
    return NumberWithTime("GeneratePaymentNumber", "Payment Number", NextNumberSeconds());
}

std::string CHTTPClient::GenerateTransactionID() {
    return NumberWithTime("GenerateTransactionID", "Transaction ID", NextNumberSeconds());
}

int CHTTPClient::CalcEarnPoint(int paymentAmount) {
    if (paymentAmount <= 0) return -1;
    const int base = m_pStoreParam != nullptr ? m_pStoreParam->base_earn_rate : 0;
    const int added = m_pMemberParam != nullptr ? m_pMemberParam->add_earn_rate : 0;
    const long long rate = static_cast<long long>(base) + added;
    LogWriteUtf8("결제금액: %d", paymentAmount);
    LogWriteUtf8("기본 적립률: %d", base);
    LogWriteUtf8("등급 추가 적립률: %d", added);
    LogWriteUtf8("총 적립률: %lld", rate);
    // Single precision on purpose: the server computes the same way (13 % of 900 is 116).
    const float factor = static_cast<float>(static_cast<double>(rate) / 100.0);
    const float points = factor * static_cast<float>(paymentAmount);
    LogWriteUtf8("계산된 적립 포인트(float): %f", static_cast<double>(points));
    int earned = 0;
    if (points >= 2147483647.0f)
        earned = INT_MAX;  // a float above the int range has no int
    else if (points <= -2147483648.0f)
        earned = INT_MIN;
    else
        earned = static_cast<int>(points);
    LogWriteUtf8("계산된 적립 포인트(int): %d", earned);
    return earned;
}

int CHTTPClient::CmdPayment() {
    Command command(*this, "CHTTPClient::CmdPayment()");
    const bool started = command.Start([this] {
        if (m_pReceiptList != nullptr) return true;
        LogWriteUtf8("[Error] 영수증 목록이 없습니다");
        return false;
    });
    if (!started) return command.Failure();
    Json::Value request(Json::objectValue);
    Json::Value& data = request["data"];
    {
        std::lock_guard<std::recursive_mutex> receipts(m_pReceiptList->Lock());
        data["payment_amount"] = m_pReceiptList->payment_amount;
        data["payment_string"] = m_pReceiptList->payment_string;
    }
    const std::string text = json::WriteStyled(request);
    LogParam(text);
    Json::Value root;
    return Run(Exchange(L"/api/json/payment/save", &text), root);
}

namespace {

// The keys that the online and the offline save share.
void FillSave(Json::Value& data, const CStoreParam& store, const CMemberParam& member, int earned, int used, int amount,
              int total, const std::string& paymentString, const std::string& paymentNumber, const std::string& tranId,
              const std::string& dateTime, bool offline, int manual) {
    data["point_key"] = store.point_key;
    data["visit_key"] = member.visit_key;
    data["phone"] = member.phone;
    data["payment_number"] = paymentNumber;
    data["tran_id"] = tranId;
    data["occur_point"] = earned;
    data["use_point"] = used;
    data["payment_amount"] = amount;
    data["total_amount"] = total;
    data["payment_string"] = paymentString;
    data["tag_1"] = offline ? std::string() : member.save_tag_1;
    data["tag_2"] = offline ? std::string() : member.save_tag_2;
    data["tag_3"] = offline ? std::string() : member.save_tag_3;
    data["pos_payment_datetime"] = dateTime;
    data["offline_mode"] = offline ? "Y" : "N";
    data["manual_earn_yn"] = manual != 0 ? "cd_y" : "cd_n";
}

// True when the answer settles whether the save was booked: done, or refused by the server
// itself. No answer, an answer that cannot be read, or the server's own error leaves it open.
bool Settled(int result, const std::string& code) {
    if (result == 1) return true;
    return result == HTTP_ERROR_RETURNCODE && !code.empty() && code != "E9999";
}

void FillCoupons(Json::Value& data, const VCOUPONLIST& coupons) {
    for (const COUPONITEM& coupon : coupons) {
        Json::Value item(Json::objectValue);
        item["customer_coupon_key"] = coupon.customer_coupon_key;
        item["coupon_key"] = coupon.coupon_key;
        data["coupon_list"].append(item);
    }
}

}  // namespace

SaveTransaction CHTTPClient::NewTransaction() {
    // One save's payment number and transaction id share their second.
    const std::int64_t seconds = NextNumberSeconds();
    SaveTransaction made;
    made.paymentNumber = NumberWithTime("GeneratePaymentNumber", "Payment Number", seconds);
    made.tranId = NumberWithTime("GenerateTransactionID", "Transaction ID", seconds);
    made.dateTime = PaymentDateTime();
    return made;
}

int CHTTPClient::CmdPointUseSave(int paymentAmount, const VCOUPONLIST* coupons, int earnedPoints, int totalAmount,
                                 int usedPoints, int manual, const std::string& paymentString,
                                 const SaveTransaction* transaction, SaveReport* report) {
    if (report != nullptr) *report = SaveReport();
    Command command(*this, "CmdPointUseSave(int, int, int, VCOUPONLIST*)");
    const bool started = command.Start([&] {
        if (m_pMemberParam->visit_key.empty()) {
            LogWriteUtf8("[Warning] visit key가 없습니다");
            return false;
        }
        if (earnedPoints < 0 || paymentAmount < 0 || usedPoints < 0 || coupons == nullptr) {
            LogWriteUtf8("[Error] Parameter가 비정상적인 값을 가지고 있습니다");
            return false;
        }
        return true;
    });
    if (!started) return command.Failure();
    CStoreParam& store = *m_pStoreParam;
    CMemberParam& member = *m_pMemberParam;
    // A stamp store sends the stamps the caller counted, 0 included.
    if (earnedPoints == 0 && paymentAmount > 0 && store.earn_system == "cd_point")
        earnedPoints = CalcEarnPoint(paymentAmount);
    if (manual != 0) paymentAmount = totalAmount = 0;

    SaveTransaction sent;
    if (transaction != nullptr && !transaction->Empty()) {
        // The server may hold this sale's earlier try: the same transaction again.
        sent = *transaction;
        LogWriteUtf8("[알림] 결과를 확인하지 못한 적립을 같은 거래로 다시 보냅니다: tran_id[%s]", sent.tranId.c_str());
    } else {
        sent = NewTransaction();
    }

    Json::Value request(Json::objectValue);
    Json::Value& data = request["data"];
    FillSave(data, store, member, earnedPoints, usedPoints, paymentAmount, totalAmount, paymentString,
             sent.paymentNumber, sent.tranId, sent.dateTime, false, manual);
    FillCoupons(data, *coupons);
    const std::string text = json::WriteStyled(request);
    LogParam(text);

    SaveAnswer answer;
    auto fill = [&answer](auto& source, auto data) { ReadSaveAnswer(source, data, answer); };
    const int result = Run(Exchange(L"/api/json/point/save", &text), DataReader::With(fill));
    if (report != nullptr) {
        report->settlement = Settled(result, GetLastError()) ? SaveSettlement::Settled : SaveSettlement::Open;
        report->sent = sent;
        report->earned = earnedPoints;
    }
    if (result != 1) return result;
    member.customer_type = answer.customer_type;
    member.occur_point = answer.occur_point;
    member.use_point = answer.use_point;
    if (member.remain_point_list.empty()) {
        REMAINPOINT balance;
        balance.point_key = store.point_key;
        balance.customer_key = member.customer_key;
        balance.earn_system = store.earn_system;
        member.remain_point_list.push_back(balance);
    }
    member.SetFirstRemainPoint(answer.remain_point);
    member.payment_amount = answer.payment_amount;
    member.payment_number = std::move(answer.payment_number);
    member.tran_id = std::move(answer.tran_id);
    member.save_tag_1 = std::move(answer.tag_1);
    member.save_tag_2 = std::move(answer.tag_2);
    member.save_tag_3 = std::move(answer.tag_3);
    return 1;
}

std::string CHTTPClient::CmdPointSave(int earnedPoints, int paymentAmount, int totalAmount,
                                      const std::string& paymentString, int manual,
                                      const SaveTransaction* transaction) {
    Command command(*this, "CmdPointSave(int, int, string)");
    const bool started = command.Start([&] {
        if (earnedPoints >= 0 && paymentAmount >= 0) return true;
        LogWriteUtf8("[Error] Parameter가 비정상적인 값을 가지고 있습니다");
        return false;
    });
    if (!started) return {};
    CStoreParam& store = *m_pStoreParam;
    CMemberParam& member = *m_pMemberParam;
    if (paymentAmount > 0 && store.earn_system == "cd_point") earnedPoints = CalcEarnPoint(paymentAmount);
    if (manual != 0) paymentAmount = totalAmount = 0;

    // The stored body is an offline save as the server reads one: no use, no coupons, and
    // numbers made now, so it keeps the time of the sale. A sale whose online try went
    // unanswered may have been booked by that try: its offline save carries the try's payment
    // number and transaction id, so that a server that knows them takes the replay for the
    // try sent again and books the sale once.
    SaveTransaction sent;
    if (transaction != nullptr && !transaction->Empty()) {
        sent.paymentNumber = transaction->paymentNumber;
        sent.tranId = transaction->tranId;
        sent.dateTime = PaymentDateTime();
        LogWriteUtf8("[알림] 결과를 확인하지 못한 적립을 같은 거래로 저장합니다: tran_id[%s]", sent.tranId.c_str());
    } else {
        sent = NewTransaction();
    }
    Json::Value request(Json::objectValue);
    FillSave(request["data"], store, member, earnedPoints, 0, paymentAmount, totalAmount, paymentString,
             sent.paymentNumber, sent.tranId, sent.dateTime, true, manual);
    const std::string text = json::WriteStyled(request);
    LogParam(text);
    std::string wire;
    UriEncode(text.c_str(), wire, UriPercent::On, UriLog::On);

    member.occur_point = earnedPoints;
    member.use_point = 0;
    member.payment_amount = paymentAmount;
    return wire;
}

int CHTTPClient::CmdOffLineModeSave(const std::string& body) {
    Command command(*this, "CmdOffLineModeSave(string)", Command::Needs::Nothing);
    const bool started = command.Start([this, &body] {
        if (body.empty()) {
            LogWriteUtf8("[Error] Parameter가 비정상적인 값을 가지고 있습니다");
            return false;
        }
        // Without a store login's session the server cannot book it: the save waits.
        if (m_strToken.empty()) {
            LogWriteUtf8("[Warning] 매장 로그인 전이므로 오프라인 적립을 보내지 않습니다");
            return false;
        }
        return true;
    });
    if (!started) return command.Failure();
    if (LogEnabled()) {
        LogWrite("Json Param: %s", MaskWireBody(body).c_str());
        std::string decoded;
        UriDecode(body.c_str(), decoded, UriPercent::On, UriLog::On);
        LogWrite("Decode: %s", MaskMemberData(decoded).c_str());
    }
    Exchange exchange(L"/api/json/point/save");
    exchange.wire = &body;
    exchange.logAnswer = false;
    Json::Value root;
    const int result = Run(exchange, root);
    // The answer is a past customer's: the member now at the counter keeps their own record.
    if (result == 1) {
        const Json::Value& answer = GetObject(root, "data");
        LogWriteUtf8("오프라인 저장 완료: tran_id[%s], occur_point[%d], remain_point[%d]",
                     GetText(answer, "tran_id").c_str(), GetInt(answer, "occur_point"), GetInt(answer, "remain_point"));
    }
    return result;
}
