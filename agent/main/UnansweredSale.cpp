/*
 * Remembers the one save whose result stayed unknown, in memory and in a file, so that a later
 * save of the same sale repeats its transaction numbers instead of starting a second transaction.
 * The questions about that try (PlanOnline, TransactionFor, WithUse, VisitKeyFor) go through Live,
 * which hides a try past the age limit. A caller takes the plan and the generation before sending
 * and gives the outcome to AfterTry, which keeps the try, drops it or leaves things as they were.
 * TakeReceipt and End close the sale, and End raises the generation so that a late outcome is
 * noticed. Load brings a kept try back after a restart.
 */
#include "agent/main/UnansweredSale.h"

#include "agent/core/records/MemberParam.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/Paths.h"
#include "shared/codec/UriCodec.h"
#include "shared/json/JsonWriter.h"
#include "shared/log/Log.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <json/reader.h>

namespace {

// Load accepts this number alone, so raising it makes files in the earlier layout unreadable, and
// their tries are dropped.
constexpr int kVersion = 1;

// Seconds of a local calendar time on a count of its own (days from the civil calendar), so
// two local times compare without a time zone.
long long CivilSeconds(int year, int month, int day, int hour, int minute, int second) {
    // The year is counted from March, which puts the leap day last; January and February belong to
    // the year before. For 1970-01-01 this gives year 1969, era 4, yoe 369, doy 306 and doe
    // 135080, and so 584388 + 135080 - 719468 = 0 days.
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yoe = year - era * 400;
    const long long doy = (153LL * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = era * 146097 + doe - 719468;
    return days * 86400 + hour * 3600LL + minute * 60LL + second;
}

// "YYYYMMDDhhmmss" as CivilSeconds; nullopt for any other text.
std::optional<long long> DateTimeSeconds(const std::string& text) {
    if (text.size() != 14) return std::nullopt;
    // With digits alone in fields of at most four characters, the stoi calls below can neither
    // throw nor overflow.
    for (char ch : text)
        if (ch < '0' || ch > '9') return std::nullopt;
    auto field = [&](std::size_t at, std::size_t width) { return std::stoi(text.substr(at, width)); };
    const int month = field(4, 2), day = field(6, 2), hour = field(8, 2), minute = field(10, 2), second = field(12, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    return CivilSeconds(field(0, 4), month, day, hour, minute, second);
}

// Two phones without digits do not match, so an empty number never joins a sale to the kept one.
bool SameMember(const std::string& a, const std::string& b) {
    const std::string digits = PhoneDigits(a);
    return !digits.empty() && digits == PhoneDigits(b);
}

// Strict readers of the file: a member of another type makes the whole file unreadable.
bool ReadText(const Json::Value& object, const char* key, std::string& out, bool required = true) {
    // A missing key reads as null here, so it fails like a wrong type. With required false the
    // text may be empty, but the key must still be there.
    const Json::Value& value = object[key];
    if (!value.isString()) return false;
    out = value.asString();
    return !required || !out.empty();
}

bool ReadInt(const Json::Value& object, const char* key, int& out) {
    // isInt also refuses numbers outside the range of int, so asInt cannot throw.
    const Json::Value& value = object[key];
    if (!value.isInt()) return false;
    out = value.asInt();
    return true;
}

}  // namespace

// Leaves m_path empty, which makes Path() use the default place. Neither constructor reads the
// file; that waits for Load.
UnansweredSale::UnansweredSale(const os::Clock& clock) : m_clock(clock) {}

UnansweredSale::UnansweredSale(std::string path, const os::Clock& clock) : m_path(std::move(path)), m_clock(clock) {}

long long UnansweredSale::Now() const {
    const os::LocalTime now = m_clock.Now();
    return CivilSeconds(now.year, now.month, now.day, now.hour, now.minute, now.second);
}

// An expired try is only hidden here, not removed: it stays in m_kept and in the file until End,
// Load or the next unanswered try replaces or clears it.
const UnansweredSale::Kept* UnansweredSale::Live() const {
    if (!m_kept) return nullptr;
    const long long age = Now() - m_kept->at;
    // A clock set back by more than the limit makes the try as unknown as an old one.
    if (age > kMaxAgeSeconds || age < -kMaxAgeSeconds) return nullptr;
    return &*m_kept;
}

// Both the visit key and the member must match, and an empty (spent) key matches nothing. The
// pointer leads into m_kept, so it is good only until the try is ended or replaced.
const UnansweredSale::Kept* UnansweredSale::SaleOf(const std::string& visitKey, const std::string& phone) const {
    const Kept* kept = Live();
    if (kept == nullptr || visitKey.empty() || kept->save.visitKey != visitKey || !SameMember(kept->save.phone, phone))
        return nullptr;
    return kept;
}

bool UnansweredSale::Open() const { return Live() != nullptr; }

// Without a kept try of this sale the plan is what was asked, with empty transaction numbers.
// Otherwise the numbers are the kept ones, and the cases below settle which points and coupons go
// with them.
UnansweredSale::Plan UnansweredSale::PlanOnline(const Save& asked) const {
    Plan plan{{}, asked.earned, asked.used, asked.coupons};
    const Kept* kept = SaleOf(asked.visitKey, asked.phone);
    if (kept == nullptr) return plan;
    const Save& tried = kept->save;
    plan.transaction = kept->numbers;
    const bool noUse = asked.used == 0 && asked.coupons.empty();
    // The same amounts and no use of its own: the save repeats the try's points and use. If the
    // try earned 100 and used 500 on a payment of 10000, asking again for 10000 sends 100 and 500,
    // whatever points were asked.
    if (noUse && asked.payment == tried.payment && asked.total == tried.total) {
        plan.earned = tried.earned;
        plan.used = tried.used;
        plan.coupons = tried.coupons;
    } else if (noUse) {
        // The amounts changed, say from 10000 to 12000: the newly asked points stand, but the
        // try's use still goes along. A save that asks for a use itself skips both branches and
        // keeps its own figures.
        plan.used = tried.used;
        plan.coupons = tried.coupons;
    }
    return plan;
}

SaveTransaction UnansweredSale::TransactionFor(const std::string& visitKey, const std::string& phone) const {
    const Kept* kept = SaleOf(visitKey, phone);
    return kept != nullptr ? kept->numbers : SaveTransaction();
}

// SaveSale asks this before storing offline, because a stored save carries no use and would lose
// the one the try had.
bool UnansweredSale::WithUse(const std::string& visitKey, const std::string& phone) const {
    const Kept* kept = SaleOf(visitKey, phone);
    return kept != nullptr && (kept->save.used > 0 || !kept->save.coupons.empty());
}

const std::string& UnansweredSale::VisitKeyFor(const std::string& phone) const {
    // Static, because the method returns a reference that must outlive the call. A reference to
    // the kept key, by contrast, ends with the kept try.
    static const std::string kNone;
    const Kept* kept = Live();
    return kept != nullptr && SameMember(kept->save.phone, phone) ? kept->save.visitKey : kNone;
}

void UnansweredSale::AfterTry(SaveSettlement settlement, const Save& sent, const SaveTransaction& numbers,
                              const std::optional<Receipt>& receipt, std::uint64_t generation) {
    // Nothing reached the server, so an earlier unanswered try is still unanswered and stays kept.
    if (settlement == SaveSettlement::NotSent) return;
    // A generation other than the one taken before sending means End ran meanwhile: that sale is
    // over, and its lost answer must not be carried into the next.
    if (settlement == SaveSettlement::Settled || generation != m_generation) {
        End();
        return;
    }
    // The server may have booked it: the same sale's next save must be known as this one.
    // The hour counts from the sale's first try: the same transaction sent again keeps its time.
    const long long at = m_kept && m_kept->numbers == numbers ? m_kept->at : Now();
    // A first try at 12:00 and an unanswered repeat at 12:40 with the same numbers still count
    // from 12:00.
    m_kept = Kept{sent, numbers, receipt, at};
    Write();
    LogWriteUtf8("[Warning] 적립 결과를 확인하지 못했습니다: 같은 거래의 재시도는 tran_id[%s]로 보냅니다",
                 numbers.tranId.c_str());
}

bool UnansweredSale::TakeReceipt(const Receipt& receipt) {
    const Kept* kept = Live();
    // An equal receipt belongs to the kept sale, which goes on. Any other receipt begins a new
    // sale and ends the kept one, as does any receipt when the try was kept without one or has
    // expired.
    if (kept != nullptr && kept->receipt && *kept->receipt == receipt) return true;
    End();
    return false;
}

void UnansweredSale::End() {
    // Raised even when nothing is kept: a first try still on its way has no m_kept yet, and its
    // AfterTry must still see that the sale ended.
    ++m_generation;
    if (!m_kept) return;
    m_kept.reset();
    RemoveFile();
}

std::string UnansweredSale::Path() const { return m_path.empty() ? os::MapPath(kFileName) : m_path; }

void UnansweredSale::Write() const {
    // Needs m_kept to be set; AfterTry calls this right after filling it.
    const Kept& kept = *m_kept;
    Json::Value root(Json::objectValue);
    Json::Value& data = root["data"];
    data["tran_id"] = kept.numbers.tranId;
    data["payment_number"] = kept.numbers.paymentNumber;
    data["pos_payment_datetime"] = kept.numbers.dateTime;
    data["visit_key"] = kept.save.visitKey;
    data["phone"] = kept.save.phone;
    data["occur_point"] = kept.save.earned;
    data["use_point"] = kept.save.used;
    data["payment_amount"] = kept.save.payment;
    data["total_amount"] = kept.save.total;
    data["payment_string"] = kept.save.paymentString;
    data["manual_earn_yn"] = kept.save.manual ? "cd_y" : "cd_n";
    // Set even without coupons, since Load refuses a file whose coupon_list is not an array.
    data["coupon_list"] = Json::Value(Json::arrayValue);
    for (const auto& [customerCouponKey, couponKey] : kept.save.coupons) {
        Json::Value item(Json::objectValue);
        item["customer_coupon_key"] = customerCouponKey;
        item["coupon_key"] = couponKey;
        data["coupon_list"].append(item);
    }
    if (kept.receipt) {
        Json::Value& receipt = root["receipt"];
        receipt["payment_amount"] = kept.receipt->payment;
        receipt["total_amount"] = kept.receipt->total;
        receipt["payment_string"] = kept.receipt->menu;
    }
    root["version"] = kVersion;
    std::string wire;
    // The styled JSON has line breaks, and Load refuses a line break inside the text, so the
    // encoding must leave it all on one line.
    UriEncode(json::WriteStyled(root).c_str(), wire, UriPercent::On, UriLog::Off);
    wire += "\r\n";
    // Kept in memory all the same: the sale goes on in this run, only a restart loses it.
    if (!os::WriteFileAtomically(Path(), wire, 0600))
        LogWriteUtf8("[Error] 결과를 확인하지 못한 적립을 파일에 쓰지 못하였습니다: %s (%s)", Path().c_str(),
                     std::strerror(errno));
}

void UnansweredSale::RemoveFile() const {
    std::error_code error;
    const std::string path = Path();
    // A file that is already gone is not an error for remove; only a real failure is logged.
    std::filesystem::remove(path, error);
    if (error) LogWriteUtf8("[Error] 결과를 확인하지 못한 적립 파일을 지우지 못하였습니다: %s", path.c_str());
}

void UnansweredSale::Load() {
    m_kept.reset();
    const std::string path = Path();
    std::string text;
    const os::ReadStatus status = os::ReadWholeFile(path, text);
    if (status == os::ReadStatus::Missing) return;

    // All or nothing: one bad field gives nullopt, so a half-read try never becomes the kept one.
    // A file that exists but cannot be read ends the same way, and is removed below.
    auto parse = [&]() -> std::optional<Kept> {
        if (status != os::ReadStatus::Ok) return std::nullopt;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.empty() || text.find_first_of("\r\n") != std::string::npos) return std::nullopt;
        std::string decoded;
        if (UriDecode(text.c_str(), decoded, UriPercent::On, UriLog::Off) != 1) return std::nullopt;
        Json::Value root;
        if (!Json::Reader().parse(decoded, root, false) || !root.isObject()) return std::nullopt;
        if (!root["version"].isInt() || root["version"].asInt() != kVersion) return std::nullopt;
        const Json::Value& data = root["data"];
        if (!data.isObject()) return std::nullopt;
        Kept kept;
        std::string manual;
        if (!ReadText(data, "tran_id", kept.numbers.tranId) ||
            !ReadText(data, "payment_number", kept.numbers.paymentNumber) ||
            !ReadText(data, "pos_payment_datetime", kept.numbers.dateTime) || !DateTimeSeconds(kept.numbers.dateTime) ||
            !ReadText(data, "visit_key", kept.save.visitKey) || !ReadText(data, "phone", kept.save.phone) ||
            PhoneDigits(kept.save.phone).empty() || !ReadInt(data, "occur_point", kept.save.earned) ||
            !ReadInt(data, "use_point", kept.save.used) || !ReadInt(data, "payment_amount", kept.save.payment) ||
            !ReadInt(data, "total_amount", kept.save.total) ||
            !ReadText(data, "payment_string", kept.save.paymentString, false) ||
            !ReadText(data, "manual_earn_yn", manual) || (manual != "cd_y" && manual != "cd_n"))
            return std::nullopt;
        kept.save.manual = manual == "cd_y";
        // The file has no time of its own for the try, so after a restart its age counts from the
        // transaction's date and time.
        kept.at = *DateTimeSeconds(kept.numbers.dateTime);
        const Json::Value& coupons = data["coupon_list"];
        if (!coupons.isArray()) return std::nullopt;
        for (const Json::Value& coupon : coupons) {
            int customerCouponKey = 0, couponKey = 0;
            if (!coupon.isObject() || !ReadInt(coupon, "customer_coupon_key", customerCouponKey) ||
                !ReadInt(coupon, "coupon_key", couponKey))
                return std::nullopt;
            kept.save.coupons.emplace_back(customerCouponKey, couponKey);
        }
        // The receipt may be absent, as for a save made without a waiting one, but a damaged one
        // rejects the whole file.
        if (root.isMember("receipt")) {
            const Json::Value& receipt = root["receipt"];
            Receipt taken;
            if (!receipt.isObject() || !ReadInt(receipt, "payment_amount", taken.payment) ||
                !ReadInt(receipt, "total_amount", taken.total) ||
                !ReadText(receipt, "payment_string", taken.menu, false))
                return std::nullopt;
            kept.receipt = std::move(taken);
        }
        return kept;
    };

    std::optional<Kept> kept = parse();
    if (!kept) {
        LogWriteUtf8("[Warning] 결과를 확인하지 못한 적립 파일을 읽을 수 없어 무시합니다: %s", path.c_str());
        RemoveFile();
        return;
    }
    // Assigned before the age check because Live looks at m_kept; an expired try is then taken out
    // again together with its file.
    m_kept = std::move(kept);
    if (!Live()) {
        LogWriteUtf8("[알림] 한 시간이 지난 미확인 적립은 이어받지 않습니다: tran_id[%s]",
                     m_kept->numbers.tranId.c_str());
        m_kept.reset();
        RemoveFile();
        return;
    }
    LogWriteUtf8("[알림] 결과를 확인하지 못한 적립을 이어받습니다: tran_id[%s]", m_kept->numbers.tranId.c_str());
}
