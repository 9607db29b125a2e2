// Member look-ups and point saves through CHTTPClient against the local membership server on
// loopback, beside the same requests sent by a bare libcurl loop. Reports commands per second
// (items_per_second) and the median round trip of each; BM_LookUpLoggedBesideBareCurl runs the
// logged look-up and the bare request in turn within one loop and reports the ratio of their
// medians.
//
//   bench_api [--benchmark_min_time=2]

#include "agent/api/AnswerReader.h"
#include "agent/api/HTTPClient.h"
#include "agent/api/JsonRead.h"
#include "agent/api/MaskedAnswer.h"
#include "agent/api/MemberAnswer.h"
#include "agent/api/tests/MaskedAnswerReference.h"
#include "agent/core/records/HistoryParam.h"
#include "agent/core/records/MemberParam.h"
#include "agent/core/records/ReceiptList.h"
#include "agent/core/records/StoreParam.h"
#include "peers/membership/MembershipServer.h"
#include "shared/codec/UriCodec.h"
#include "shared/json/JsonWriter.h"
#include "shared/log/Log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <json/reader.h>
#include <unistd.h>

namespace {

const char* kPhone = "01012345678";

// One server and one logged-in client for the whole run.
struct World {
    World() : server(membership::Server::LoadSeed(MERVANE_MEMBERSHIP_SEED)) {
        port = server.Start();
        if (port <= 0) throw std::runtime_error("cannot start the membership server");
        g_pReceiptList = &receipts;
        client.SetServerName(L"127.0.0.1");
        client.m_nServerPort = port;
        client.SetData(&store, &member, &history);
        client.SetIdleHook([] {});  // no windows here
        if (client.CmdLogin("store01", "pass01") != 1 || client.CmdPointInfo() != 1)
            throw std::runtime_error("cannot log in");
        token = server.Requests().back().token;
    }
    membership::Server server;
    int port = 0;
    CStoreParam store;
    CMemberParam member;
    CHistoryParam history;
    CReceiptList receipts;
    CHTTPClient client;
    std::string token;
};

World& TheWorld() {
    static World world;
    return world;
}

// Runs one command per iteration and reports its median round trip.
template <class Command>
void Measure(benchmark::State& state, Command command) {
    std::vector<double> micros;
    micros.reserve(1 << 16);
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        if (!command()) {
            state.SkipWithError("command failed");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    state.SetItemsProcessed(state.iterations());
    if (!micros.empty()) {
        std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
        state.counters["median_us"] = micros[micros.size() / 2];
    }
}

void BM_ClientMemberInfo(benchmark::State& state) {
    World& world = TheWorld();
    Measure(state, [&] {
        world.member.visit_key = "V1";
        return world.client.CmdMemberInfo(kPhone) == 1;
    });
}

// The agent always runs with its main log open: the same look-up with every line it writes.
// The log lives in a fresh temporary folder for the length of the benchmark.
class OpenLog {
public:
    OpenLog() {
        char pattern[] = "/tmp/bench_api.XXXXXX";
        if (mkdtemp(pattern) == nullptr || getcwd(m_previous, sizeof m_previous) == nullptr || chdir(pattern) != 0)
            throw std::runtime_error("cannot make a folder for the log");
        m_folder = pattern;
        if (!m_log.Open("bench")) throw std::runtime_error("cannot open the log");
        g_pLog = &m_log;
    }
    ~OpenLog() {
        g_pLog = nullptr;
        const std::string file = m_folder + "/" + m_log.FileName();
        m_log.Close();
        std::remove(file.c_str());
        if (chdir(m_previous) != 0) std::perror("chdir");
        rmdir(m_folder.c_str());
    }
    OpenLog(const OpenLog&) = delete;
    OpenLog& operator=(const OpenLog&) = delete;

private:
    CLog m_log;
    std::string m_folder;
    char m_previous[4096] = {};
};

void BM_ClientMemberInfoLogged(benchmark::State& state) {
    World& world = TheWorld();
    const OpenLog log;
    Measure(state, [&] {
        world.member.visit_key = "V1";
        return world.client.CmdMemberInfo(kPhone) == 1;
    });
}

void BM_ClientPointSave(benchmark::State& state) {
    World& world = TheWorld();
    world.member.visit_key = "V1";
    if (world.client.CmdMemberInfo(kPhone) != 1) state.SkipWithError("look-up failed");
    const VCOUPONLIST none;
    Measure(state, [&] { return world.client.CmdPointUseSave(10000, &none, 0, 10000, 0, 0, "latte:1#") == 1; });
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The same request as a command sends, on a libcurl handle of its own, with the body encoded
// once up front.
class BareRequest {
public:
    BareRequest(const std::string& path, const std::string& json) {
        World& world = TheWorld();
        UriEncode(json.c_str(), m_wire, UriPercent::On, UriLog::Off);
        m_url = "http://127.0.0.1:" + std::to_string(world.port) + path;
        for (const std::string& line :
             {std::string("Accept: application/json"), std::string("Content-Type: application/json"),
              "token:" + world.token, std::string("Expect:")})
            m_headers = curl_slist_append(m_headers, line.c_str());
        m_easy = curl_easy_init();
        curl_easy_setopt(m_easy, CURLOPT_URL, m_url.c_str());
        curl_easy_setopt(m_easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_easy, CURLOPT_USERAGENT, "JsonPost");
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS, m_wire.c_str());
        curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_easy, CURLOPT_FORBID_REUSE, 1L);  // one connection per request, as the client
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, &m_answer);
    }
    ~BareRequest() {
        curl_easy_cleanup(m_easy);
        curl_slist_free_all(m_headers);
    }
    BareRequest(const BareRequest&) = delete;
    BareRequest& operator=(const BareRequest&) = delete;

    bool Perform() {
        m_answer.clear();
        long status = 0;
        const CURLcode rc = curl_easy_perform(m_easy);
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        if (rc != CURLE_OK || status != 200 || m_answer.empty())
            std::fprintf(stderr, "bare request failed: %s, status %ld\n", curl_easy_strerror(rc), status);
        return rc == CURLE_OK && status == 200 && !m_answer.empty();
    }

private:
    std::string m_wire;
    std::string m_url;
    std::string m_answer;
    curl_slist* m_headers = nullptr;
    CURL* m_easy = nullptr;
};

void BareLoop(benchmark::State& state, const std::string& path, const std::string& json) {
    BareRequest bare(path, json);
    Measure(state, [&] { return bare.Perform(); });
}

// The path and the JSON text of the look-up that the client sends.
std::pair<std::string, std::string> MemberInfoRequest() {
    std::string wirePhone;
    UriEncode(kPhone, wirePhone, UriPercent::On, UriLog::Off);
    Json::Value body;
    body["data"]["point_key"] = 11;
    body["data"]["visit_key"] = "V1";
    body["data"]["pos_payment_datetime"] = "20160824130509";
    return {"/api/json/member/pos/" + wirePhone, json::WriteStyled(body)};
}

// The look-up as a request of the platform layer, body encoded.
inet::Request MemberInfoInetRequest(const World& world) {
    const auto [path, json] = MemberInfoRequest();
    inet::Request request;
    request.method = inet::Method::Post;
    request.host = "127.0.0.1";
    request.port = static_cast<std::uint16_t>(world.port);
    request.path = path;
    request.userAgent = "JsonPost";
    request.headers = {"Accept: application/json", "Content-Type: application/json", "token:" + world.token};
    UriEncode(json.c_str(), request.body, UriPercent::On, UriLog::Off);
    return request;
}

// The platform layer alone: the same request through inet::Send, without the command around it.
void BM_InetSendMemberInfo(benchmark::State& state) {
    const inet::Request request = MemberInfoInetRequest(TheWorld());
    inet::Canceller canceller;
    inet::Context context;
    context.canceller = &canceller;
    Measure(state, [&] { return inet::Send(request, context).status == 200; });
}

std::string LookUpAnswerWire() { return inet::Send(MemberInfoInetRequest(TheWorld()), inet::Context{}).body; }

// An answer as it comes from the wire, decoded and parsed into jsoncpp's tree again and again.
void DecodeAndParse(benchmark::State& state, const std::string& wire) {
    std::string decoded;
    for (auto _ : state) {
        UriDecode(wire.c_str(), decoded, UriPercent::On, UriLog::Off);
        Json::Value root;
        if (!api::ReadAnswer(decoded, root)) {
            state.SkipWithError("answer did not parse");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    state.counters["wire_bytes"] = static_cast<double>(wire.size());
    state.counters["json_bytes"] = static_cast<double>(decoded.size());
}

// What the client did with a look-up answer beyond the transport: decode it and parse it into a
// tree (as it did with the log open, for the masked answer line).
void BM_DecodeAndParseLookUpAnswer(benchmark::State& state) { DecodeAndParse(state, LookUpAnswerWire()); }

// What the client does with it since: decode it and read it in place into a member record.
void BM_DecodeAndReadLookUpAnswerInPlace(benchmark::State& state) {
    const std::string wire = LookUpAnswerWire();
    std::string decoded;
    CMemberParam member;
    for (auto _ : state) {
        UriDecode(wire.c_str(), decoded, UriPercent::On, UriLog::Off);
        std::string code;
        if (!api::ReadTopText(decoded, code,
                              [&](auto& source, auto data) { api::ReadMemberData(source, data, false, member); })) {
            state.SkipWithError("answer was not read in place");
            break;
        }
        benchmark::DoNotOptimize(member);
    }
}

// The same answer through jsoncpp's reader alone, which the client falls back to for any text
// that is not plain JSON.
void BM_JsoncppParseLookUpAnswer(benchmark::State& state) {
    std::string decoded;
    UriDecode(LookUpAnswerWire().c_str(), decoded, UriPercent::On, UriLog::Off);
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (auto _ : state) {
        Json::Value root;
        std::string errors;
        if (!reader->parse(decoded.data(), decoded.data() + decoded.size(), &root, &errors)) {
            state.SkipWithError("answer did not parse");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
}

// The masked answer line "Json 응답" of a look-up as the client wrote it before: the tree of the
// answer, written in the styled layout with its secrets masked, then its member data masked.
void BM_AnswerLineFromTree(benchmark::State& state) {
    std::string decoded;
    UriDecode(LookUpAnswerWire().c_str(), decoded, UriPercent::On, UriLog::Off);
    const std::vector<api::KeyPath> masks = {{"data", "passwd"}};
    for (auto _ : state) {
        Json::Value root;
        if (!api::ReadAnswer(decoded, root)) {
            state.SkipWithError("answer did not parse");
            break;
        }
        std::string line = MaskMemberData(api::WriteMasked(root, masks));
        benchmark::DoNotOptimize(line);
    }
}

// The same line from the text in place as it was built before: the answer read into a list of
// its values, then laid out.
void BM_AnswerLineInPlaceBefore(benchmark::State& state) {
    std::string decoded;
    UriDecode(LookUpAnswerWire().c_str(), decoded, UriPercent::On, UriLog::Off);
    const std::vector<api::KeyPath> masks = {{"data", "passwd"}};
    std::string line;
    for (auto _ : state) {
        if (!apitest::WriteMaskedAnswerReference(decoded, masks, line)) {
            state.SkipWithError("answer was not plain JSON");
            break;
        }
        benchmark::DoNotOptimize(line);
    }
}

// The same line as the client writes it now, from the text in place in one pass.
void BM_AnswerLineInPlace(benchmark::State& state) {
    std::string decoded;
    UriDecode(LookUpAnswerWire().c_str(), decoded, UriPercent::On, UriLog::Off);
    const std::vector<api::KeyPath> masks = {{"data", "passwd"}};
    std::string line;
    for (auto _ : state) {
        if (!api::WriteMaskedAnswer(decoded, masks, line)) {
            state.SkipWithError("answer was not plain JSON");
            break;
        }
        benchmark::DoNotOptimize(line);
    }
    state.counters["line_bytes"] = static_cast<double>(line.size());
}

// A tree written back as compact JSON with the members of every object in reverse key order.
void WriteReversed(const Json::Value& value, std::string& out) {
    if (value.isObject()) {
        std::vector<std::string> names = value.getMemberNames();
        std::reverse(names.begin(), names.end());
        out += '{';
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i != 0) out += ',';
            json::AppendQuoted(out, names[i]);
            out += ':';
            WriteReversed(value[names[i]], out);
        }
        out += '}';
    } else if (value.isArray()) {
        out += '[';
        for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
            if (i != 0) out += ',';
            WriteReversed(value[i], out);
        }
        out += ']';
    } else if (value.isString()) {
        json::AppendQuoted(out, value.asString());
    } else if (value.isBool()) {
        out += value.asBool() ? "true" : "false";
    } else if (value.isNull()) {
        out += "null";
    } else {
        out += std::to_string(value.asLargestInt());  // the answer's numbers are integers
    }
}

// The same line for the same answer from a server that does not write its keys in order: every
// object is read into the list of values and laid out from there, old builder and new.
void AnswerLineOfUnorderedAnswer(benchmark::State& state, bool before) {
    std::string decoded;
    UriDecode(LookUpAnswerWire().c_str(), decoded, UriPercent::On, UriLog::Off);
    Json::Value root;
    if (!api::ReadAnswer(decoded, root)) state.SkipWithError("answer did not parse");
    std::string reversed;
    WriteReversed(root, reversed);
    const std::vector<api::KeyPath> masks = {{"data", "passwd"}};
    std::string line;
    for (auto _ : state) {
        const bool written = before ? apitest::WriteMaskedAnswerReference(reversed, masks, line)
                                    : api::WriteMaskedAnswer(reversed, masks, line);
        if (!written) {
            state.SkipWithError("answer was not plain JSON");
            break;
        }
        benchmark::DoNotOptimize(line);
    }
}
void BM_AnswerLineOfUnorderedAnswerBefore(benchmark::State& state) { AnswerLineOfUnorderedAnswer(state, true); }
void BM_AnswerLineOfUnorderedAnswer(benchmark::State& state) { AnswerLineOfUnorderedAnswer(state, false); }

// The look-up with the main log open beside the bare request, one of each every iteration (which
// goes first alternates), so that a load on the machine weighs on both alike. Counters: the
// median of each (client_median_us, bare_median_us) and their ratio (median_ratio).
void BM_LookUpLoggedBesideBareCurl(benchmark::State& state) {
    World& world = TheWorld();
    const auto [path, json] = MemberInfoRequest();
    BareRequest bare(path, json);
    const OpenLog log;
    std::vector<double> client;
    std::vector<double> plain;
    auto timed = [](std::vector<double>& into, auto&& run) {
        const auto begin = std::chrono::steady_clock::now();
        const bool ok = run();
        into.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
        return ok;
    };
    auto lookUp = [&] {
        world.member.visit_key = "V1";
        return world.client.CmdMemberInfo(kPhone) == 1;
    };
    auto perform = [&] { return bare.Perform(); };
    bool clientFirst = false;
    for (auto _ : state) {
        clientFirst = !clientFirst;
        const bool ok = clientFirst ? timed(client, lookUp) && timed(plain, perform)
                                    : timed(plain, perform) && timed(client, lookUp);
        if (!ok) {
            state.SkipWithError("a request failed");
            return;
        }
    }
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    if (client.empty() || plain.empty()) return;
    const double clientMedian = median(client);
    const double bareMedian = median(plain);
    state.counters["client_median_us"] = clientMedian;
    state.counters["bare_median_us"] = bareMedian;
    state.counters["median_ratio"] = clientMedian / bareMedian;
}

// Where the look-up's time goes beside the bare request: the bare request, the look-up with the
// log closed and the look-up with it open in turn within one loop (which goes first rotates),
// each timed by the wall clock and by the thread's own CPU clock (the wait for the server costs
// none of the latter); the medians of each, and what the log's lines cost the thread (the
// forming, masking and writing of them: logged less closed, by CPU).
void BM_LookUpCostsBesideBareCurl(benchmark::State& state) {
    World& world = TheWorld();
    const auto [path, json] = MemberInfoRequest();
    BareRequest bare(path, json);
    const OpenLog log;
    CLog* const open = g_pLog;
    auto cpuMicros = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
    };
    struct Series {
        std::vector<double> wall;
        std::vector<double> cpu;
    };
    Series series[3];  // bare, closed, logged
    int first = 0;
    for (auto _ : state) {
        first = (first + 1) % 3;
        for (int k = 0; k < 3; ++k) {
            const int which = (first + k) % 3;
            g_pLog = which == 2 ? open : nullptr;
            world.member.visit_key = "V1";
            const auto wallBegin = std::chrono::steady_clock::now();
            const double cpuBegin = cpuMicros();
            const bool ok = which == 0 ? bare.Perform() : world.client.CmdMemberInfo(kPhone) == 1;
            series[which].cpu.push_back(cpuMicros() - cpuBegin);
            series[which].wall.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wallBegin).count());
            if (!ok) {
                g_pLog = open;
                state.SkipWithError("a request failed");
                return;
            }
        }
    }
    g_pLog = open;
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    if (series[0].wall.empty()) return;
    const char* names[] = {"bare", "closed", "logged"};
    for (int i = 0; i < 3; ++i) {
        state.counters[std::string(names[i]) + "_us"] = median(series[i].wall);
        state.counters[std::string(names[i]) + "_cpu_us"] = median(series[i].cpu);
    }
    state.counters["lines_cpu_us"] = state.counters["logged_cpu_us"] - state.counters["closed_cpu_us"];
}

void BM_BareCurlMemberInfo(benchmark::State& state) {
    const auto [path, json] = MemberInfoRequest();
    BareLoop(state, path, json);
}

// A full page of history: ten saves booked once for the run.
void FillHistory(World& world) {
    static const bool filled = [&world] {
        const VCOUPONLIST none;
        for (int i = 0; i < 10; ++i) {
            world.member.visit_key = "V1";
            if (world.client.CmdMemberInfo(kPhone) != 1 ||
                world.client.CmdPointUseSave(10000, &none, 0, 10000, 0, 0, "latte:1#") != 1)
                return false;
        }
        return true;
    }();
    if (!filled) throw std::runtime_error("cannot book the history");
}

// The history page, whose answer the client still reads through jsoncpp's tree.
void BM_ClientHistoryLogged(benchmark::State& state) {
    World& world = TheWorld();
    FillHistory(world);
    const OpenLog log;
    Measure(state, [&] { return world.client.CmdHistory(1, "", "", "", "") == 1; });
}

void BM_BareCurlHistory(benchmark::State& state) {
    FillHistory(TheWorld());
    Json::Value body;
    Json::Value& data = body["data"];
    data["page"] = 1;
    data["phone"] = data["ymd"] = data["start_time"] = data["end_time"] = "";
    BareLoop(state, "/api/json/member/pos", json::WriteStyled(body));
}

// What the tree costs the history page: its answer decoded and read into a tree.
void BM_DecodeAndParseHistoryAnswer(benchmark::State& state) {
    World& world = TheWorld();
    FillHistory(world);
    inet::Request request = MemberInfoInetRequest(world);
    request.path = "/api/json/member/pos";
    std::string body;
    UriEncode(R"({"data":{"page":1,"phone":"","ymd":"","start_time":"","end_time":""}})", body, UriPercent::On,
              UriLog::Off);
    request.body = body;
    DecodeAndParse(state, inet::Send(request, inet::Context{}).body);
}

void BM_BareCurlPointSave(benchmark::State& state) {
    Json::Value body;
    Json::Value& data = body["data"];
    data["point_key"] = 11;
    data["visit_key"] = "V1";
    data["phone"] = kPhone;
    data["payment_amount"] = data["total_amount"] = 10000;
    data["occur_point"] = 700;
    data["use_point"] = 0;
    data["payment_string"] = "latte:1#";
    data["pos_payment_datetime"] = "20160824130509";
    data["offline_mode"] = "N";
    data["manual_earn_yn"] = "cd_n";
    data["tag_1"] = data["tag_2"] = data["tag_3"] = "";
    // No tran_id: every request is a new save, as each of the client's is.
    BareLoop(state, "/api/json/point/save", json::WriteStyled(body));
}

BENCHMARK(BM_ClientMemberInfo)->UseRealTime();
BENCHMARK(BM_ClientMemberInfoLogged)->UseRealTime();
BENCHMARK(BM_InetSendMemberInfo)->UseRealTime();
BENCHMARK(BM_DecodeAndParseLookUpAnswer);
BENCHMARK(BM_DecodeAndReadLookUpAnswerInPlace);
BENCHMARK(BM_JsoncppParseLookUpAnswer);
BENCHMARK(BM_AnswerLineFromTree);
BENCHMARK(BM_AnswerLineInPlaceBefore);
BENCHMARK(BM_AnswerLineInPlace);
BENCHMARK(BM_AnswerLineOfUnorderedAnswerBefore);
BENCHMARK(BM_AnswerLineOfUnorderedAnswer);
BENCHMARK(BM_BareCurlMemberInfo)->UseRealTime();
BENCHMARK(BM_LookUpLoggedBesideBareCurl)->UseRealTime();
BENCHMARK(BM_LookUpCostsBesideBareCurl)->UseRealTime();
BENCHMARK(BM_ClientPointSave)->UseRealTime();
BENCHMARK(BM_BareCurlPointSave)->UseRealTime();
BENCHMARK(BM_ClientHistoryLogged)->UseRealTime();
BENCHMARK(BM_BareCurlHistory)->UseRealTime();
BENCHMARK(BM_DecodeAndParseHistoryAnswer);

}  // namespace

BENCHMARK_MAIN();
