// The answer line written from the text in place against the line written from jsoncpp's tree
// (the tree of ReadAnswer, its secrets masked by WriteMasked, its member data by MaskMemberData)
// and against the line as it was built before (MaskedAnswerReference.h): byte for byte the same
// for every plain JSON answer, and left to the tree for any other text.

#include "agent/api/MaskedAnswer.h"

#include "agent/api/AnswerReader.h"
#include "agent/api/tests/ApiTestFixture.h"
#include "agent/api/tests/MaskedAnswerReference.h"
#include "platform/inet/Http.h"
#include "platform/text/Text.h"
#include "shared/codec/UriCodec.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace apitest {
namespace {

// The mask sets of the commands, and some that reach deeper or overlap.
const std::vector<std::vector<api::KeyPath>> kMaskSets = {
    {{"data", "passwd"}},
    {{"token"}, {"data_key"}},
    {{"data", "otp"}},
    {{"data"}, {"data", "otp"}},
    {{"data", "store_user_memo", "age"}, {"code"}, {}},
};

// The line as the tree gives it; false when the text is not JSON at all.
bool TreeLine(const std::string& text, const std::vector<api::KeyPath>& masks, std::string& line) {
    Json::Value root;
    if (!api::ReadAnswer(text, root)) return false;
    line = MaskMemberData(api::WriteMasked(root, masks));
    return true;
}

// Holds the writer to the tree line and to the line of before for text under every mask set:
// the same bytes for plain JSON, and a refusal (the tree writes the line) for any other text.
// True when all agreed.
bool ExpectTreeLine(const std::string& text, const std::string& what) {
    Json::Value plain;
    const bool isPlain = api::ReadPlainJson(text, plain);
    bool same = true;
    for (const auto& masks : kMaskSets) {
        std::string expected;
        const bool isJson = TreeLine(text, masks, expected);
        std::string before = "left over";
        const bool beforeWritten = apitest::WriteMaskedAnswerReference(text, masks, before);
        std::string line = "left over";
        const bool written = api::WriteMaskedAnswer(text, masks, line);
        EXPECT_EQ(written, isPlain) << what;
        EXPECT_EQ(written, beforeWritten) << what;
        same = same && written == isPlain && written == beforeWritten;
        if (!written || !beforeWritten) continue;
        EXPECT_TRUE(isJson) << what;
        EXPECT_EQ(line, before) << what << " with " << masks.size() << " masks, against the line of before";
        EXPECT_EQ(line, expected) << what << " with " << masks.size() << " masks";
        same = same && isJson && line == before && line == expected;
    }
    return same;
}

// A tree written back as compact JSON with the members of each object in another order
// (reversed, or turned round by one), the strings escaped as the writer escapes them: the same
// answer whose keys do not stand in the written order.
void WriteReordered(const Json::Value& value, bool reversed, std::string& out) {
    switch (value.type()) {
    case Json::objectValue: {
        std::vector<std::string> names = value.getMemberNames();
        if (reversed)
            std::reverse(names.begin(), names.end());
        else if (!names.empty())
            std::rotate(names.begin(), names.begin() + 1, names.end());
        out += '{';
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i != 0) out += ',';
            json::AppendQuoted(out, names[i]);
            out += ':';
            WriteReordered(value[names[i]], reversed, out);
        }
        out += '}';
        break;
    }
    case Json::arrayValue:
        out += '[';
        for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
            if (i != 0) out += ',';
            WriteReordered(value[i], reversed, out);
        }
        out += ']';
        break;
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        value.getString(&begin, &end);
        json::AppendQuoted(out, std::string_view(begin, static_cast<std::size_t>(end - begin)));
        break;
    }
    case Json::nullValue: out += "null"; break;
    case Json::booleanValue: out += value.asBool() ? "true" : "false"; break;
    case Json::intValue: out += std::to_string(value.asLargestInt()); break;
    case Json::uintValue: out += std::to_string(value.asLargestUInt()); break;
    case Json::realValue: out += "1.5"; break;  // any fraction: such a text goes to the tree
    }
}

// A random JSON text of the kinds a server may send and some it should not: keys of the member
// data and of the masks, keys that are prefixes of one another, empty, escaped, in code page
// 949 and named twice; texts of every length around eight bytes, with escapes, control bytes,
// Korean and phone numbers; integers of every form; arrays of scalars about as wide as the
// one-line form allows, and nesting. Blanks between the tokens now and then.
class RandomAnswer {
public:
    explicit RandomAnswer(unsigned seed) : m_random(seed) {}

    std::string Next() {
        m_text.clear();
        Blank();
        if (Chance(8))
            Value(0);
        else
            Object(0);
        Blank();
        return m_text;
    }

private:
    bool Chance(unsigned in) { return m_random() % in == 0; }
    std::size_t Below(std::size_t bound) { return m_random() % bound; }

    void Blank() {
        static const char* const kBlanks[] = {" ", "\n", "\r\n\t", "  "};
        if (Chance(6)) m_text += kBlanks[Below(4)];
    }

    // A key as it stands in the text, quotes included.
    std::string Key() {
        static const char* const kKeys[] = {"data",
                                            "passwd",
                                            "otp",
                                            "token",
                                            "data_key",
                                            "code",
                                            "phone",
                                            "user_name",
                                            "age",
                                            "sex",
                                            "store_user_memo",
                                            "coupon_list",
                                            "coupon_key",
                                            "coupon_name",
                                            "a",
                                            "ab",
                                            "abc",
                                            "b",
                                            "",
                                            "_",
                                            "ph\\\\one",
                                            "pass\\/wd",
                                            "\\\"q\\\"",
                                            "\n",
                                            "\x01",
                                            "A",
                                            "Z",
                                            "\xb0\xa1",
                                            "\xb0\xa1\xb0\xa2",
                                            "\x7f",
                                            "\xff"};
        return '"' + std::string(kKeys[Below(std::size(kKeys))]) + '"';
    }

    void String() {
        static const char* const kPieces[] = {"0",
                                              "1",
                                              "-",
                                              "010",
                                              "5678",
                                              "abc",
                                              "  ",
                                              "\\\"",
                                              "\\\\",
                                              "\\/",
                                              "\\n",
                                              "\\t",
                                              "\\b\\f\\r",
                                              "\x01",
                                              "\x1f",
                                              "\t",
                                              "\x7f",
                                              "\xb8\xde\xb8\xa3",
                                              "\xc4\xab\xc6\xe4",
                                              "\xff",
                                              "cd_point",
                                              "2016-08-24 10:00:00"};
        m_text += '"';
        for (std::size_t pieces = Below(7); pieces > 0; --pieces) m_text += kPieces[Below(std::size(kPieces))];
        m_text += '"';
    }

    void Integer() {
        static const char* const kIntegers[] = {
            "0",    "-0",   "7", "-7", "1001", "1012345678", "-12000", "123456789012345678", "-123456789012345678",
            "5678", "99999"};
        m_text += kIntegers[Below(std::size(kIntegers))];
    }

    void Scalar() {
        switch (Below(6)) {
        case 0: m_text += Chance(2) ? "true" : "false"; break;
        case 1: m_text += "null"; break;
        case 2:
        case 3: String(); break;
        default: Integer(); break;
        }
    }

    void Object(int depth) {
        m_text += '{';
        Blank();
        std::vector<std::string> keys(Below(depth == 0 ? 12 : 8));
        for (std::string& key : keys) key = Key();
        // Half the objects as a server writes them, in key order (as they stand in the text: an
        // escape may still put a key out of its order); some name a key twice.
        if (Chance(2)) std::sort(keys.begin(), keys.end());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i != 0) m_text += ',';
            Blank();
            m_text += keys[i];
            Blank();
            m_text += ':';
            Blank();
            Value(depth + 1);
            Blank();
        }
        m_text += '}';
    }

    void Array(int depth) {
        m_text += '[';
        // Often scalars only, so that the one-line form and its margin are tried.
        const bool scalars = Chance(2);
        const std::size_t count = Chance(8) ? 23 + Below(4) : Below(7);
        for (std::size_t i = 0; i < count; ++i) {
            if (i != 0) m_text += ',';
            Blank();
            if (scalars && Chance(6))
                m_text += Chance(2) ? "{}" : "[]";
            else if (scalars)
                Scalar();
            else
                Value(depth + 1);
        }
        m_text += ']';
    }

    void Value(int depth) {
        const std::size_t kind = depth >= 5 ? 9 : Below(12);
        if (kind < 3)
            Object(depth);
        else if (kind < 5)
            Array(depth);
        else
            Scalar();
    }

    std::mt19937 m_random;
    std::string m_text;
};

std::vector<std::pair<std::string, std::string>> CorpusAnswers() {
    std::vector<std::pair<std::string, std::string>> answers;
    for (const auto& entry : std::filesystem::directory_iterator(MERVANE_ANSWER_CORPUS)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        answers.emplace_back(entry.path().filename().string(), text.str());
    }
    std::sort(answers.begin(), answers.end());
    return answers;
}

TEST(MaskedAnswer, WritesTheTreeLineForEveryShapeOfAnswer) {
    const std::string korean = text::Utf8ToCp949("메르베인 카페 \"본점\"");
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"member look-up with its data",
         R"({"code":"G0000","data":{"phone":"010-1234-5678","user_name":")" + korean +
             R"(","passwd":"1234","age":"30대","sex":"남","customer_key":1001,"point":12000,
             "coupon_list":[{"coupon_key":77,"coupon_name":"라떼","validity":20161231}],
             "memo_list":[],"rating":{"key":2,"rate":2},"store_user_memo":{"age":"20","sex":"여","tag_1":""}}})"},
        {"member look-up without data", R"({"code":"E8004"})"},
        {"member data as numbers and other kinds",
         R"({"data":{"phone":1012345678,"age":-30,"sex":true,"user_name":null,"passwd":{"a":[1,2]}}})"},
        {"member data too short to mask and empty", R"({"data":{"phone":"5678","user_name":"","age":""}})"},
        {"login with secrets at the top",
         R"({"code":"G0000","token":"T-abc","data_key":"DK-1","earn_system":"cd_point",
             "store_tabletimage_rolling":[{"images_file":"a.png"},{"images_file":"b.png"}],
             "store_tabletinfo":{"view_string":")" +
             korean + R"("}})"},
        {"one-time code", R"({"code":"G0000","data":{"otp":"918273","phone":"01012345678"}})"},
        {"history page in nested arrays",
         R"({"code":"G0000","data":{"page":1,"next":"","customer_list":[{"phone":"01012345678","coupon_list":
             [{"coupon_key":1},{"coupon_key":2}],"detail":"latte:1#"},{"phone":"0109","coupon_list":[]}]}})"},
        {"escapes in keys and values",
         "{\"da\\\"ta\":\"a\\\\b\\/c\\n\\t\\r\\b\\f\",\"phone\":\"010\\\"12\\\\345678\",\"\\u0070hone\":1}"},
        {"short escapes only", "{\"data\":{\"passwd\":\"p\\\"w\",\"ph\\/one\":\"x\",\"note\":\"\\\\\"}}"},
        {"control and high bytes copied or escaped", std::string("{\"t\":\"a\x01\x1f\x7f\xff b\",\"sex\":\"\x80\"}")},
        {"integers of each form",
         R"({"z":0,"n":-0,"m":-7,"big":123456789012345678,"neg":-123456789012345678,"phone":-0})"},
        {"a fraction goes to the tree", R"({"rate":1.5,"phone":"01012345678"})"},
        {"an exponent goes to the tree", R"({"n":1e3})"},
        {"a number too long goes to the tree", R"({"n":1234567890123456789})"},
        {"keys named twice keep the later value",
         R"({"data":{"passwd":"1"},"b":1,"a":2,"b":{"x":[3]},"data":{"otp":"2","passwd":"3"},"phone":"1","phone":"01012345678"})"},
        {"keys in byte order", "{\"b\":1,\"a\":2,\"B\":3,\"\xb0\xa1\":4,\"ab\":5,\"\":6,\"a\\u0000\":7}"},
        {"keys in byte order, plain", "{\"b\":1,\"a\":2,\"B\":3,\"\xb0\xa1\":4,\"ab\":5,\"\":6,\"_\":7}"},
        {"arrays on one line and on several",
         R"({"short":[1,"two",true,null,{},[]],"wide":["aaaaaaaaaaaaaaaa","bbbbbbbbbbbbbbbb","cccccccccccccccc","12345678"],
             "edge":["aaaaaaaaaaaaaaaa","bbbbbbbbbbbbbbbb","cccccccccccccccc","1234567"],
             "many":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25],
             "fewer":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24],
             "nested":[[1,2],[[]],[{"phone":"01012345678"}]],"inner":[[],{}]})"},
        {"a root array", R"([{"data":{"passwd":"x"}},1,[2]])"},
        {"a root array on one line", "[ 1, \"a\" ]"},
        {"a root text", R"("phone")"},
        {"a root integer", "  42 \r\n"},
        {"empty root object", "{}"},
        {"blanks everywhere", " {\n\t\"data\" :\r {  \"passwd\" : \"1\" , \"list\" : [ ] } } \n"},
        {"a value that looks like a key", R"({"memo":"\"phone\": \"01012345678\"","x":"sex"})"},
        {"not JSON", "01012345678 not json"},
        {"cut off", R"({"code":"G0000","data":{"passwd":"1)"},
        {"a comment goes to the tree", "{\"data\":{\"passwd\":\"1\"}} // note"},
        {"trailing text", R"({"a":1}x)"},
        {"trailing comma", R"({"a":1,})"},
        {"a word cut short", R"({"a":tru})"},
        {"empty", ""},
        {"a bare minus", R"({"a":-})"},
        {"leading zeros", R"({"a":01})"},
    };
    for (const Case& c : cases) ExpectTreeLine(c.text, c.what);

    // Nesting: as deep as the reader's direct path goes is written here, deeper goes to the tree.
    for (const int depth : {63, 64, 65}) {
        std::string deep;
        for (int i = 0; i < depth; ++i) deep += "{\"phone\":\"01012345678\",\"d\":";
        deep += "1";
        for (int i = 0; i < depth; ++i) deep += "}";
        ExpectTreeLine(deep, "nested " + std::to_string(depth) + " deep");
    }
}

// The answers of the fuzz corpus (the membership server's look-up answer among them), each also
// with the members of its objects in two other orders.
TEST(MaskedAnswer, WritesTheLineOfBeforeForTheCorpusInAnyOrderOfKeys) {
    const auto answers = CorpusAnswers();
    ASSERT_GE(answers.size(), 4u);
    for (const auto& [name, text] : answers) {
        ExpectTreeLine(text, name);
        Json::Value tree;
        if (!api::ReadAnswer(text, tree)) continue;
        for (const bool reversed : {true, false}) {
            std::string reordered;
            WriteReordered(tree, reversed, reordered);
            ExpectTreeLine(reordered, name + (reversed ? " reversed" : " turned round"));
        }
    }
}

TEST(MaskedAnswer, WritesTheLineOfBeforeForRandomAnswers) {
    RandomAnswer random(20261219);
    int plain = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string text = random.Next();
        Json::Value tree;
        plain += api::ReadPlainJson(text, tree) ? 1 : 0;
        if (!ExpectTreeLine(text, "random answer " + std::to_string(i) + ":\n" + text)) break;
    }
    // Nearly every text is plain JSON: the lines were compared, not only the refusals.
    EXPECT_GT(plain, 2500);
}

TEST(MaskedAnswer, ShowsNoSecretAndNoMemberData) {
    const std::string text =
        R"({"code":"G0000","token":"T-secret","data":{"passwd":"9911","phone":"01012345678","user_name":"Kim",
            "age":"41","sex":"M","list":[{"phone":"01099998888","age":52}]}})";
    std::string line;
    ASSERT_TRUE(api::WriteMaskedAnswer(text, {{"token"}, {"data", "passwd"}}, line));
    for (const char* hidden : {"T-secret", "9911", "0101234", "Kim", "41", "\"M\"", "0109999", "52"})
        EXPECT_EQ(line.find(hidden), std::string::npos) << hidden << " shows in\n" << line;
    for (const char* shown : {"\"token\" : \"********\"", "\"passwd\" : \"********\"", "\"phone\" : \"*******5678\"",
                              "\"phone\" : \"*******8888\"", "\"age\" : ********"})
        EXPECT_NE(line.find(shown), std::string::npos) << shown << " is missing in\n" << line;
}

// Every answer of the membership server as it reaches the client: each request of a session
// sent again and its answer decoded as the client decodes it.
TEST_F(ApiTest, EveryAnswerOfTheServerWritesTheTreeLine) {
    Login();
    ASSERT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), 1);
    ASSERT_EQ(m_client->CmdMemberInfoLight(kPlainPhone.c_str()), 1);
    ASSERT_EQ(m_client->CmdMemberInfo("12"), HTTP_ERROR_RETURNCODE);
    ASSERT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), 1);
    m_member.visit_key = "V1";
    VCOUPONLIST coupons = m_member.coupon_list;
    ASSERT_EQ(m_client->CmdPointUseSave(10000, &coupons, 0, 10000, 0, 0, "latte:1#"), 1);
    ASSERT_EQ(m_client->CmdMemo(L"20대", L"남", L"직장인", L"2명", L"포장", L"단골", L"t2", L"t3", L"t4"), 1);
    ASSERT_EQ(m_client->CmdGenerateOTP(kPhone.c_str()), 1);
    ASSERT_EQ(m_client->CmdHistory(1, "", "", "", ""), 1);
    ASSERT_EQ(m_client->CmdEveHistory(), 1);
    ASSERT_EQ(m_client->CmdCancel(0, L"손님 변심"), 1);

    ASSERT_FALSE(m_server->Requests().empty());
    // The login last: a second login ends the session of the token the others carry.
    std::vector<membership::Received> requests = m_server->Requests();
    std::stable_partition(requests.begin(), requests.end(),
                          [](const membership::Received& r) { return r.path != "/api/pos/login"; });
    std::vector<std::string> paths;
    for (const membership::Received& received : requests) {
        inet::Request request;
        request.method = received.method == "GET" ? inet::Method::Get : inet::Method::Post;
        request.host = "127.0.0.1";
        request.port = static_cast<std::uint16_t>(m_server->Port());
        request.path = received.path;
        request.headers = {"Content-Type: application/json"};
        if (!received.token.empty()) request.headers.push_back("token:" + received.token);
        if (request.method == inet::Method::Post) {
            ASSERT_EQ(UriEncode(text::Utf8ToCp949(received.body).c_str(), request.body, UriPercent::On, UriLog::Off),
                      1);
        }
        const inet::Response response = inet::Send(request, inet::Context{});
        ASSERT_EQ(response.status, 200) << received.path;
        std::string decoded;
        ASSERT_EQ(UriDecode(response.body.c_str(), decoded, UriPercent::On, UriLog::Off), 1) << received.path;
        Json::Value plain;
        ASSERT_TRUE(api::ReadPlainJson(decoded, plain)) << received.path << " answers more than plain JSON:\n"
                                                        << decoded;
        ExpectTreeLine(decoded, received.path);
        paths.push_back(received.path);
    }
    for (const char* path : {"/api/pos/login", "/api/json/point/info", "/api/json/point/save", "/api/json/memo/pos/add",
                             "/api/json/member/pos", "/api/json/member/pos/before", "/api/json/point/cancel"})
        EXPECT_NE(std::find(paths.begin(), paths.end(), path), paths.end()) << path << " was not answered";
}

// The client's own line, from the text in place, from the tree a command reads anyway, and from
// the tree of a text that is not plain JSON.
TEST_F(ApiTest, TheAnswerLineIsTheTreeLineOnEveryPath) {
    struct Case {
        const char* what;
        const char* path;
        std::string answer;  // UTF-8
        std::vector<api::KeyPath> masks;
    } cases[] = {
        {"look-up read in place",
         "/api/json/member/pos/",
         R"({"code":"G0000","data":{"passwd":"4321","phone":"010-1234-5678","user_name":"김민수","age":"30대",
             "point":12000,"coupon_list":[{"coupon_key":77,"coupon_name":"라떼"}],"b":1,"a":2}})",
         {{"data", "passwd"}}},
        {"look-up with a fraction",
         "/api/json/member/pos/",
         R"({"code":"G0000","data":{"passwd":"4321","phone":"01012345678","rate":2.5}})",
         {{"data", "passwd"}}},
        {"login read from the tree",
         "/api/pos/login",
         R"({"code":"G0000","token":"T-1","data_key":"DK-1","earn_system":"cd_point","store_tabletinfo":{}})",
         {{"token"}, {"data_key"}}},
        {"code read from the tree",
         "/api/json/point/otp/",
         R"({"code":"G0000","data":{"otp":"918273","z":[1]}})",
         {{"data", "otp"}}},
    };
    for (const Case& c : cases) {
        const std::string_view which = c.path;
        if (which != "/api/pos/login") Login();
        AnswerNext(c.path, c.answer);
        const std::string before = LogText();
        if (which == "/api/pos/login") {
            ASSERT_EQ(m_client->CmdLogin("store01", "pass01"), 1) << c.what;
        } else if (which == "/api/json/point/otp/") {
            ASSERT_EQ(m_client->CmdGenerateOTP(kPhone.c_str()), 1) << c.what;
        } else {
            ASSERT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), 1) << c.what;
        }
        std::string expected;
        ASSERT_TRUE(TreeLine(text::Utf8ToCp949(c.answer), c.masks, expected)) << c.what;
        const std::string line = text::Ansi("Json 응답: ") + expected + "\r\n";
        EXPECT_NE(LogText().find(line, before.size()), std::string::npos) << c.what << ": no line\n"
                                                                          << line << "in\n"
                                                                          << LogText().substr(before.size());
    }
}

}  // namespace
}  // namespace apitest
