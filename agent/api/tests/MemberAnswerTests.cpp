// A look-up answer read in place fills the member as the reading of jsoncpp's tree of the same
// text does; a text that is not plain JSON is left to the tree.

#include "agent/api/MemberAnswer.h"

#include "agent/api/tests/JsoncppReference.h"
#include "agent/api/tests/MemberAnswerReference.h"

#include "platform/text/Text.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using apitest::ReadWithJsoncpp;
using namespace std::string_literals;

// The result of one walk. The tests look at ok before they compare code and member, since a text
// that was not taken has nothing to compare.
struct Read {
    bool ok = false;  // the walk took the text
    std::string code;
    CMemberParam member;
};

// The lambda is generic because ReadTopText picks the source and value types. This is the walk
// under test; ReadTree makes the same call over jsoncpp's tree, so the two differ only in where
// the values come from.
Read ReadInPlace(const std::string& text, bool light) {
    Read read;
    // A value no answer carries, so a walk that resets the record, or leaves it alone, where the
    // other does not shows up as a difference. Texts such as {} or 7, which have no data, depend
    // on it.
    read.member.phone = "left from before";
    read.ok = api::ReadTopText(text, read.code,
                               [&](auto& source, auto data) { api::ReadMemberData(source, data, light, read.member); });
    return read;
}

// The reference: jsoncpp's own reader, as the client read every answer before.
Read ReadTree(const std::string& text, bool light) {
    // The tree lives only inside this call, so the records are compared after it is gone.
    Json::Value root;
    Read read;
    read.ok = ReadWithJsoncpp(text, root);
    // Must be the same text as in ReadInPlace, or the two records would differ wherever data is
    // not read.
    read.member.phone = "left from before";
    // A text jsoncpp refuses is not walked; code stays empty and only ok is of use to the caller.
    if (read.ok) {
        api::ReadTopTree(root, read.code,
                         [&](auto& source, auto data) { api::ReadMemberData(source, data, light, read.member); });
    }
    return read;
}

// Holds both walks to the same code and member, with and without light. It also demands that the
// text is taken in place, so a text that belongs to the tree alone cannot be used here. An ASSERT
// leaves this function only, and the caller's loop goes on with its next text.
void ExpectAlike(const std::string& text) {
    for (const bool light : {false, true}) {
        // Read from the tree first: if jsoncpp does not take the text there is nothing to compare
        // with, and the message says so.
        const Read tree = ReadTree(text, light);
        ASSERT_TRUE(tree.ok) << "not JSON to jsoncpp: " << text;
        const Read direct = ReadInPlace(text, light);
        ASSERT_TRUE(direct.ok) << "left to the tree: " << text;
        EXPECT_EQ(direct.code, tree.code) << text;
        EXPECT_TRUE(direct.member == tree.member) << (light ? "light: " : "") << text;
    }
}

// Every member the look-up reads, each with a value of its own.
std::string FullAnswer() {
    // The raw string is broken off around user_name so that the name goes in as text::Ansi gives
    // it. Some values are there to be passed over: point_key 99 outside the rating, rate_base 7
    // and coupon_image. The orderby numbers run from 1 to 7 over the memo lists, so two lists
    // filled the wrong way round would show.
    return R"({"code":"G0000","data":{"visit_key":"vk","phone":"01012345678","user_name":")" + text::Ansi("김민지") +
           R"(","passwd":"pw","customer_key":1001,"customer_type":2,"month_count":3,"last_visit":"20160801",
  "sex":"F","age":"30","point_key":99,
  "remain_point_list":[{"point_key":11,"customer_key":1001,"earn_system":"cd_point","remain_point":-12000,
    "insert_id":"ii","insert_datetime":"idt","update_id":"ui","update_datetime":"udt"}],
  "point_list":[{"point_key":11,"store_key":7,"point_name":"pn","share_yn":"Y","normal_payment_max_amount":100000,
    "normal_payment_min_amount":1000,"min_use_point":500,"point_use_unit":100,"sms_certification_min_point":5000,
    "min_use_stamp":10,"stamp_use_unit":1,"rate_base":7,"base_earn_rate":5,"validity_yy":1,"validity_mm":6,
    "include_words":"iw","except_words":"ew","min_earn_include_words":"mw","earn_system":"cd_stamp","earn_method":"em"}],
  "coupon_list":[{"coupon_name":"cn","coupon_division":"cd","discount_amount":1000,"discount_rate":10,
    "menu_amount":4500,"validity":30,"min_order_amount":10000,"customer_coupon_key":501,
    "publication_datetime":"pd","start_date":"sd","end_date":"ed","use_yn":"Y","expirae_yn":"N","coupon_key":77,
    "point_key":11,"menu_name":"mn","everyday_use_disabled":"ev","weekend_use_disabled":"we",
    "duplicate_use_yn":"du","point_name":"cpn","franchise_name":"fn","use_condition_1":"u1","use_condition_2":"u2",
    "coupon_image":"aW1hZ2U="}],
  "store_user_memo":{"store_key":7,"customer_key":1001,"sex":"M","age":"20","tag_1":"t1","tag_2":"t2",
    "tag_3":"t3","tag_4":"t4"},
  "memo_age":[{"tag":"a1","tag_division":"age","orderby":1},{"tag":"a2","tag_division":"age","orderby":2}],
  "meme_gender":[{"tag":"g","tag_division":"sex","orderby":3}],
  "memo_store":[{"tag":"s","tag_division":"store","orderby":4}],
  "memo_customer_type":[{"tag":"c","tag_division":"type","orderby":5}],
  "memo_visit_count":[{"tag":"v","tag_division":"visit","orderby":6}],
  "memo_order_type":[{"tag":"o","tag_division":"order","orderby":7}],
  "rating":{"benefits_rating_key":3,"benefits_promotion_key":4,"benefits_rating_name":"gold",
    "rating_arrival_value":50000,"rating_arrival_condition":"rc","add_earn_rate":2,"point_key":12}}})";
}

// Written out by hand and not read from the answer, so a fault shared by both walks still shows. A
// member added to the look-up needs a value in FullAnswer and the same value here.
CMemberParam FullMember() {
    CMemberParam m;
    m.visit_key = "vk";
    m.phone = "01012345678";
    m.user_name = text::Ansi("김민지");
    m.passwd = "pw";
    m.customer_key = 1001;
    m.customer_type = 2;
    m.month_count = 3;
    m.last_visit = "20160801";
    m.sex = "F";
    m.age = "30";
    // Designated initializers must follow the order in which the struct declares its fields, which
    // need not be the order in the answer. The negative remain_point covers the minus sign.
    m.remain_point_list = {{.point_key = 11,
                            .customer_key = 1001,
                            .earn_system = "cd_point",
                            .remain_point = -12000,
                            .insert_id = "ii",
                            .insert_datetime = "idt",
                            .update_id = "ui",
                            .update_datetime = "udt"}};
    // rate_base is 100 although the answer says 7: the fill sets it and does not read it.
    m.point_list = {{.point_key = 11,
                     .store_key = 7,
                     .point_name = "pn",
                     .share_yn = "Y",
                     .normal_payment_max_amount = 100000,
                     .normal_payment_min_amount = 1000,
                     .min_use_point = 500,
                     .point_use_unit = 100,
                     .sms_certification_min_point = 5000,
                     .min_use_stamp = 10,
                     .stamp_use_unit = 1,
                     .rate_base = 100,
                     .base_earn_rate = 5,
                     .validity_yy = 1,
                     .validity_mm = 6,
                     .earn_system = "cd_stamp",
                     .earn_method = "em",
                     .include_words = "iw",
                     .except_words = "ew",
                     .min_earn_include_words = "mw"}};
    // coupon_image has no field here, as the fill does not keep it. menu_name comes before
    // menu_amount because of the declaration order, while the answer sends them the other way
    // round.
    m.coupon_list = {{.coupon_name = "cn",
                      .coupon_division = "cd",
                      .discount_amount = 1000,
                      .discount_rate = 10,
                      .menu_name = "mn",
                      .menu_amount = 4500,
                      .validity = 30,
                      .min_order_amount = 10000,
                      .everyday_use_disabled = "ev",
                      .weekend_use_disabled = "we",
                      .customer_coupon_key = 501,
                      .publication_datetime = "pd",
                      .start_date = "sd",
                      .end_date = "ed",
                      .use_yn = "Y",
                      .duplicate_use_yn = "du",
                      .expirae_yn = "N",
                      .coupon_key = 77,
                      .point_key = 11,
                      .point_name = "cpn",
                      .franchise_name = "fn",
                      .use_condition_1 = "u1",
                      .use_condition_2 = "u2"}};
    // sex and age differ from the member's own "F" and "30", so a value put into the wrong one of
    // the two records would be seen.
    m.store_user_memo = {.store_key = 7,
                         .customer_key = 1001,
                         .sex = "M",
                         .age = "20",
                         .tag_1 = "t1",
                         .tag_2 = "t2",
                         .tag_3 = "t3",
                         .tag_4 = "t4"};
    // Given by position: tag, tag_division, orderby. The two records also check that the array's
    // order is kept.
    m.memo_age = {{"a1", "age", 1}, {"a2", "age", 2}};
    m.meme_gender = {{"g", "sex", 3}};
    m.memo_store = {{"s", "store", 4}};
    m.memo_customer_type = {{"c", "type", 5}};
    m.memo_visit_count = {{"v", "visit", 6}};
    m.memo_order_type = {{"o", "order", 7}};
    m.benefits_rating_key = 3;
    m.benefits_promotion_key = 4;
    m.benefits_rating_name = "gold";
    m.rating_arrival_value = 50000;
    m.rating_arrival_condition = "rc";
    m.add_earn_rate = 2;
    // From the rating object; the 99 that stands directly in data must not get here, even though
    // it comes earlier in the text.
    m.point_key = 12;
    return m;
}

// Checks both walks against fixed values, where the tests that follow compare one reading with
// another and would miss a field that both leave out.
TEST(MemberAnswer, BothWalksFillEveryFieldOfTheAnswer) {
    CMemberParam light = FullMember();
    // Only the member's own sex and age are empty in a light read; those inside store_user_memo
    // stay as FullMember has them.
    light.sex.clear();
    light.age.clear();
    // Each pair holds the light flag and the member expected for it, so the four readings share
    // one body.
    for (const auto& [isLight, expected] : {std::pair{false, FullMember()}, std::pair{true, light}}) {
        const Read direct = ReadInPlace(FullAnswer(), isLight);
        const Read tree = ReadTree(FullAnswer(), isLight);
        ASSERT_TRUE(direct.ok);
        ASSERT_TRUE(tree.ok);
        // The code stands outside data, so the light flag must not change it.
        EXPECT_EQ(direct.code, "G0000");
        EXPECT_EQ(tree.code, "G0000");
        EXPECT_TRUE(direct.member == expected) << (isLight ? "light, " : "") << "read in place";
        EXPECT_TRUE(tree.member == expected) << (isLight ? "light, " : "") << "read from the tree";
    }
}

// Plain JSON that a server might send, well formed or not in the ways the readers allow.
TEST(MemberAnswer, PlainAnswersReadInPlaceAsTheTreeReadsThem) {
    // The answer's object and data are two levels and the 62 arrays make 64. The later test puts
    // 64 arrays in the same place, 66 levels, and expects the text to be refused in place.
    const std::string deep = std::string(62, '[') + "1" + std::string(62, ']');  // 64 levels with data's
    // One text uses the s suffix because it holds NUL bytes: made from a plain literal, the string
    // would end at the first of them. The 18 digits of 123456789012345678 still read in place,
    // although they do not fit an int, while a number of 19 digits is left to the tree in the
    // later test.
    const std::vector<std::string> texts = {
        FullAnswer(),
        "{}",
        "[]",
        "[1,2,3]",
        "\"G0000\"",
        "7",
        "null",
        R"({"code":"G0000"})",
        R"({"code":"G0000","data":null})",
        R"({"code":"G0000","data":[{"phone":"x"}]})",
        R"({"code":"G0000","data":"member"})",
        R"({"data":{"phone":"before the code"},"code":"E1001"})",
        // A key named twice: the later value counts, whatever its kind.
        R"({"code":"G0000","code":1,"data":{"phone":"a","phone":5,"customer_key":1,"customer_key":"2"}})",
        R"({"code":"E1","code":"G0000","data":{"user_name":"first","coupon_list":[{}]},"data":{"user_name":"second"}})",
        R"({"data":{"remain_point_list":[{"point_key":1},{"point_key":2}],"remain_point_list":[{"remain_point":3}],
            "point_list":[{}],"point_list":7,"memo_age":[{"tag":"x"}],"memo_age":[]}})",
        R"({"data":{"rating":{"add_earn_rate":2,"point_key":9,"benefits_promotion_key":5},"rating":{"point_key":4},
            "store_user_memo":{"tag_2":"x","age":"y"},"store_user_memo":{"sex":"z"}}})",
        R"({"data":{"rating":{"add_earn_rate":2},"rating":"gold","store_user_memo":{"tag_1":"x"},"store_user_memo":[]}})",
        R"({"data":{"point_key":5,"rating":{"point_key":6}}})",
        // Members of the wrong kind read as missing; elements that are no objects give defaults.
        R"({"code":"G0000","data":{"phone":1234,"user_name":["a"],"customer_key":"1001","month_count":true,
            "customer_type":null,"last_visit":{},"remain_point_list":{"x":1},"coupon_list":"none",
            "point_list":[7,"x",null,[],{"point_key":true,"earn_system":"cd_point","validity_mm":"6"}],
            "store_user_memo":[],"memo_age":[{"tag":["x"],"orderby":"1"}],"rating":"gold"}})",
        // Numbers at the edges of 32 bits, and of the plain integers.
        R"({"data":{"customer_key":2147483647,"customer_type":-2147483648,"month_count":2147483648,
            "rating":{"add_earn_rate":-2147483649,"point_key":123456789012345678,"benefits_rating_key":-0}}})",
        // Escapes, blanks, bytes of every kind, an empty key, a NUL inside a text and a key.
        "\r\n\t {\t\"data\" \r\n:\n{ \"phone\" : \"a\\\"b\\\\c\\/d\\n\" , \"user_name\":\"\\b\\f\\r\\t\" } }  \n",
        R"({"data":{"ph\/one":"x","":"empty key","phone\n":"y"}})",
        "{\"data\":{\"phone\":\"a\0b\",\"user\0name\":\"c\",\"sex\":\"\x01\x7f\x80\xff\"}}"s,
        "{\"data\":{\"user_name\":\"" + text::Ansi("이준호") + "\",\"sex\":\"" + text::Ansi("여") + "\"}}",
        // Members the look-up does not read, nested as deep as the reader goes, of every kind.
        R"({"data":{"extra":)" + deep + R"(,"more":{"x":[true,false,null,"s",-1,{"y":{}}]},"phone":"after"}})",
    };
    // Each text is read four times, by both walks with and without light. A text that the walk in
    // place refuses fails here even if the tree reads it, and belongs to the list of the test that
    // expects refusal.
    for (const std::string& text : texts) ExpectAlike(text);
}

// The scan for a text's end, eight bytes a step, at every place: keys and texts of each length
// up to three steps, an escape at each place in them, and texts cut off before their quote.
TEST(MemberAnswer, TextsOfEveryLengthReadAsTheTreeReadsThem) {
    // Three steps of eight are 24 bytes; 25 goes one past them. Length 0 covers the empty text,
    // whose closing quote comes at once.
    for (std::size_t length = 0; length <= 25; ++length) {
        const std::string plain(length, 'x');
        // phone follows the text under test, so a walk that stops at the wrong byte loses or
        // spoils the next member too.
        ExpectAlike(R"({"data":{"user_name":")" + plain + R"(","phone":"p"}})");
        // The same run stands as a key and as a value. None of these keys is one the look-up
        // reads, so the walk must find the key's end, pass over "k" and still fill phone.
        ExpectAlike(R"({"data":{")" + plain + R"(":"k","phone":")" + plain + R"("}})");
        for (std::size_t at = 0; at < length; ++at) {
            // Each is two characters in the JSON. The escaped quote must not end the text, and the
            // escaped backslash, when it comes last, must not hide the real closing quote behind
            // it.
            for (const char* escape : {"\\\"", "\\\\", "\\n"}) {
                std::string text = plain;
                // One character gives way to two, so the text grows by one and the escape can lie
                // across a multiple of eight: with at 7 the backslash is the eighth character and
                // its partner the ninth.
                text.replace(at, 1, escape);
                ExpectAlike(R"({"data":{"user_name":")" + text + R"(","phone":")" + text + R"("}})");
            }
        }
        // The text ends inside the string, so the scan must stop at the end of the input and
        // report failure.
        EXPECT_FALSE(ReadInPlace(R"({"data":{"user_name":")" + plain, false).ok) << length;
        // Ends on a lone backslash: the character it would escape lies beyond the input and must
        // not be looked for.
        EXPECT_FALSE(ReadInPlace(R"({"data":{"user_name":")" + plain + "\\", false).ok) << length;
    }
}

// Anything else goes to jsoncpp's tree, which decides what is JSON and what its numbers are.
TEST(MemberAnswer, AnythingButPlainJsonIsLeftToTheTree) {
    const std::vector<std::string> texts = {
        "",
        "  ",
        R"({"code":"G0000","data":{"customer_key":1001.0}})",
        R"({"code":"G0000","data":{"month_count":1e1}})",
        R"({"code":"G0000","data":{"user_name":"\uAE40"}})",
        R"({"code":"G0000","data":{"user_name":"\x"}})",
        R"({"code":"G0000","data":{"customer_key":1234567890123456789}})",
        R"({"code":"G0000","data":{"customer_key":007}})",
        R"({"code":"G0000","data":{"phone":"a",}})",
        R"({"code":"G0000",/* note */"data":{}})",
        R"({"code":"G0000","data":{}} trailing)",
        R"({"code":"G0000","data":{"phone":"open)",
        R"({"code":"G0000","data":{"phone" "x"}})",
        R"({"code":"G0000","data":{"phone":tru}})",
        R"({"code":"G0000","data":{"phone":nulls}})",
        R"({"code":"G0000","data":{"extra":)" + std::string(64, '[') + std::string(64, ']') + "}}",
        "<html>Bad gateway</html>",
    };
    for (const std::string& text : texts) {
        // Only the refusal is checked for every text. The tree is not asked here, since it has no
        // member to give for those that are not JSON.
        EXPECT_FALSE(ReadInPlace(text, false).ok) << text;
    }
    // What the tree makes of the first ones: 1001.0 is the integer 1001, 1e1 is 10.
    EXPECT_EQ(ReadTree(texts[2], false).member.customer_key, 1001);
    EXPECT_EQ(ReadTree(texts[3], false).member.month_count, 10);
}

// Keys the look-up reads at each level, near misses of them and keys it does not read, each
// with a value of a random kind; members come in a random order, some twice.
class RandomAnswer {
public:
    // The same seed gives the same text again with the same compiler and standard library. With
    // others it may not: the distribution's method and the order in which the operands of + are
    // evaluated are left to them.
    explicit RandomAnswer(unsigned seed) : m_random(seed) {}

    // The code is fixed and only data varies. The blanks at the end check that nothing but blanks
    // may follow the answer.
    std::string Make() { return R"({"code":"G0000","data":)" + Object(kDataKeys, 0) + "}" + Blank(); }

private:
    // The near misses differ from a real key in one way each: phonE in its last byte, Phone in its
    // first, memo_ag by a byte too few and rating_ by one too many. A search by length and bytes
    // has to refuse them all. point_key is read only inside rating, so at this level it must
    // change nothing.
    static constexpr std::string_view kDataKeys[] = {"visit_key",
                                                     "phone",
                                                     "user_name",
                                                     "passwd",
                                                     "customer_key",
                                                     "customer_type",
                                                     "month_count",
                                                     "last_visit",
                                                     "sex",
                                                     "age",
                                                     "point_key",
                                                     "remain_point_list",
                                                     "point_list",
                                                     "coupon_list",
                                                     "store_user_memo",
                                                     "rating",
                                                     "memo_age",
                                                     "meme_gender",
                                                     "memo_store",
                                                     "memo_customer_type",
                                                     "memo_visit_count",
                                                     "memo_order_type",
                                                     "phonE",
                                                     "Phone",
                                                     "user_namE",
                                                     "memo_ag",
                                                     "rating_",
                                                     "",
                                                     "x"};
    // The members of the lists' elements and of the two objects, all in one pool: each level
    // also meets the keys of the others.
    static constexpr std::string_view kItemKeys[] = {"point_key",
                                                     "customer_key",
                                                     "earn_system",
                                                     "remain_point",
                                                     "insert_id",
                                                     "insert_datetime",
                                                     "update_id",
                                                     "update_datetime",
                                                     "store_key",
                                                     "point_name",
                                                     "share_yn",
                                                     "normal_payment_max_amount",
                                                     "normal_payment_min_amount",
                                                     "min_use_point",
                                                     "point_use_unit",
                                                     "sms_certification_min_point",
                                                     "min_use_stamp",
                                                     "stamp_use_unit",
                                                     "rate_base",
                                                     "base_earn_rate",
                                                     "validity_yy",
                                                     "validity_mm",
                                                     "include_words",
                                                     "except_words",
                                                     "min_earn_include_words",
                                                     "earn_method",
                                                     "coupon_name",
                                                     "coupon_division",
                                                     "discount_amount",
                                                     "discount_rate",
                                                     "menu_amount",
                                                     "validity",
                                                     "min_order_amount",
                                                     "customer_coupon_key",
                                                     "publication_datetime",
                                                     "start_date",
                                                     "end_date",
                                                     "use_yn",
                                                     "expirae_yn",
                                                     "coupon_key",
                                                     "menu_name",
                                                     "everyday_use_disabled",
                                                     "weekend_use_disabled",
                                                     "duplicate_use_yn",
                                                     "franchise_name",
                                                     "use_condition_1",
                                                     "use_condition_2",
                                                     "coupon_image",
                                                     "tag",
                                                     "tag_division",
                                                     "orderby",
                                                     "sex",
                                                     "age",
                                                     "tag_1",
                                                     "tag_2",
                                                     "tag_3",
                                                     "tag_4",
                                                     "benefits_rating_key",
                                                     "benefits_promotion_key",
                                                     "benefits_rating_name",
                                                     "rating_arrival_value",
                                                     "rating_arrival_condition",
                                                     "add_earn_rate",
                                                     "end_datE",
                                                     "Tag",
                                                     "tag_5",
                                                     "use_y",
                                                     "point_keys",
                                                     "",
                                                     "\\u0000"};

    // Gives 0 to n - 1. n must be at least 1, since 0 - 1 wraps round to the largest size_t; the
    // one caller whose n could be zero checks for an empty text first.
    std::size_t Below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random); }

    // Mostly none, else a run as the styled layout writes or any other mix of the blanks.
    std::string Blank() {
        // Each outcome has one chance in four and two of them reach default, so half the calls
        // give nothing. Cases 0 and 1 can come out short as well: no spaces after the line break,
        // or no blanks at all.
        switch (Below(4)) {
        case 0: return "\n" + std::string(Below(20), ' ');
        case 1: {
            std::string blanks(Below(12), ' ');
            // The index runs from 0 to 3 over the four blanks, so the literal's closing NUL is not
            // picked.
            for (char& c : blanks) c = " \t\n\r"[Below(4)];
            return blanks;
        }
        default: return {};
        }
    }

    // N is deduced from the array passed in, so a key added to a pool is drawn without any other
    // change.
    template <std::size_t N>
    std::string Object(const std::string_view (&keys)[N], int depth) {
        std::string text = "{";
        // Up to 39 members in data and up to 29 in an inner object. Keys are drawn with repeats
        // allowed: data's pool has 29 keys, so an object of 30 or more members must name one
        // twice, which checks that the later value counts. Zero members give an empty object.
        const std::size_t count = Below(depth == 0 ? 40 : 30);
        for (std::size_t k = 0; k < count; ++k) {
            // Set before each member but the first, as the walk in place does not take a comma
            // before the closing brace.
            if (k != 0) text += ",";
            std::string key(keys[Below(N)]);
            if (key == "\\u0000") key = "ph\\/one";  // an escaped key
            text += Blank() + "\"" + key + "\"" + Blank() + ":" + Blank() + Value(depth) + Blank();
        }
        return text + Blank() + "}";
    }

    // From depth 2 on only cases 0 to 6 can come up, all without nesting, so the recursion ends.
    // The deepest answer is six levels, counting the outer object, data, and an array and an
    // object twice over, far below the 64 the reader goes to. The kind is drawn without regard to
    // the key, so numbers meet text fields and texts meet lists.
    std::string Value(int depth) {
        switch (Below(depth < 2 ? 10 : 7)) {
        // The cast makes about half of these negative and covers the whole range of int.
        case 0: return std::to_string(static_cast<int>(m_random()));
        case 1: return std::to_string(Below(100));
        // One past either end of a 32-bit int: 2147483647 and -2147483648 are the last that fit.
        case 2: return Below(2) != 0 ? "2147483648" : "-2147483649";
        case 3: return Below(2) != 0 ? "null" : "true";
        case 4: {
            std::string text(Below(40), 'a');
            for (char& c : text) c = static_cast<char>('a' + Below(26));
            // One character becomes the two of an escape, so the text in the JSON is longer than
            // the one it stands for. The check for empty keeps Below from being called with 0.
            if (!text.empty() && Below(3) == 0) text.replace(Below(text.size()), 1, "\\n");
            return "\"" + text + "\"";
        }
        case 5: return "\"" + text::Ansi("골드 회원") + "\"";
        case 6: return "\"\"";
        case 7:
        // Two of the ten outcomes give an array and one an object, so lists come up twice as
        // often.
        case 8: {
            std::string text = "[";
            const std::size_t count = Below(5);
            for (std::size_t k = 0; k < count; ++k) {
                if (k != 0) text += ",";
                // One element in six is of a random kind, and most of those are no objects, which
                // must leave records of defaults in a list. Arrays have at most four elements, and
                // zero is among the counts.
                text += Blank() + (Below(6) == 0 ? Value(depth + 1) : Object(kItemKeys, depth + 1)) + Blank();
            }
            return text + "]";
        }
        // Outcome 9, which only depths 0 and 1 can draw.
        default: return Object(kItemKeys, depth + 1);
        }
    }

    // Every draw moves this one state on, so an added or removed draw changes all that follows it
    // in the text and in effect gives each seed a new answer.
    std::mt19937 m_random;
};

// The fill by the tables, by both walks, against the fill as the client made it before.
TEST(MemberAnswer, RandomAnswersFillTheMemberAsTheEarlierFillDid) {
    // Each seed makes one answer, read with and without light. The messages print the whole text,
    // so a failing case can be copied into the list of fixed texts without its seed.
    for (unsigned seed = 1; seed <= 1500; ++seed) {
        const std::string text = RandomAnswer(seed).Make();
        for (const bool light : {false, true}) {
            const Read direct = ReadInPlace(text, light);
            const Read tree = ReadTree(text, light);
            // RandomAnswer must make only texts the walk in place takes; a refusal here may mean
            // that its pools or values have gone beyond plain JSON.
            ASSERT_TRUE(direct.ok) << text;
            ASSERT_TRUE(tree.ok) << text;
            // Parsed once more because ReadTree does not hand out its tree.
            Json::Value root;
            ASSERT_TRUE(ReadWithJsoncpp(text, root));
            CMemberParam before;
            before.phone = "left from before";
            std::string code;
            // The reference fill runs under the same ReadTopTree as the fill under test, so a
            // difference can come only from how the member is filled.
            api::ReadTopTree(root, code, [&](auto& source, auto data) {
                apitest::memberreference::ReadMemberData(source, data, light, before);
            });
            // This one starts without the mark in phone, so its equality with before also shows
            // that the reference resets the record.
            CMemberParam beforeInPlace;
            ASSERT_TRUE(api::ReadTopText(text, code, [&](auto& source, auto data) {
                apitest::memberreference::ReadMemberData(source, data, light, beforeInPlace);
            }));
            // The reference must first agree with itself over the text and the tree. If it did
            // not, the two comparisons below would not tell whether the fill or the source was at
            // fault.
            ASSERT_TRUE(before == beforeInPlace) << text;
            EXPECT_TRUE(direct.member == before) << (light ? "light, " : "") << "read in place: " << text;
            EXPECT_TRUE(tree.member == before) << (light ? "light, " : "") << "read from the tree: " << text;
        }
    }
}

// A fill has to read each value once. ReadField in the reference keeps to this by returning true
// after its one read, upon which ReadMemberData does not go on to try the key as a list or an
// object.
TEST(MemberAnswer, AValueReadTwiceFailsTheWalk) {
    api::TextSource source(R"({"a":1,"b":2})");
    source.Members(source.Root(), [&](std::string_view, api::TextSource::Value value) {
        // The first read is allowed; the second, of the same value, is the one that must fail the
        // walk.
        source.Int(value);
        source.Int(value);
    });
    // The failure has to last after Members has returned, as the callback has no way to report it,
    // and Done must not count the walk as complete.
    EXPECT_TRUE(source.Failed());
    EXPECT_FALSE(source.Done());
}

}  // namespace
