/*
 * Runs an HTTP server that answers login, member, point, OTP and history calls from state seeded
 * out of JSON. The constructor checks the seed, fills the stores and members and registers the
 * routes; Start binds the port and listens on a thread of its own, and Stop ends it. An API call
 * passes through Serve, which logs it and applies an injected fault, then through Handle, which
 * checks the body and token and calls the endpoint, whose answer goes out in the wire form. One
 * mutex guards the state shared by the request threads and the caller's own calls.
 */
#include "peers/membership/MembershipServer.h"

#include "peers/common/Wire.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include <httplib.h>
#include <json/reader.h>
#include <json/writer.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace membership {

namespace {

// Members of a request are read leniently: a wrong kind counts as missing.
int Int(const Json::Value& v, const char* key, int fallback = 0) {
    // JsonCpp throws when a text, number or array is indexed by a name, so the kind is checked
    // first. A missing key yields null, which is no int and gives the fallback; so does a number
    // sent as text, such as "5".
    if (!v.isObject()) return fallback;
    const Json::Value& m = v[key];
    return m.isInt() ? m.asInt() : fallback;
}
std::string Text(const Json::Value& v, const char* key) {
    if (!v.isObject()) return {};
    const Json::Value& m = v[key];
    return m.isString() ? m.asString() : std::string();
}
const Json::Value& Member(const Json::Value& v, const char* key) {
    // Static, because the function returns a reference and needs a null that outlives the call.
    static const Json::Value kNull;
    return v.isObject() && v.isMember(key) ? v[key] : kNull;
}

// Local time in a fixed layout. Page cuts it by position, the day from the first 10 characters and
// the minute from the 5 after the blank, so the layout must not change alone.
std::string Now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Drops everything but digits, so "13:45" becomes "1345" and a dashed phone number becomes its
// plain form.
std::string Digits(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

// A member's phone as the agent sends it: percent-encoded in a path, and with its dashes where
// the cashier typed it (010-1234-5678). Members are kept under the digits alone; a text with
// anything but digits and dashes stays as it came (and is refused).
std::string MemberPhone(const std::string& sent) {
    std::string decoded;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // A percent sign is decoded only when two hex digits follow; a cut-off "%2" at the end is
        // kept as it stands.
        if (sent[i] == '%' && i + 2 < sent.size() && std::isxdigit(static_cast<unsigned char>(sent[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(sent[i + 2]))) {
            decoded += static_cast<char>(std::stoi(sent.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += sent[i];
        }
    }
    return decoded.find_first_not_of("0123456789-") == std::string::npos ? Digits(decoded) : decoded;
}

// Ten or eleven digits and nothing else. Callers rely on the length when they cut off the last
// four digits or the dashed groups.
bool IsPhone(const std::string& phone) { return phone.size() >= 10 && phone.size() <= 11 && Digits(phone) == phone; }

// A member's phone as answers give it: in its dash-separated groups, 3-4-4 for eleven digits
// (010-1234-5678) and 3-3-4 for ten (016-123-4567), the form the agent's card and panels cut
// to the last group. Kept digits-only inside, where members are looked up.
std::string Dashed(const std::string& digits) {
    if (!IsPhone(digits)) return digits;
    // The outer groups take 3 and 4 digits, and the middle gets the rest: 11 - 7 = 4 or 10 - 7 =
    // 3.
    const std::size_t middle = digits.size() - 7;
    return digits.substr(0, 3) + '-' + digits.substr(3, middle) + '-' + digits.substr(3 + middle);
}

// A coupon a member holds. The two keys are copied out of the fields for matching. The used flag
// lives beside the fields: a save sets it, a cancel clears it, and look-ups leave out coupons that
// have it set.
struct Coupon {
    Json::Value fields;  // as the look-up shows it
    int customerCouponKey = 0;
    int couponKey = 0;
    bool used = false;
};

// One member, with the phone kept as digits only because FindMember compares it exactly. The
// customer type of 1 applies to members who join through a request; seeded ones without a type get
// 2.
struct MemberState {
    std::string phone, userName, passwd, sex, age, lastVisit;
    int customerKey = 0, customerType = 1, monthCount = 0;
    std::map<int, int> balance;  // point_key -> points or stamps
    std::vector<Coupon> coupons;
    Json::Value storeUserMemo{Json::objectValue};
    Json::Value rating{Json::objectValue};
};

// A store that can log in. Only the latest token is accepted; replaced ones are kept so that
// Handle can tell an outdated token (E8002) from an unknown one (E8001).
struct Store {
    Json::Value seed;  // login answer members and point_info
    std::string posId, passwd;
    int pointKey = 0, storeKey = 0;
    std::string earnSystem;
    std::string token;
    std::vector<std::string> oldTokens;
};

// One booked save. An empty cancelDatetime means the save still counts. The coupons are copies
// made when it was booked, and the answer is kept so that a resend can be given the same one.
struct HistoryEntry {
    int paymentKey = 0;
    std::string visitKey, phone, customerTel3;
    int customerKey = 0, pointKey = 0, occur = 0, use = 0, amount = 0;
    std::string visitDatetime, type, cancelReason, cancelDatetime, occurDatetime, useDatetime, amountDatetime;
    std::string detail, earnSystem, offline;
    std::vector<Coupon> coupons;
    Json::Value answer;  // the answer it got
};

// A fault waiting for requests whose path starts with the prefix, whichever endpoint they are for.
struct SaveFault {
    std::string prefix;
    Fault fault;
};

// Reports success through ok. After a failure the returned value may be incomplete, so callers
// look at ok before they use it.
Json::Value Parse(const std::string& text, bool* ok) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    *ok = reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    return root;
}

std::string Write(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

// Seed texts may name the server itself as "{base}" (its own http://host:port).
Json::Value WithBase(Json::Value value, const std::string& base) {
    if (value.isString()) {
        std::string text = value.asString();
        // The search goes on behind the inserted text, so a base is never searched for the
        // placeholder itself; 6 is the length of "{base}".
        for (size_t at = text.find("{base}"); at != std::string::npos; at = text.find("{base}", at + base.size()))
            text.replace(at, 6, base);
        return text;
    }
    if (value.isArray() || value.isObject()) {
        // Works on a copy passed by value, at any depth. The seed keeps its placeholders, and each
        // login fills them in anew.
        for (auto it = value.begin(); it != value.end(); ++it) *it = WithBase(*it, base);
    }
    return value;
}

// The port of a socket address; -1 for one that is not IPv4 or IPv6.
int PortOf(const sockaddr_storage& address) {
    // Ports are stored in network byte order and must be turned round before they can be compared
    // with the request's.
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// Resets the connection that carried req, as a connection broken on the way does: the client
// gets a TCP reset and no answer. The connection's socket is found by its two ports, an abortive
// close (no linger) sends the reset, and the descriptor is left open on /dev/null, on which the
// server's own writes and its close then fail harmlessly. Called on the thread that serves req.
bool ResetConnection(const httplib::Request& req) {
    // Linux lists the process's open descriptors in this folder, one entry for each number.
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) return false;
    int found = -1;
    while (const dirent* entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        // "." and ".." read as 0 and are skipped along with the standard streams; the descriptor
        // that reads the folder is skipped too.
        if (fd <= 2 || fd == ::dirfd(fds)) continue;
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        // Plain files fail the first call and listening sockets the second, which leaves connected
        // sockets.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
            continue;
        // The connections share the server's port, so the remote port tells them apart. A client
        // socket in the same process has the two ports the other way round and does not match.
        if (PortOf(local) == req.local_port && PortOf(peer) == req.remote_port) {
            found = fd;
            break;
        }
    }
    ::closedir(fds);
    if (found < 0) return false;
    // Lingering switched on with a time of 0 makes the close drop unsent data and send a reset
    // instead of the usual orderly end.
    const linger abortive{1, 0};
    ::setsockopt(found, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return false;
    // dup2 swaps the descriptor in one step, so its number is never free for another thread to
    // receive before the server closes it.
    const bool reset = ::dup2(null, found) == found;  // closes the socket: the reset goes out
    ::close(null);
    return reset;
}

// Starts an answer with its code: G0000 for success, an E code for a refusal. Endpoints add their
// data to it.
Json::Value Answer(const char* code) {
    Json::Value answer(Json::objectValue);
    answer["code"] = code;
    return answer;
}

}  // namespace

// The server's state and request handling. The endpoints and state helpers expect the lock to be
// held already and must not take it themselves, because std::mutex is not recursive.
struct Server::Impl {
    // Mutable, so that the const queries can lock it too.
    mutable std::mutex lock;
    // Wakes requests waiting in a Slow or Hold fault when the server stops, so they do not sit out
    // their delay.
    std::condition_variable stopped;
    bool stopping = false;
    httplib::Server http;
    std::thread thread;
    int port = -1;
    std::string filesFolder;
    std::string base;  // http://host:port once started

    std::vector<Store> stores;
    std::deque<MemberState> members;  // references stay valid as members join
    Json::Value memoTags{Json::objectValue};
    std::vector<HistoryEntry> history;                    // oldest first
    // Holds indexes and not pointers, since the vector moves its entries as it grows. Entries are
    // never removed, so an index stays right.
    std::unordered_map<std::string, size_t> bookedSaves;  // a save's identity -> its history entry
    ResendRule resendRule = ResendRule::SameSave;
    std::map<std::string, std::string> otps;
    // A code set ahead for the next OTP request; it is used once and then cleared.
    std::string nextOtp;
    // Tried in the order they were added.
    std::vector<SaveFault> faults;
    std::vector<Received> received;
    int pageSize = 10;
    // Also moves on for each seeded member, so with three of them the first to join gets 5003.
    int nextCustomerKey = 5000;
    int nextPaymentKey = 1;
    int nextVisit = 1;
    std::mt19937 rng{std::random_device{}()};

    // --- state helpers, called under the lock ---

    MemberState* FindMember(const std::string& phone) {
        // Compares the text exactly, so callers must bring the digits-only form; nullptr when
        // nobody has the number.
        for (MemberState& m : members)
            if (m.phone == phone) return &m;
        return nullptr;
    }
    // The cast only reuses the search above, which changes nothing.
    const MemberState* FindMember(const std::string& phone) const { return const_cast<Impl*>(this)->FindMember(phone); }
    MemberState* FindMemberByKey(int key) {
        for (MemberState& m : members)
            if (m.customerKey == key) return &m;
        return nullptr;
    }
    // Gives the member with this phone or adds a new one with the next customer key. Callers check
    // IsPhone first, as this would add any text as a member.
    MemberState& FindOrJoin(const std::string& phone) {
        if (MemberState* m = FindMember(phone)) return *m;
        MemberState joined;
        joined.phone = phone;
        joined.customerKey = nextCustomerKey++;
        joined.customerType = 1;
        members.push_back(joined);
        return members.back();
    }

    Json::Value RemainPoints(const MemberState& m, const Store& store) const {
        Json::Value list(Json::arrayValue);
        // A copy, so that the zero added for the store's own programme is not written back to the
        // member. emplace leaves a balance that is already there alone.
        std::map<int, int> balances = m.balance;
        balances.emplace(store.pointKey, 0);
        for (const auto& [pointKey, points] : balances) {
            Json::Value item;
            item["point_key"] = pointKey;
            item["customer_key"] = m.customerKey;
            item["earn_system"] = store.earnSystem;
            item["remain_point"] = points;
            item["insert_id"] = store.posId;
            item["insert_datetime"] = "";
            item["update_id"] = store.posId;
            item["update_datetime"] = "";
            // With the store on programme 7 and balances for 3 and 9, the list reads 7 (with 0
            // points), 3, 9.
            if (pointKey == store.pointKey)
                list.insert(0, item);  // the store's own programme first
            else
                list.append(item);
        }
        return list;
    }

    // Builds the member's card for a store. It changes nothing in the member, but draws a new
    // visit key when the request brings none.
    Json::Value LookUp(MemberState& m, const Store& store, const std::string& visitKey) {
        Json::Value data;
        // New keys count up as V1, V2 and so on; a key sent by the caller is returned unchanged,
        // so a visit can be looked up again under the same key.
        data["visit_key"] = visitKey.empty() ? "V" + std::to_string(nextVisit++) : visitKey;
        data["phone"] = Dashed(m.phone);
        data["user_name"] = m.userName;
        data["passwd"] = m.passwd.empty() ? "N" : "Y";  // whether the member has a use password
        data["customer_key"] = m.customerKey;
        data["customer_type"] = m.customerType;
        data["month_count"] = m.monthCount;
        data["last_visit"] = m.lastVisit;
        data["sex"] = m.sex;
        data["age"] = m.age;
        data["remain_point_list"] = RemainPoints(m, store);
        // A copy of the seeded programme, so removing the name here leaves the seed, and the
        // answer of PointInfo, whole.
        Json::Value program = Member(store.seed, "point_info");
        program.removeMember("store_name");
        data["point_list"].append(program);
        // Set to an empty array first, so a member with no coupons gives [] and not a missing
        // list.
        data["coupon_list"] = Json::Value(Json::arrayValue);
        for (const Coupon& c : m.coupons)
            if (!c.used) data["coupon_list"].append(c.fields);
        // The two keys are put on a copy; the member's stored memo does not get the key of the
        // store that asked.
        Json::Value memo = m.storeUserMemo;
        memo["store_key"] = store.storeKey;
        memo["customer_key"] = m.customerKey;
        data["store_user_memo"] = memo;
        for (const char* list :
             {"memo_age", "meme_gender", "memo_store", "memo_customer_type", "memo_visit_count", "memo_order_type"}) {
            // A list that the seed does not give is sent as an empty array, so the card has every
            // list.
            data[list] = memoTags.isMember(list) ? memoTags[list] : Json::Value(Json::arrayValue);
        }
        data["rating"] = m.rating;
        return data;
    }

    // The type text of a history entry as the shop reads it: "취소" once it was cancelled,
    // "사용" for a use that earned nothing, "적립" for every other save.
    static std::string HistoryType(const HistoryEntry& e) {
        if (!e.cancelDatetime.empty()) return "취소";
        return e.use > 0 && e.occur == 0 ? "사용" : "적립";
    }

    // How the history marks a save: "cd_y" for one made offline (sent with offline_mode "Y"),
    // "cd_n" for the others.
    static std::string HistoryOfflineMode(const HistoryEntry& e) { return e.offline == "Y" ? "cd_y" : "cd_n"; }

    // Turns a booked save into the form the history answers carry, with the phone dashed and the
    // type and offline mark worked out from the entry.
    static Json::Value Entry(const HistoryEntry& e) {
        Json::Value item;
        item["customer_key"] = e.customerKey;
        item["phone"] = Dashed(e.phone);
        item["customer_tel_3"] = e.customerTel3;
        item["payment_key"] = e.paymentKey;
        item["visit_key"] = e.visitKey;
        item["point_key"] = e.pointKey;
        item["occur_point"] = e.occur;
        item["use_point"] = e.use;
        item["payment_amount"] = e.amount;
        item["visit_datetime"] = e.visitDatetime;
        item["type"] = HistoryType(e);
        item["cancel_datetime"] = e.cancelDatetime;
        item["occur_point_datetime"] = e.occurDatetime;
        item["use_point_datetime"] = e.useDatetime;
        item["payment_amount_datetime"] = e.amountDatetime;
        item["detail"] = e.detail;
        item["earn_system"] = e.earnSystem;
        item["offline_mode"] = HistoryOfflineMode(e);
        item["cancel_reason"] = e.cancelReason;
        item["coupon_list"] = Json::Value(Json::arrayValue);
        // Each coupon is cut down to its name and numbers, with 0 for a number it lacks, and gets
        // the customer and visit keys of the entry.
        for (const Coupon& c : e.coupons) {
            Json::Value coupon;
            coupon["coupon_name"] = Text(c.fields, "coupon_name");
            for (const char* key :
                 {"discount_amount", "discount_rate", "menu_amount", "validity", "min_order_amount", "point_key"})
                coupon[key] = Int(c.fields, key);
            coupon["customer_coupon_key"] = c.customerCouponKey;
            coupon["coupon_key"] = c.couponKey;
            coupon["customer_key"] = e.customerKey;
            coupon["visit_key"] = e.visitKey;
            item["coupon_list"].append(coupon);
        }
        return item;
    }

    // One page of the store's history, newest first, filtered by the query.
    Json::Value Page(const Store& store, int page, const std::string& phone, const std::string& ymd,
                     const std::string& startTime, const std::string& endTime) const {
        // Pointers into the history, which cannot grow meanwhile because the lock is held.
        std::vector<const HistoryEntry*> hits;
        for (auto it = history.rbegin(); it != history.rend(); ++it) {
            // Entries belong to a programme and not to one store: stores with the same point key
            // see each other's saves.
            if (it->pointKey != store.pointKey) continue;
            // The query is the last four digits or the whole number as the cashier typed it,
            // dashes and all; entries are kept under the digits.
            if (!phone.empty() && it->phone.find(Digits(phone)) == std::string::npos) continue;
            // The entry's day is reduced to eight digits, so ymd matches only when it comes
            // without dashes.
            const std::string day = Digits(it->visitDatetime.substr(0, 10));
            if (!ymd.empty() && day != ymd) continue;
            // "13:45" becomes "1345", and four-digit times compare correctly as text. Both limits
            // are inclusive to the minute, so an end of 13:45 still takes in 13:45:59.
            const std::string time = Digits(it->visitDatetime.size() > 11 ? it->visitDatetime.substr(11, 5) : "");
            if (!startTime.empty() && time < Digits(startTime)) continue;
            if (!endTime.empty() && time > Digits(endTime)) continue;
            hits.push_back(&*it);
        }
        page = std::max(page, 1);
        // With 25 hits and 10 to a page, page 2 starts at 10 and names 1 and 3 as its neighbours;
        // page 3 starts at 20 and has no next, as 30 is past the end.
        const size_t first = static_cast<size_t>(page - 1) * pageSize;
        Json::Value data;
        data["page"] = page;
        data["prev"] = page > 1 ? std::to_string(page - 1) : "";
        data["next"] = first + pageSize < hits.size() ? std::to_string(page + 1) : "";
        data["phone"] = phone;
        data["ymd"] = ymd;
        data["start_time"] = startTime;
        data["end_time"] = endTime;
        data["customer_list"] = Json::Value(Json::arrayValue);
        // A page beyond the last one runs no round and gives an empty list.
        for (size_t i = first; i < hits.size() && i < first + pageSize; ++i)
            data["customer_list"].append(Entry(*hits[i]));
        return data;
    }

    // --- the endpoints; each returns the answer to encode ---

    Json::Value Login(const Json::Value& body) {
        const std::string id = Text(body, "pos_id"), passwd = Text(body, "passwd");
        for (Store& store : stores) {
            // The check for an empty id keeps a request without pos_id from matching anything.
            if (store.posId != id || store.passwd != passwd || id.empty()) continue;
            // Logging in again retires the token in use, so a client that still holds it gets
            // E8002 from then on.
            if (!store.token.empty()) store.oldTokens.push_back(store.token);
            store.token = "T" + std::to_string(rng()) + std::to_string(rng());
            Json::Value answer = Answer("G0000");
            answer["token"] = store.token;
            answer["data_key"] = Text(store.seed, "data_key");
            answer["earn_system"] = store.earnSystem;
            for (const char* key : {"store_tabletinfo", "store_tabletimage_rolling", "store_tabletimage_enter",
                                    "tablet_apk", "store_tabletimage_stamp"}) {
                // Members missing from the seed are left out of the answer and not sent as null.
                if (store.seed.isMember(key)) answer[key] = WithBase(store.seed[key], base);
            }
            return answer;
        }
        // An unknown id and a wrong password get the same code.
        return Answer("E8998");
    }

    // Sends the programme as seeded, store name included, unlike the copy in a member's card.
    Json::Value PointInfo(const Store& store) {
        Json::Value answer = Answer("G0000");
        answer["data"] = Member(store.seed, "point_info");
        return answer;
    }

    // Looking up a valid number that nobody has makes it a member, so even a look-up can change
    // the state. Anything that is no phone number gets E1001 and adds nobody.
    Json::Value MemberInfo(const Store& store, const std::string& phone, const Json::Value& data) {
        if (!IsPhone(phone)) return Answer("E1001");
        MemberState& m = FindOrJoin(phone);
        Json::Value answer = Answer("G0000");
        answer["data"] = LookUp(m, store, Text(data, "visit_key"));
        return answer;
    }

    Json::Value Memo(const Json::Value& data) {
        MemberState* m = FindMemberByKey(Int(data, "customer_key"));
        if (m == nullptr) return Answer("E8004");
        // All six fields are overwritten, so one that is missing from the request is emptied, not
        // kept.
        for (const char* key : {"sex", "age", "tag_1", "tag_2", "tag_3", "tag_4"})
            m->storeUserMemo[key] = Text(data, key);
        Json::Value answer = Answer("G0000");
        answer["data"]["store_user_memo"] = m->storeUserMemo;
        answer["data"]["store_user_memo"]["customer_key"] = m->customerKey;
        return answer;
    }

    // Filters that are missing come through as empty texts, which Page takes as no filter; a
    // missing page is page 1.
    Json::Value History(const Store& store, const Json::Value& data) {
        Json::Value answer = Answer("G0000");
        answer["data"] = Page(store, Int(data, "page", 1), Text(data, "phone"), Text(data, "ymd"),
                              Text(data, "start_time"), Text(data, "end_time"));
        return answer;
    }

    // Gives the newest save of the store's programme that is not cancelled, in the form of a
    // history page with one entry, or an empty list when there is none.
    Json::Value Before(const Store& store) {
        Json::Value answer = Answer("G0000");
        Json::Value page;
        page["page"] = 1;
        page["prev"] = "";
        page["next"] = "";
        page["customer_list"] = Json::Value(Json::arrayValue);
        for (auto it = history.rbegin(); it != history.rend(); ++it) {
            if (it->pointKey == store.pointKey && it->cancelDatetime.empty()) {
                page["customer_list"].append(Entry(*it));
                break;
            }
        }
        answer["data"] = page;
        return answer;
    }

    // Takes back a save: points, coupons and history mark. Both refusals come before the first
    // change, so a refused cancel alters no points or coupons.
    Json::Value Cancel(const Store& store, const Json::Value& data) {
        const std::string visitKey = Text(data, "visit_key");
        const int customerKey = Int(data, "customer_key"), pointKey = Int(data, "point_key");
        HistoryEntry* entry = nullptr;
        // Searched from the newest, skipping cancelled entries. When several saves share the keys,
        // repeated cancels work backwards through them.
        for (auto it = history.rbegin(); it != history.rend() && entry == nullptr; ++it) {
            if (it->visitKey == visitKey && it->customerKey == customerKey && it->pointKey == pointKey &&
                it->cancelDatetime.empty())
                entry = &*it;
        }
        MemberState* m = entry != nullptr ? FindMemberByKey(customerKey) : nullptr;
        if (entry == nullptr || m == nullptr) return Answer("E8004");
        int& balance = m->balance[pointKey];
        // The points earned by the save must still be there: if it earned 100 and only 60 are
        // left, the cancel is refused.
        if (balance < entry->occur) return Answer("E8010");
        // Returns the used points and removes the earned ones. With a balance of 500, 300 used and
        // 50 earned, it becomes 500 + 300 - 50 = 750.
        balance += entry->use - entry->occur;
        for (const Coupon& used : entry->coupons) {
            // The entry holds copies, so the member's own coupon is found by its key and made
            // usable again.
            for (Coupon& held : m->coupons)
                if (held.customerCouponKey == used.customerCouponKey) held.used = false;
        }
        entry->cancelReason = Text(data, "cancel_reason");
        // Setting this marks the entry as cancelled for later cancels, for Before and for the type
        // shown in the history.
        entry->cancelDatetime = Now();
        Json::Value answer = Answer("G0000");
        // Answers with the unfiltered history page, in which the entry already shows as cancelled.
        answer["data"] = Page(store, Int(data, "page", 1), "", "", "", "");
        return answer;
    }

    Json::Value GenerateOtp(const std::string& phone) {
        if (!IsPhone(phone)) return Answer("E1001");
        // The remainder lies between 0 and 899999, so a drawn code runs from 100000 to 999999 and
        // has six digits.
        std::string code = nextOtp.empty() ? std::to_string(100000 + rng() % 900000) : nextOtp;
        nextOtp.clear();
        // A new code replaces the one before it, so only the latest works. The phone need not
        // belong to a member.
        otps[phone] = code;
        Json::Value answer = Answer("G0000");
        answer["data"]["otp"] = code;
        return answer;
    }

    // Checks a code sent earlier ("sms") or the member's use password ("passwd"). A wrong code is
    // no error: the answer is G0000 with otp false, and E1001 is kept for malformed requests.
    Json::Value CheckOtp(const Json::Value& data) {
        const std::string phone = MemberPhone(Text(data, "phone")), type = Text(data, "type"), otp = Text(data, "otp");
        if (!IsPhone(phone) || otp.empty()) return Answer("E1001");
        bool verified = false;
        if (type == "sms") {
            auto it = otps.find(phone);
            // A wrong try leaves the stored code in place, so the right one still works
            // afterwards.
            verified = it != otps.end() && it->second == otp;
            if (verified) otps.erase(it);  // a code is good once
        } else if (type == "passwd") {
            const MemberState* m = FindMember(phone);
            // A member without a password is never verified this way, and an unknown phone is not
            // added as a member.
            verified = m != nullptr && !m->passwd.empty() && m->passwd == otp;
        } else {
            return Answer("E1001");
        }
        Json::Value answer = Answer("G0000");
        answer["data"]["otp"] = verified;
        return answer;
    }

    Json::Value Payment(const Json::Value& data) {
        // The fallback of -1 makes a missing amount fail just as a negative one does. Nothing is
        // stored.
        if (!data.isObject() || Int(data, "payment_amount", -1) < 0) return Answer("E1001");
        return Answer("G0000");
    }

    // What makes a save a resend of an earlier one under the resend rule; empty: none can be.
    // The sale's transaction (its tran_id and payment_number) and its member name it; what it
    // asks for does not (a manual save of the sale has amounts of its own, an offline resend
    // reckons the points without the member's grade and carries no use).
    std::string ResendKey(const std::string& tranId, const std::string& paymentNumber, const std::string& phone) const {
        if (resendRule == ResendRule::BookEvery || tranId.empty()) return {};
        // The separators keep neighbouring parts apart: transaction 12 with payment 3 gives
        // "12|3|", transaction 1 with payment 23 gives "1|23|".
        return tranId + '|' + paymentNumber + '|' + phone;
    }
    // The answer given to the save that this one resends; null when it is a save of its own.
    const Json::Value* EarlierAnswer(const std::string& repeatKey) const {
        if (repeatKey.empty()) return nullptr;
        auto seen = bookedSaves.find(repeatKey);
        // Points into the history and holds only until an entry is added; Save copies the answer
        // at once.
        return seen != bookedSaves.end() ? &history[seen->second].answer : nullptr;
    }

    // Books a save: points, coupons, visit count and history entry. The checks all come before the
    // booking, so a refusal moves no points and uses no coupon, though a new phone may already
    // have joined as a member.
    Json::Value Save(const Store& store, const Json::Value& data) {
        const std::string phone = MemberPhone(Text(data, "phone")), visitKey = Text(data, "visit_key");
        const std::string tranId = Text(data, "tran_id");
        // Missing numbers turn into -1 and are refused below along with negative ones; a missing
        // point_key instead means the store's own programme.
        const int occur = Int(data, "occur_point", -1), use = Int(data, "use_point", -1);
        const int amount = Int(data, "payment_amount", -1), pointKey = Int(data, "point_key", store.pointKey);
        if (visitKey.empty()) return Answer("E8003");
        if (!IsPhone(phone) || occur < 0 || use < 0 || amount < 0 || Int(data, "total_amount", -1) < 0)
            return Answer("E1001");
        const std::string repeatKey = ResendKey(tranId, Text(data, "payment_number"), phone);
        // Comes before the balance check, since the first booking may have spent the points that
        // the resend asks for again. A cancelled save keeps its key, so resending it also returns
        // the old answer and books nothing.
        if (const Json::Value* earlier = EarlierAnswer(repeatKey)) return *earlier;
        MemberState& m = FindOrJoin(phone);
        int& balance = m.balance[pointKey];
        // Points earned by this save cannot pay for it: with 100 held, using 150 is refused even
        // if the save earns 200.
        if (use > balance) return Answer("E8005");
        std::vector<Coupon*> coupons;
        for (const Json::Value& wanted : Member(data, "coupon_list")) {
            Coupon* found = nullptr;
            for (Coupon& held : m.coupons) {
                // A coupon already picked for this request is passed over, so the same coupon
                // listed twice is refused unless the member holds two that match.
                if (!held.used && held.customerCouponKey == Int(wanted, "customer_coupon_key") &&
                    held.couponKey == Int(wanted, "coupon_key") &&
                    std::find(coupons.begin(), coupons.end(), &held) == coupons.end())
                    found = &held;
            }
            if (found == nullptr) return Answer("E8007");
            // Pointers into the member's coupons, which are not added to or removed during the
            // save.
            coupons.push_back(found);
        }
        // With 1000 held, 50 earned and 300 used, the new balance is 750; it cannot fall below
        // zero after the check above.
        balance += occur - use;
        ++m.monthCount;
        const std::string now = Now();
        m.lastVisit = now.substr(0, 10);
        HistoryEntry entry;
        entry.paymentKey = nextPaymentKey++;
        entry.visitKey = visitKey;
        entry.phone = phone;
        // The last four digits; IsPhone has made sure there are at least ten.
        entry.customerTel3 = phone.substr(phone.size() - 4);
        entry.customerKey = m.customerKey;
        entry.pointKey = pointKey;
        entry.occur = occur;
        entry.use = use;
        entry.amount = amount;
        entry.visitDatetime = now;
        entry.type = Text(data, "manual_earn_yn") == "cd_y" ? "manual" : "save";
        // The times for earned and used points stay empty when no such points moved.
        entry.occurDatetime = occur > 0 ? now : "";
        entry.useDatetime = use > 0 ? now : "";
        entry.amountDatetime = now;
        entry.detail = Text(data, "payment_string");
        entry.earnSystem = store.earnSystem;
        entry.offline = Text(data, "offline_mode");
        for (Coupon* c : coupons) {
            // The member's coupon is marked and a copy goes into the entry, through which Cancel
            // finds it again.
            c->used = true;
            entry.coupons.push_back(*c);
        }
        Json::Value answer = Answer("G0000");
        Json::Value& out = answer["data"];
        out["customer_type"] = m.customerType;
        out["occur_point"] = occur;
        out["use_point"] = use;
        out["remain_point"] = balance;
        out["payment_amount"] = amount;
        out["payment_number"] = Text(data, "payment_number");
        out["tran_id"] = tranId;
        for (const char* key : {"tag_1", "tag_2", "tag_3"}) out[key] = Text(data, key);
        // Kept before the entry is stored, so that a resend gets exactly the answer sent now.
        entry.answer = answer;
        // The size before the push is the index the new entry will get, so this line must stay
        // ahead of it.
        if (!repeatKey.empty()) bookedSaves[repeatKey] = history.size();
        history.push_back(std::move(entry));
        return answer;
    }

    // --- request plumbing ---

    std::optional<Fault> TakeFault(const std::string& path) {
        // The first fault whose prefix fits is taken, so a broad prefix added early hides a
        // narrower one added later.
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (path.compare(0, it->prefix.size(), it->prefix) != 0) continue;
            Fault fault = it->fault;
            // A count of 2 serves two requests and is then removed; a count of 0 or less never
            // runs out. The copy above is needed because erasing destroys the stored fault.
            if (it->fault.count > 0 && --it->fault.count == 0) faults.erase(it);
            return fault;
        }
        return std::nullopt;
    }

    // Applies a fault before the request is handled; true when the fault made the answer (the
    // request ends there).
    bool ApplyFault(const Fault& fault, const httplib::Request& req, httplib::Response& res) {
        switch (fault.kind) {
        case FaultKind::Drop:
            // Announces 64 bytes, sends half of them and breaks the connection.
            res.set_content_provider(64, "application/octet-stream",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The second call comes at offset 32, and returning false
                                         // there ends the transfer with half the announced length
                                         // missing. The bytes sent are plain JSON, cut off within
                                         // the otp value.
                                         if (offset > 0) return false;
                                         return sink.write("{\"code\":\"G0000\",\"data\":{\"otp\":\"1", 32);
                                     });
            return true;
        case FaultKind::Garbage: res.set_content("<html><body>Bad Gateway</body></html>", "text/html"); return true;
        case FaultKind::NotJson:
            // Decodes properly from the wire form and fails only when the text is parsed, a later
            // step than with Garbage.
            res.set_content(peers::WireEncode("this is not json {"), "application/json");
            return true;
        case FaultKind::Empty: res.status = 200; return true;
        case FaultKind::Status:
            // Without a code the status goes out with an empty body.
            res.status = fault.status;
            if (!fault.code.empty())
                res.set_content(peers::WireEncode(Write(Answer(fault.code.c_str()))), "application/json");
            return true;
        case FaultKind::Code:
            res.set_content(peers::WireEncode(Write(Answer(fault.code.c_str()))), "application/json");
            return true;
        case FaultKind::Body: res.set_content(peers::WireEncode(fault.body), "application/json"); return true;
        case FaultKind::Slow: {
            std::unique_lock<std::mutex> guard(lock);
            // Waiting releases the lock, so other requests go on. After the delay the request is
            // handled as usual; when the server stops, it ends here unhandled.
            stopped.wait_for(guard, fault.delay, [this] { return stopping; });
            return stopping;
        }
        case FaultKind::Reset:
            // When the connection cannot be found or reset, the client gets a 500 instead.
            if (!ResetConnection(req)) res.status = 500;
            return true;
        // These do not stop the request: Serve applies Unpadded when it encodes the answer, and
        // the other two act after handling.
        case FaultKind::Unpadded:
        case FaultKind::Hold:
        case FaultKind::ResetAfter: return false;
        }
        return false;
    }

    // Applies a fault once the request was handled and its answer made, before it goes out.
    void ApplyAfterHandling(const Fault& fault, const httplib::Request& req, httplib::Response& res) {
        // By now the request has taken effect, so a client that gives up waiting has, for
        // instance, a save that is already booked. The lock can be taken here because Handle has
        // released it.
        if (fault.kind == FaultKind::Hold) {
            std::unique_lock<std::mutex> guard(lock);
            stopped.wait_for(guard, fault.delay, [this] { return stopping; });
        } else if (fault.kind == FaultKind::ResetAfter && !ResetConnection(req)) {
            res.status = 500;
        }
    }

    // The path of every API call. The request is logged before any fault applies, so Requests also
    // shows calls that were cut off or refused.
    void Serve(const httplib::Request& req, httplib::Response& res, bool login,
               const std::function<Json::Value(const Store*, const Json::Value&)>& handle) {
        Received record{req.method, req.path, req.get_header_value("token"), req.get_header_value("User-Agent"),
                        req.body};
        std::optional<std::string> decoded;
        if (req.method == "POST") {
            decoded = peers::WireDecode(req.body);
            // The log holds the decoded text where decoding works and the raw body otherwise.
            if (decoded) record.body = *decoded;
        }
        std::optional<Fault> fault;
        {
            std::lock_guard<std::mutex> guard(lock);
            received.push_back(record);
            fault = TakeFault(req.path);
        }
        // Runs without the lock, because a Slow fault takes it itself.
        if (fault && ApplyFault(*fault, req, res)) return;
        const peers::Padding padding =
            fault && fault->kind == FaultKind::Unpadded ? peers::Padding::Off : peers::Padding::On;
        res.set_content(peers::WireEncode(Write(Handle(req, decoded, login, handle)), peers::Percent::On, padding),
                        "application/json");
        if (fault) ApplyAfterHandling(*fault, req, res);
    }

    // The answer to a request that came through: its body read, its token checked, then handled.
    Json::Value Handle(const httplib::Request& req, const std::optional<std::string>& decoded, bool login,
                       const std::function<Json::Value(const Store*, const Json::Value&)>& handle) {
        // Held through the whole endpoint, so requests change the state one at a time.
        std::lock_guard<std::mutex> guard(lock);
        Json::Value body;
        if (req.method == "POST") {
            bool ok = decoded.has_value();
            if (ok) body = Parse(*decoded, &ok);
            // One code covers a body that does not decode, is not JSON or is not an object.
            if (!ok || !body.isObject()) return Answer("E9999");
        }
        const Store* store = nullptr;
        if (!login) {
            const std::string token = req.get_header_value("token");
            for (const Store& s : stores) {
                // An empty token never matches, which matters because a store that nobody has
                // logged in to has an empty token itself.
                if (!token.empty() && s.token == token)
                    store = &s;
                else if (!token.empty() &&
                         std::find(s.oldTokens.begin(), s.oldTokens.end(), token) != s.oldTokens.end())
                    return Answer("E8002");
            }
            if (store == nullptr) return Answer("E8001");
        }
        // Login reads its fields from the top of the body, the other calls from its "data" member.
        // Without one, the endpoint gets null and reads each field as missing.
        return handle(store, login ? body : Member(body, "data"));
    }

    // The phone number at the end of a path, in the wire form.
    static std::string PathPhone(const httplib::Request& req) {
        // A path that does not decode becomes an empty text, which the endpoints refuse with
        // E1001.
        return MemberPhone(peers::WireDecode(req.matches[1].str()).value_or(std::string()));
    }

    // Ties each path to its endpoint. The handlers keep this object's address, so it must outlive
    // the HTTP server's work.
    void Route() {
        http.Post("/api/pos/login", [this](const httplib::Request& req, httplib::Response& res) {
            // The flag true skips the token check, and the store pointer is null here.
            Serve(req, res, true, [this](const Store*, const Json::Value& body) { return Login(body); });
        });
        http.Get("/api/json/point/info", [this](const httplib::Request& req, httplib::Response& res) {
            // The pointer can be followed because Handle answers by itself when no store matches
            // the token.
            Serve(req, res, false, [this](const Store* s, const Json::Value&) { return PointInfo(*s); });
        });
        http.Get("/api/json/member/pos/before", [this](const httplib::Request& req, httplib::Response& res) {
            Serve(req, res, false, [this](const Store* s, const Json::Value&) { return Before(*s); });
        });
        http.Post(R"(/api/json/member/pos/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            // Read before Serve and captured by reference, which works because Serve calls the
            // handler before it returns.
            const std::string phone = PathPhone(req);
            Serve(req, res, false,
                  [this, &phone](const Store* s, const Json::Value& data) { return MemberInfo(*s, phone, data); });
        });
        http.Post("/api/json/member/pos", [this](const httplib::Request& req, httplib::Response& res) {
            Serve(req, res, false, [this](const Store* s, const Json::Value& data) { return History(*s, data); });
        });
        http.Post("/api/json/memo/pos/add", [this](const httplib::Request& req, httplib::Response& res) {
            Serve(req, res, false, [this](const Store*, const Json::Value& data) { return Memo(data); });
        });
        http.Post("/api/json/point/cancel", [this](const httplib::Request& req, httplib::Response& res) {
            Serve(req, res, false, [this](const Store* s, const Json::Value& data) { return Cancel(*s, data); });
        });
        http.Get(R"(/api/json/point/otp/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string phone = PathPhone(req);
            Serve(req, res, false, [this, &phone](const Store*, const Json::Value&) { return GenerateOtp(phone); });
        });
        http.Post("/api/json/point/otp", [this](const httplib::Request& req, httplib::Response& res) {
            Serve(req, res, false, [this](const Store*, const Json::Value& data) { return CheckOtp(data); });
        });
        http.Post("/api/json/payment/save", [this](const httplib::Request& req, httplib::Response& res) {
            Serve(req, res, false, [this](const Store*, const Json::Value& data) { return Payment(data); });
        });
        http.Post("/api/json/point/save", [this](const httplib::Request& req, httplib::Response& res) {
            Serve(req, res, false, [this](const Store* s, const Json::Value& data) { return Save(*s, data); });
        });
        http.Get(R"(/files/([A-Za-z0-9_.-]+))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string name = req.matches[1].str();
            std::optional<Fault> fault;
            {
                // Downloads are logged and can be given faults like API calls, but they need no
                // token and are sent as raw bytes.
                std::lock_guard<std::mutex> guard(lock);
                received.push_back({req.method, req.path, {}, req.get_header_value("User-Agent"), {}});
                fault = TakeFault(req.path);
            }
            // Faults that act on or after the encoded answer change nothing for a download, yet
            // still use up one of their count.
            if (fault && ApplyFault(*fault, req, res)) return;
            std::ifstream in(filesFolder + "/" + name, std::ios::binary);
            // The route's pattern admits no slash, and names with a leading dot are refused, so
            // ".." is never served. No folder set means 404 for every name.
            if (filesFolder.empty() || name.front() == '.' || !in) {
                res.status = 404;
                return;
            }
            std::ostringstream data;
            data << in.rdbuf();
            res.set_content(data.str(), "application/octet-stream");
        });
        // Lets another process add a fault as InjectFault does. The body is plain JSON and not in
        // the wire form, and the call is not logged.
        http.Post("/control/fault", [this](const httplib::Request& req, httplib::Response& res) {
            bool ok = false;
            const Json::Value spec = Parse(req.body, &ok);
            static const std::map<std::string, FaultKind> kinds = {
                {"drop", FaultKind::Drop},   {"garbage", FaultKind::Garbage}, {"notjson", FaultKind::NotJson},
                {"empty", FaultKind::Empty}, {"status", FaultKind::Status},   {"code", FaultKind::Code},
                {"slow", FaultKind::Slow},   {"body", FaultKind::Body},       {"unpadded", FaultKind::Unpadded},
                {"hold", FaultKind::Hold},   {"reset", FaultKind::Reset},     {"reset_after", FaultKind::ResetAfter}};
            auto kind = kinds.find(Text(spec, "kind"));
            if (!ok || kind == kinds.end() || Text(spec, "path").empty()) {
                res.status = 400;
                return;
            }
            Fault fault;
            fault.kind = kind->second;
            // With only a kind and a path given, {"kind":"status","path":"/api/json/point/save"}
            // makes the next save answer 500 once.
            fault.status = Int(spec, "status", 500);
            fault.code = Text(spec, "code");
            fault.body = Text(spec, "body");
            fault.delay = std::chrono::milliseconds(Int(spec, "delay_ms", 0));
            fault.count = Int(spec, "count", 1);
            std::lock_guard<std::mutex> guard(lock);
            faults.push_back({Text(spec, "path"), fault});
        });
        http.Post("/control/clear", [this](const httplib::Request&, httplib::Response&) {
            std::lock_guard<std::mutex> guard(lock);
            faults.clear();
        });
    }
};

namespace {

// Throws out of the constructor, so a bad seed never yields a server.
void Require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("seed: " + what);
}

Coupon ReadCoupon(const Json::Value& fields) {
    Require(fields.isObject(), "a coupon is not an object");
    Coupon coupon;
    coupon.fields = fields;
    coupon.customerCouponKey = Int(fields, "customer_coupon_key");
    coupon.couponKey = Int(fields, "coupon_key");
    // A coupon seeded as used is kept but left out of the member's card, and no save can use it.
    coupon.used = Text(fields, "use_yn") == "Y";
    return coupon;
}

}  // namespace

// Reads the whole seed before it registers the routes, and throws std::runtime_error with a reason
// when a required part is missing. Nothing is bound yet; that is left to Start.
Server::Server(const Json::Value& seed, std::string filesFolder) : m(std::make_unique<Impl>()) {
    m->filesFolder = std::move(filesFolder);
    Require(seed.isObject(), "not a JSON object");
    Require(Member(seed, "stores").isArray() && seed["stores"].size() > 0, "no stores");
    for (const Json::Value& s : seed["stores"]) {
        Require(s.isObject() && !Text(s, "pos_id").empty(), "a store without pos_id");
        Store store;
        store.seed = s;
        store.posId = Text(s, "pos_id");
        store.passwd = Text(s, "passwd");
        const Json::Value& info = Member(s, "point_info");
        // Required because the programme's key decides which balance and which history the store
        // works with.
        Require(info.isObject(), "store " + store.posId + " has no point_info");
        store.pointKey = Int(info, "point_key");
        store.storeKey = Int(info, "store_key");
        store.earnSystem = Text(info, "earn_system");
        m->stores.push_back(store);
    }
    if (seed.isMember("memo_tags")) m->memoTags = seed["memo_tags"];
    // At least 1, as pages of size 0 would stay empty and still name a next page.
    m->pageSize = std::max(1, Int(seed, "history_page_size", 10));
    for (const Json::Value& s : Member(seed, "members")) {
        // Seeded phones may carry dashes; they go through the same conversion as those in
        // requests, so both end up under the same digits.
        Require(s.isObject() && IsPhone(MemberPhone(Text(s, "phone"))), "a member without a valid phone");
        MemberState member;
        member.phone = MemberPhone(Text(s, "phone"));
        member.userName = Text(s, "user_name");
        member.passwd = Text(s, "passwd");
        member.sex = Text(s, "sex");
        member.age = Text(s, "age");
        member.lastVisit = Text(s, "last_visit");
        // The fallback is worked out even when the seed gives a key, so the counter moves on
        // either way.
        member.customerKey = Int(s, "customer_key", m->nextCustomerKey++);
        member.customerType = Int(s, "customer_type", 2);
        member.monthCount = Int(s, "month_count");
        // Balance keys are point keys written as text; std::stoi throws for one that does not
        // start with a number.
        for (const std::string& key : Member(s, "balances").getMemberNames())
            member.balance[std::stoi(key)] = Int(s["balances"], key.c_str());
        for (const Json::Value& c : Member(s, "coupons")) member.coupons.push_back(ReadCoupon(c));
        if (s.isMember("store_user_memo")) member.storeUserMemo = s["store_user_memo"];
        if (s.isMember("rating")) member.rating = s["rating"];
        m->members.push_back(member);
    }
    m->Route();
}

// The thread must be joined first: destroying a std::thread that is still joinable ends the
// program.
Server::~Server() { Stop(); }

// Checks only that the file can be read and is JSON, and throws otherwise; the constructor checks
// what is in it.
Json::Value Server::LoadSeed(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the seed file " + path);
    std::ostringstream text;
    text << in.rdbuf();
    bool ok = false;
    Json::Value seed = Parse(text.str(), &ok);
    if (!ok) throw std::runtime_error("the seed file " + path + " is not JSON");
    return seed;
}

// Gives the port in use, or -1 when binding fails. Calling it while the server runs changes
// nothing and gives the present port.
int Server::Start(const std::string& host, int port) {
    if (m->thread.joinable()) return m->port;
    if (port == 0) {
        // For port 0 the system picks a free one, so several servers can run side by side.
        m->port = m->http.bind_to_any_port(host);
    } else {
        m->port = m->http.bind_to_port(host, port) ? port : -1;
    }
    if (m->port <= 0) return m->port = -1;
    // Set before the thread starts, so the first login already finds it.
    m->base = "http://" + host + ":" + std::to_string(m->port);
    // Binding was done above on the caller's thread, so a port that is taken is reported by the
    // return value.
    m->thread = std::thread([this] { m->http.listen_after_bind(); });
    return m->port;
}

// Wakes the waiting requests, stops the HTTP server and joins its thread. It does nothing when the
// server was never started or has already been stopped.
void Server::Stop() {
    if (!m->thread.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(m->lock);
        // Changed under the lock, so a request about to wait either sees the flag or gets the
        // wake-up call.
        m->stopping = true;
        m->stopped.notify_all();
    }
    // stop() is lost when it comes before the accept loop has begun.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m->http.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    m->http.stop();
    m->thread.join();
}

int Server::Port() const { return m->port; }

// Applies to later saves only. Saves booked under BookEvery leave no key behind, so a resend of
// one is booked anew even after a switch to SameSave.
void Server::SetResendRule(ResendRule rule) {
    std::lock_guard<std::mutex> guard(m->lock);
    m->resendRule = rule;
}

// Goes behind the faults already waiting, which are tried first when their prefixes fit as well.
void Server::InjectFault(const std::string& pathPrefix, const Fault& fault) {
    std::lock_guard<std::mutex> guard(m->lock);
    m->faults.push_back({pathPrefix, fault});
}

void Server::ClearFaults() {
    std::lock_guard<std::mutex> guard(m->lock);
    m->faults.clear();
}

// Returns a copy, so the caller can go through it while requests keep coming in.
std::vector<Received> Server::Requests() const {
    std::lock_guard<std::mutex> guard(m->lock);
    return m->received;
}

// Tells an unknown member (-1) from one without points in that programme (0). The phone must be
// digits only, as it is compared as given.
int Server::Balance(const std::string& phone, int pointKey) const {
    std::lock_guard<std::mutex> guard(m->lock);
    const MemberState* member = m->FindMember(phone);
    if (member == nullptr) return -1;
    auto it = member->balance.find(pointKey);
    return it == member->balance.end() ? 0 : it->second;
}

// Empty when no code was made for the phone or when the code has been used up by a successful
// check.
std::string Server::LastOtp(const std::string& phone) const {
    std::lock_guard<std::mutex> guard(m->lock);
    auto it = m->otps.find(phone);
    return it == m->otps.end() ? std::string() : it->second;
}

void Server::SetNextOtp(const std::string& code) {
    std::lock_guard<std::mutex> guard(m->lock);
    m->nextOtp = code;
}

// An empty password removes it: the card then shows "N" and password checks fail. False when the
// phone belongs to no member.
bool Server::SetUsePassword(const std::string& phone, const std::string& password) {
    std::lock_guard<std::mutex> guard(m->lock);
    MemberState* member = m->FindMember(phone);
    if (member == nullptr) return false;
    member->passwd = password;
    return true;
}

// Counts cancelled saves too, but not resends that were given their earlier answer.
int Server::HistorySize() const {
    std::lock_guard<std::mutex> guard(m->lock);
    return static_cast<int>(m->history.size());
}

int Server::HistoryOf(const std::string& phone) const {
    // Accepts the phone with or without dashes, since entries are kept under the digits.
    const std::string member = MemberPhone(phone);
    std::lock_guard<std::mutex> guard(m->lock);
    return static_cast<int>(
        std::count_if(m->history.begin(), m->history.end(), [&](const auto& e) { return e.phone == member; }));
}

}  // namespace membership
