/*
 * Compares the writer's output byte for byte with a reference, which is jsoncpp's StyledWriter
 * wherever the two must agree and literal text or WriteStyled itself elsewhere. Values are either
 * parsed from JSON text or built in memory, then handed to both writers, so number spelling and
 * line breaking are judged on the same input. Bytes of 0x80 and above are kept away from
 * StyledWriter, since the two differ there by design. The quoting functions are checked on their
 * own, and WriteStyledData is checked with repeatable random members.
 */
#include "shared/json/JsonWriter.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

namespace {

// The reference: jsoncpp's own StyledWriter, deprecated but still shipped.
std::string StyledWriterText(const Json::Value& value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
    return writer.write(value);
#pragma GCC diagnostic pop
}

// The false keeps the reader from collecting comments, which StyledWriter would write and
// WriteStyled does not. EXPECT_TRUE does not stop the test, so after a failed parse the caller
// still gets whatever value was left.
Json::Value Parse(const std::string& text) {
    Json::Value value;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(text, value, false)) << text;
    return value;
}

// Amounts and prices are texts, not numbers. Zero items gives an empty array, not null.
Json::Value Menu(int items) {
    Json::Value menu(Json::arrayValue);
    for (int i = 0; i < items; ++i) {
        Json::Value item;
        item["name"] = "Americano " + std::to_string(i);
        item["amount"] = std::to_string(i + 1);
        item["price"] = "4500";
        menu.append(item);
    }
    return menu;
}

TEST(JsonWriter, MatchesStyledWriterOnParsedDocuments) {
    // The 73 characters of the longest one-line array are four texts of 12 bytes with their quotes
    // (48), one of 13, four separators of 2 and 4 for the brackets with their blanks. The count
    // limit is apart from that width: StyledWriter breaks an array once three times its size
    // reaches 74, so 24 gives 72 and stays, 25 gives 75 and breaks.
    const char* const documents[] = {
        "null",
        "true",
        "false",
        "0",
        "-17",
        "4294967295",
        "18446744073709551615",
        "-9223372036854775808",
        "0.5",
        "1e300",
        "-2.5e-7",
        "3.0",
        "0.1",
        "123456789012345678.0",
        R"("")",
        R"("plain text")",
        R"("quote \" backslash \\ slash /")",
        R"("\b\f\n\r\t \u0001\u001f\u007f")",
        "{}",
        "[]",
        "[{}]",
        "[[]]",
        "[[], {}, null]",
        R"({"a" : {}, "b" : []})",
        R"({"result" : "isnotreceipt"})",
        R"({"b" : 1, "a" : 2, "B" : 3, "" : 4, "ab" : 5, "a\u0001" : 6})",
        "[1, 2, 3]",
        R"(["a", "b", null, true, 1.5])",
        // A one-line array of 73 characters, and one of 74 that goes multi-line.
        R"(["0123456789", "0123456789", "0123456789", "0123456789", "01234567890"])",
        R"(["0123456789", "0123456789", "0123456789", "0123456789", "012345678901"])",
        // 24 elements still fit one line, 25 never do.
        "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24]",
        "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25]",
        R"([[1, 2], [3, [4, {"x" : [5]}]], {"k" : [[], {}]}])",
        R"({"outer" : {"inner" : {"deep" : [1, {"a" : null}], "list" : [true, false]}}})",
        R"([{"a" : 1}, 2, "three", [4]])",
        R"({"long" : ["aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"]})",
    };
    for (const char* document : documents) {
        // Both writers get the same parsed value, so the blanks and member order of the source
        // text have no part in the result.
        const Json::Value value = Parse(document);
        EXPECT_EQ(json::WriteStyled(value), StyledWriterText(value)) << document;
    }
}

TEST(JsonWriter, MatchesStyledWriterOnBuiltValues) {
    Json::Value body;
    body["menu"] = Menu(3);
    body["menucount"] = 3u;
    body["result"] = "success";
    body["sumPrice"] = "13500";
    body["int64"] = Json::Int64(std::numeric_limits<int64_t>::min());
    body["uint64"] = Json::UInt64(std::numeric_limits<uint64_t>::max());
    body["real"] = 2.0 / 3.0;
    // JSON has no literal for NaN or the infinities, so these three can only be reached by
    // building the value.
    body["nan"] = std::numeric_limits<double>::quiet_NaN();
    body["inf"] = std::numeric_limits<double>::infinity();
    body["-inf"] = -std::numeric_limits<double>::infinity();
    body["empty"] = Json::Value(Json::objectValue);
    // The explicit length keeps the NUL and the b after it; from a bare literal the text would end
    // at "a".
    body["nul"] = Json::Value(std::string("a\0b", 3));
    body["scalars"].append(1);
    body["scalars"].append("two");
    EXPECT_EQ(json::WriteStyled(body), StyledWriterText(body));

    // An array of objects long enough to go multi-line on its count alone.
    EXPECT_EQ(json::WriteStyled(Menu(30)), StyledWriterText(Menu(30)));
    // Literal text, so this holds the final line feed without leaning on the reference writer.
    EXPECT_EQ(json::WriteStyled(Json::Value()), "null\n");
}

// The expected text is spelled out, so the layout stays fixed whatever the jsoncpp in use does.
// The menu has a single element but still breaks over lines, because that element is a non-empty
// object, and its members stand three levels deep, at nine blanks.
TEST(JsonWriter, LayoutOfAReceiptResult) {
    Json::Value root;
    Json::Value item;
    item["name"] = "Ice Latte";
    item["amount"] = "1";
    item["price"] = "4500";
    root["menu"].append(item);
    root["menucount"] = 1u;
    root["result"] = "success";
    EXPECT_EQ(json::WriteStyled(root),
              "{\n"
              "   \"menu\" : [\n"
              "      {\n"
              "         \"amount\" : \"1\",\n"
              "         \"name\" : \"Ice Latte\",\n"
              "         \"price\" : \"4500\"\n"
              "      }\n"
              "   ],\n"
              "   \"menucount\" : 1,\n"
              "   \"result\" : \"success\"\n"
              "}\n");
}

TEST(JsonWriter, Cp949BytesPassThroughUnchanged) {
    // "아메리카노" and "영수증" in code page 949; StyledWriter would write \u escapes here.
    const std::string americano = "\xBE\xC6\xB8\xDE\xB8\xAE\xC4\xAB\xB3\xEB";
    const std::string receipt = "\xBF\xB5\xBC\xF6\xC1\xF5";
    Json::Value root;
    root["name"] = americano;
    // The key begins with 0xBF and must come after "name": keys compare as unsigned bytes. As
    // signed chars it would sort before "list".
    root[receipt] = "\xFF\x80\x7F";
    root["list"].append(receipt);
    const std::string text = json::WriteStyled(root);
    EXPECT_EQ(text, "{\n   \"list\" : [ \"" + receipt + "\" ],\n   \"name\" : \"" + americano + "\",\n   \"" + receipt +
                        "\" : \"\xFF\x80\x7F\"\n}\n");

    // The agent's reader keeps the raw bytes, so the value survives a round trip.
    EXPECT_EQ(Parse(text), root);
}

TEST(JsonWriter, AppendQuotedEscapesOnlyWhatJsonNeeds) {
    struct Case {
        // A std::string rather than a char pointer, so that a case can hold a NUL byte.
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"a\"b\\c/d", R"("a\"b\\c/d")"},
        {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"\b\f\n\r\t\x0b", R"("\b\f\n\r\t\u000b")"},
        {"\xB1\xDD\xBE\xD7 9,000", "\"\xB1\xDD\xBE\xD7 9,000\""},
    };
    for (const Case& c : cases) {
        // Text already in the string shows that quoting appends and does not overwrite.
        std::string out = "prefix:";
        json::AppendQuoted(out, c.input);
        EXPECT_EQ(out, "prefix:" + c.expected);
    }
}

// Long plain texts take a faster path than short ones: every byte value, at every place of a
// text long enough for it, must come out as it does alone.
TEST(JsonWriter, LongTextsAreQuotedAsTheirBytesAlone) {
    // 30 bytes, none escaped: sixteen bytes of Korean, then ASCII.
    const std::string plain = "\xB8\xDE\xB4\xBA\xBE\xC6\xB8\xDE\xB8\xAE\xC4\xAB\xB3\xEB\xB6\xF3 Latte 9,000 ICE";
    // An int counter, because an unsigned char would wrap to 0 after 255 and the loop would not
    // end.
    for (int value = 0; value < 256; ++value) {
        const char c = static_cast<char>(value);
        std::string alone;
        json::AppendQuoted(alone, std::string(1, c));
        alone = alone.substr(1, alone.size() - 2);
        for (size_t at = 0; at < plain.size(); ++at) {
            std::string text = plain;
            // This may cut a two-byte Korean character in half, which must not matter, as quoting
            // looks at single bytes.
            text[at] = c;
            std::string out;
            json::AppendQuoted(out, text);
            const std::string expected = "\"" + plain.substr(0, at) + alone + plain.substr(at + 1) + "\"";
            ASSERT_EQ(out, expected) << "byte " << value << " at " << at;
        }
    }
}

TEST(JsonWriter, WriteQuotedStaysWithinItsBound) {
    // Every byte escaped as \u00xx is the worst case that callers size their buffers for.
    const std::string controls(100, '\x01');
    // 100 control bytes give 6 * 100 + 2 = 602 bytes, and the end must fall exactly there, so the
    // bound has no slack. The '#' filling would show in any place left unwritten.
    std::string buffer(json::QuotedSizeBound(controls.size()), '#');
    char* end = json::WriteQuoted(buffer.data(), controls);
    EXPECT_EQ(static_cast<size_t>(end - buffer.data()), buffer.size());
    // 13 bytes are the opening quote and two escapes of 6.
    EXPECT_EQ(buffer.substr(0, 13), "\"\\u0001\\u0001");
    EXPECT_EQ(buffer.back(), '"');
}

// The data object of a request written straight gives the text of the same value built and
// written: random members of both kinds, keys in their order, texts of any bytes.
TEST(JsonWriter, StyledDataMatchesTheWrittenValue) {
    // A fixed seed, with plain remainders instead of library distributions, makes each run draw
    // the same values, so a failing round can be repeated by its number.
    std::mt19937 random(20261219);
    const auto anyText = [&random](size_t most) {
        std::string text(random() % (most + 1), '\0');
        // About one byte in four is drawn from all 256 values, which brings in quotes, control
        // bytes and high bytes; the others are lower-case letters.
        for (char& c : text) c = static_cast<char>(random() % 4 == 0 ? random() % 256 : 'a' + random() % 26);
        return text;
    };
    const std::vector<long long> edges = {0,
                                          -1,
                                          7,
                                          std::numeric_limits<int>::min(),
                                          std::numeric_limits<int>::max(),
                                          std::numeric_limits<long long>::min(),
                                          std::numeric_limits<long long>::max()};
    for (int round = 0; round < 500; ++round) {
        std::vector<std::string> keys(random() % 6);
        for (std::string& key : keys) key = anyText(12);
        // std::string compares chars as unsigned bytes, the order in which Json::Value keeps its
        // members. WriteStyledData does not sort, so its members must already stand this way, and
        // without duplicates.
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        std::vector<std::string> texts;
        // The members hold views into these strings. Without the reserve a growing vector would
        // move them, and views of short texts kept inside the string objects would dangle.
        texts.reserve(keys.size());
        std::vector<json::DataMember> members;
        Json::Value root(Json::objectValue);
        // The explicit empty object matters when no keys were drawn: a member left null would be
        // written as null, not as {}.
        Json::Value& data = root["data"] = Json::Value(Json::objectValue);
        for (const std::string& key : keys) {
            if (random() % 2 == 0) {
                // One number in three is an edge value; the others run from -2147483648 to
                // 2147483647.
                const long long number =
                    random() % 3 == 0 ? edges[random() % edges.size()] : static_cast<long long>(random()) - (1LL << 31);
                members.push_back(json::DataMember::Number(key, number));
                data[key] = static_cast<Json::Int64>(number);
            } else {
                texts.push_back(anyText(40));
                members.push_back(json::DataMember::Text(key, texts.back()));
                data[key] = texts.back();
            }
        }
        std::string written;
        // The length of an initializer list is fixed when compiling, so a vector cannot be passed
        // on. The default case stands for five, the most keys drawn above; a higher limit there
        // needs more cases here.
        switch (members.size()) {  // an initializer list of each length in turn
        case 0: written = json::WriteStyledData({}); break;
        case 1: written = json::WriteStyledData({members[0]}); break;
        case 2: written = json::WriteStyledData({members[0], members[1]}); break;
        case 3: written = json::WriteStyledData({members[0], members[1], members[2]}); break;
        case 4: written = json::WriteStyledData({members[0], members[1], members[2], members[3]}); break;
        default: written = json::WriteStyledData({members[0], members[1], members[2], members[3], members[4]}); break;
        }
        // Compared with WriteStyled and not StyledWriter, because the random texts hold bytes of
        // 0x80 and above.
        ASSERT_EQ(written, json::WriteStyled(root)) << "round " << round;
    }
    // The look-up's own request, against jsoncpp's writer itself.
    Json::Value lookUp;
    // Set out of key order on purpose or not, these are sorted by Json::Value, while the list
    // below must give them sorted already: "poi" before "pos" before "vis".
    lookUp["data"]["point_key"] = 11;
    lookUp["data"]["visit_key"] = "V1";
    lookUp["data"]["pos_payment_datetime"] = "20261219163005";
    EXPECT_EQ(json::WriteStyledData({json::DataMember::Number("point_key", 11),
                                     json::DataMember::Text("pos_payment_datetime", "20261219163005"),
                                     json::DataMember::Text("visit_key", "V1")}),
              StyledWriterText(lookUp));
}

}  // namespace
