#include "shared/codec/UriCodec.h"

#include "platform/text/Text.h"
#include "shared/codec/LogPrivacy.h"
#include "shared/log/Log.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string Encode(const std::string& ansi, UriPercent percent) {
    std::string wire;
    EXPECT_EQ(UriEncode(ansi.c_str(), wire, percent, UriLog::On), 1);
    return wire;
}

std::string Decode(const std::string& wire, UriPercent percent) {
    std::string ansi = "stale";
    EXPECT_EQ(UriDecode(wire.c_str(), ansi, percent, UriLog::On), 1) << wire;
    return ansi;
}

std::string AllAsciiBytes() {
    std::string s;
    for (int c = 1; c < 0x80; ++c) {
        if (c != '+') {  // turned into a blank by design; see its own test
            s.push_back(static_cast<char>(c));
        }
    }
    return s;
}

// The wire form of a Base64 text: its last R characters moved to its front.
std::string Rotated(const std::string& base64) {
    if (base64.size() <= kWireRotation) return base64;
    return base64.substr(base64.size() - kWireRotation) + base64.substr(0, base64.size() - kWireRotation);
}

TEST(UriCodec, RoundTripsTexts) {
    const std::string cases[] = {
        "",
        "A",
        "0x19|",
        "A|B|",
        "123456",
        "1234",
        "12",
        "{\"code\":\"G0000\",\"msg\":\"ok\"}",
        text::Ansi("메르베인 포인트 1,500 P 적립"),
        text::Ansi("한") + "|" + text::Ansi("글") + "|",
        AllAsciiBytes(),
        std::string(70000, 'x'),
    };
    for (UriPercent percent : {UriPercent::Off, UriPercent::On}) {
        for (const std::string& text : cases) {
            const std::string wire = Encode(text, percent);
            EXPECT_TRUE(IsWireBase64(
                wire.size() > kWireRotation ? wire.substr(kWireRotation) + wire.substr(0, kWireRotation) : wire))
                << text;
            EXPECT_EQ(Decode(wire, percent), text) << text.substr(0, 40);
        }
    }
    // Every length around the rotation count, in both directions of the test above.
    for (std::size_t n = 0; n <= 3 * kWireRotation; ++n) {
        const std::string text(n, 'q');
        EXPECT_EQ(Decode(Encode(text, UriPercent::Off), UriPercent::Off), text) << n;
    }
}

// The wire form is the rotated Base64 of the percent form, whatever the length; long texts with
// escapes on every side of the encoder's internal chunks show it.
TEST(UriCodec, WireFormIsRotatedBase64OfThePercentForm) {
    std::string mixed;
    for (int i = 0; mixed.size() < 9000; ++i) {
        mixed += (i % 7 == 0) ? std::string("|%+ \"") : std::string(1 + i % 5, static_cast<char>('a' + i % 26));
    }
    for (std::size_t length : {0, 1, 2, 3, 5, 1023, 1024, 1025, 3071, 4000, 9000}) {
        const std::string text = mixed.substr(0, length);
        const std::string base64 = Base64Encode(PercentEncode(text));
        const std::string rotated = base64.size() > kWireRotation ? base64.substr(base64.size() - kWireRotation) +
                                                                        base64.substr(0, base64.size() - kWireRotation)
                                                                  : base64;
        std::string wire;
        ASSERT_EQ(UriEncode(text.c_str(), wire, UriPercent::On, UriLog::Off), 1);
        EXPECT_EQ(wire, rotated) << length;
        EXPECT_EQ(Decode(wire, UriPercent::On), text) << length;
    }
}

// A code page text is percent-encoded as its UTF-8 form, whatever its units: characters on
// either side of the encoder's internal chunks, and units that are no character ("?" for a lone
// lead byte, also at the very end or before a chunk's end, and for a pair the code page lacks).
TEST(UriCodec, KoreanWireFormIsThatOfItsUtf8Form) {
    const std::string korean = text::Ansi("홍길동 고객님 적립");
    const std::string odd[] = {"\x80", "\xFF", "\xA1 ", "\xC7\x41", "\xC9", "\xA2\xE6"};
    std::string mixed;
    for (int i = 0; mixed.size() < 5000; ++i) {
        mixed += (i % 9 == 4) ? odd[i % 6] : korean.substr(0, 1 + 2 * (i % 5));
    }
    for (std::size_t start : {0, 1}) {
        for (std::size_t length : {1, 2, 3, 1023, 1024, 1025, 2047, 2048, 2049, 4999}) {
            const std::string text = mixed.substr(start, length);
            std::string wire;
            ASSERT_EQ(UriEncode(text.c_str(), wire, UriPercent::On, UriLog::Off), 1);
            EXPECT_EQ(wire, Rotated(Base64Encode(PercentEncode(AnsiToUtf8(text))))) << start << " " << length;
        }
    }
}

TEST(UriCodec, PingPayloadHasItsFixedWireForm) {
    // Base64 of "0x19|" is "MHgxOXw="; its last seven characters move to the front. Peers
    // compare against this exact text.
    static_assert(kWireRotation == 7, "the wire rotation must never change");
    EXPECT_EQ(Encode("0x19|", UriPercent::Off), "HgxOXw=M");
    EXPECT_EQ(Encode("", UriPercent::Off), "");
    // Four Base64 characters are not longer than the rotation and stay in place.
    EXPECT_EQ(Encode("AB", UriPercent::Off), "QUI=");
}

TEST(UriCodec, PercentFormCarriesEverythingButLettersAndDigits) {
    // With the percent form on, "|" travels as %7C inside the Base64.
    const std::string wire = Encode("A|B|", UriPercent::On);
    const std::string unrotated = wire.substr(kWireRotation) + wire.substr(0, kWireRotation);
    EXPECT_EQ(Base64Decode(unrotated), "A%7CB%7C");
    // Korean travels as UTF-8.
    const std::string korean = Encode(text::Ansi("한글"), UriPercent::Off);
    EXPECT_EQ(Base64Decode(korean.substr(kWireRotation) + korean.substr(0, kWireRotation)), "한글");
}

TEST(UriCodec, PlusBecomesBlankUnlessPercentEncoded) {
    EXPECT_EQ(Decode(Encode("a+b", UriPercent::Off), UriPercent::Off), "a b");
    // "+" at every offset of a long text, beside its neighbours in the code table and the same
    // byte with its high bit set (a trail byte of a Korean character), which must stay.
    std::string sent;
    std::string expected;
    const std::string korean = text::Ansi("갫");  // UTF-8 EA B0 AB: 0xAB is "+" with its high bit
    for (int i = 0; i < 64; ++i) {
        const std::string pad(static_cast<std::size_t>(i % 9), '*');
        sent += pad + "+," + korean;
        expected += pad + " ," + korean;
    }
    EXPECT_EQ(Decode(Encode(sent, UriPercent::Off), UriPercent::Off), expected);
    EXPECT_EQ(Decode(Encode("a+b c", UriPercent::On), UriPercent::On), "a+b c");
}

TEST(UriCodec, DecodeTakesTheTextAsPeersSendIt) {
    const std::string text = text::Ansi("고객 010-1234-5678");
    const std::string wire = Encode(text, UriPercent::On);
    for (const std::string& sent : {"\"" + wire + "\"", wire + "\r\n", "  \"" + wire + "\"\n", "\t" + wire + " "}) {
        EXPECT_EQ(Decode(sent, UriPercent::On), text) << sent;
    }
}

// A Base64 text rotated as it goes on the wire: its last R characters move to the front.
// The wire form of text as a peer that leaves out the Base64 padding sends it.
std::string UnpaddedWire(const std::string& text) {
    std::string base64 = Base64Encode(text);
    while (!base64.empty() && base64.back() == '=') base64.pop_back();
    return Rotated(base64);
}

TEST(UriCodec, UnpaddedWireTextsDecodeLikePaddedOnes) {
    // Every length up to a few groups past the rotation: each remainder of three, with the
    // seam of the rotation at every place in a group.
    const std::string frame = "0x15||01012345678|";
    for (std::size_t n = 0; n <= 3 * kWireRotation + 6; ++n) {
        const std::string text = (frame + frame).substr(0, n);
        EXPECT_EQ(Decode(UnpaddedWire(text), UriPercent::Off), text) << n;
    }
    const std::string json = "{\"code\":\"G0000\",\"name\":\"" + text::Ansi("메르베인") + "\"}";
    for (const std::string& text : {json, json + "x", json + "xy", std::string(5001, 'k')}) {
        EXPECT_EQ(Decode(UnpaddedWire(PercentEncode(text::Cp949ToUtf8(text))), UriPercent::On), text) << text.size();
    }
}

// A percent-form body decodes in one pass to what its steps one after the other give: "+" to
// blank, the escapes undone, the UTF-8 converted. Ill-formed UTF-8 anywhere (escaped, raw, cut
// short, overlong, a surrogate, past U+10FFFF) leaves the whole text to the converter's own
// handling; both ends of the text, where an escape or character may be cut off, are covered by
// the padding around each case.
TEST(UriCodec, PercentBodiesDecodeLikeTheirStepsOneAfterTheOther) {
    const std::string cases[] = {
        "%ED%99%8D%EA%B8%B8%EB%8F%99",  // three Korean characters
        "%C2%A1%E2%82%AC",              // two- and three-byte characters the code page holds
        "%EF%BF%BD%F0%9F%98%80",        // characters it lacks: "?"
        "\xED\x99\x8D",                 // a character sent unescaped
        "%ED%99\x8D",                   // half escaped, half not
        "%ED%99",                       // cut short
        "%ED%99%8",                     // the last escape broken
        "%ED+%99%8D",                   // a blank inside a character
        "%ED%A0%80",                    // a surrogate
        "%C0%80",                       // overlong forms
        "%E0%80%80",
        "%F4%90%80%80",  // past U+10FFFF
        "%80",           // a lone continuation byte
        "%FF",
        "%2B+%00%%41%zz1%4",  // escapes of ASCII, broken ones, NUL
    };
    const auto steps = [](std::string percent) {
        std::replace(percent.begin(), percent.end(), '+', ' ');
        return Utf8ToAnsi(PercentDecode(percent));
    };
    for (const std::string& body : cases) {
        for (const std::string& pad : {std::string(), std::string("x"), std::string("{\"a\":1234567}")}) {
            for (const std::string& text : {pad + body, body + pad, pad + body + pad + body}) {
                EXPECT_EQ(Decode(Rotated(Base64Encode(text)), UriPercent::On), steps(text)) << text;
            }
        }
    }
}

TEST(UriCodec, MalformedWireTextsDecodeUpToTheirFirstForeignCharacter) {
    struct Case {
        std::string sent;
        std::string decoded;
    };
    const Case cases[] = {
        // R characters or fewer are not rotated.
        {"QUJD", "ABC"},
        {"QUI", "AB"},      // a last group of three gives two bytes
        {"QQ", "A"},        // of two, one byte
        {"Q", ""},          // of one, nothing
        {"QUJD=Q", "ABC"},  // "=" ends the text
        {"QU!D", "A"},      // so does a foreign character
        {"Q UJD", ""},      // and a blank inside
        {"====", ""},
        {"!!!!!", ""},
        // Longer ones are unrotated first.
        {Rotated("YWJjZGVm!Zm9v"), "abcdef"},             // the stop in the body
        {Rotated("YWJjZGVmZ2g!"), "abcdefgh"},            // the stop in the head, after a group of 3
        {Rotated("MDEyMzQ1Njc4OQ!"), "0123456789"},       // the stop in the head, after a group of 2
        {Rotated("MDEyMzQ1Njc4OQ==AAAA"), "0123456789"},  // padding followed by more text
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(UriDecode(c.sent.c_str(), out, UriPercent::Off, UriLog::On), 1) << c.sent;
        EXPECT_EQ(out, c.decoded) << c.sent;
    }
}

TEST(UriCodec, OutputMayBeTheInputText) {
    for (UriPercent percent : {UriPercent::Off, UriPercent::On}) {
        const std::string text = "{\"phone\":\"01012345678\"}" + std::string(300, 'x');
        std::string inPlace = text;
        ASSERT_EQ(UriEncode(inPlace.c_str(), inPlace, percent, UriLog::Off), 1);
        EXPECT_EQ(inPlace, Encode(text, percent));
        ASSERT_EQ(UriDecode(inPlace.c_str(), inPlace, percent, UriLog::Off), 1);
        EXPECT_EQ(inPlace, text);
    }
}

TEST(UriCodec, AbsentTextIsRefusedAndOutputKept) {
    std::string out = "kept";
    EXPECT_EQ(UriEncode(nullptr, out, UriPercent::On, UriLog::On), 0);
    EXPECT_EQ(UriDecode(nullptr, out, UriPercent::On, UriLog::Off), 0);
    EXPECT_EQ(out, "kept");
}

// The main log of a test, in a fresh folder made the current one and removed afterwards.
class CodecLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "mervane-codec-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_oldDir = std::filesystem::current_path();
        std::filesystem::current_path(m_folder);
        ASSERT_TRUE(m_log.Open("Brellix"));
        g_pLog = &m_log;
    }
    void TearDown() override {
        g_pLog = nullptr;
        m_log.Close();
        std::filesystem::current_path(m_oldDir);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    std::string LogText() {
        std::ifstream in(m_folder / m_log.FileName(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path m_folder;
    std::filesystem::path m_oldDir;
    CLog m_log;
};

TEST_F(CodecLogTest, SecretsStayOutOfTheLogWhenLoggingIsOff) {
    std::string wire;
    ASSERT_EQ(UriEncode("{\"passwd\":\"hunter2\"}", wire, UriPercent::On, UriLog::Off), 1);
    std::string back;
    ASSERT_EQ(UriDecode(wire.c_str(), back, UriPercent::On, UriLog::Off), 1);
    EXPECT_NE(LogText().find("URI Encode"), std::string::npos);
    EXPECT_NE(LogText().find("URI Decode"), std::string::npos);
    EXPECT_EQ(LogText().find("hunter2"), std::string::npos);
}

// With logging on, the source and result lines keep their shape but show a member's phone by
// its last four digits and leave the name, age and sex out, in both directions.
TEST_F(CodecLogTest, MemberDataIsMaskedInTheSourceAndResultLines) {
    const std::string body = "{\"phone\":\"01012345678\",\"user_name\":\"" + text::Ansi("김민지") +
                             "\",\"age\":\"thirties\",\"sex\":\"female\",\"point\":\"7\"}";
    const std::string shown =
        "{\"phone\":\"*******5678\",\"user_name\":\"********\",\"age\":\"********\","
        "\"sex\":\"********\",\"point\":\"7\"}";
    std::string wire;
    ASSERT_EQ(UriEncode(body.c_str(), wire, UriPercent::On, UriLog::On), 1);
    std::string back;
    ASSERT_EQ(UriDecode(wire.c_str(), back, UriPercent::On, UriLog::On), 1);
    EXPECT_EQ(back, body) << "masking changed the text itself";
    std::string path;
    ASSERT_EQ(UriEncode("01098765432", path, UriPercent::On, UriLog::PhoneNumber), 1);
    std::string plainPath;
    ASSERT_EQ(UriEncode("01098765432", plainPath, UriPercent::On, UriLog::Off), 1);
    EXPECT_EQ(path, plainPath);

    const std::string log = LogText();
    for (const char* secret : {"12345678", "98765432", "thirties", "female"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " is in the log";
    }
    EXPECT_EQ(log.find(text::Ansi("김민지")), std::string::npos);
    EXPECT_EQ(log.find(AnsiToUtf8(text::Ansi("김민지"))), std::string::npos);
    struct Line {
        const char* what;
        std::string text;
        int count;
    } lines[] = {
        {"source of the encode", "Src: " + shown, 1},
        {"result of the encode", "Dest: " + PercentEncode(shown), 1},
        {"source of the decode", "Src: " + PercentEncode(shown), 1},
        {"result of the decode", "Dest: " + shown, 1},
        {"phone path", "Src: *******5432", 1},
        {"phone path result", "Dest: " + PercentEncode("*******5432"), 1},
    };
    for (const Line& line : lines) {
        std::size_t count = 0;
        for (std::size_t at = log.find(line.text); at != std::string::npos; at = log.find(line.text, at + 1)) ++count;
        EXPECT_EQ(count, static_cast<std::size_t>(line.count)) << line.what;
    }
}

TEST(LogPrivacy, MembersDataIsMaskedWhereverItStandsAndNothingElseChanges) {
    struct Case {
        const char* what;
        std::string json;
        std::string shown;
    } cases[] = {
        {"styled writer layout", "{\n   \"phone\" : \"01012345678\",\n   \"use_point\" : 0\n}",
         "{\n   \"phone\" : \"*******5678\",\n   \"use_point\" : 0\n}"},
        {"nested and in arrays", R"({"data":{"customer_list":[{"phone":"0101111222"},{"phone":"0109"}]}})",
         R"({"data":{"customer_list":[{"phone":"******1222"},{"phone":"0109"}]}})"},
        {"a value that only looks like a key", R"({"memo":"phone","x":"sex"})", R"({"memo":"phone","x":"sex"})"},
        {"escaped quotes inside a value", R"({"memo":"a "phone": "01012345678"","age":"20"})",
         R"({"memo":"a "phone": "01012345678"","age":"********"})"},
        {"numbers, literals and objects", R"({"phone":1012345678,"age":null,"sex":{"a":1}})",
         R"({"phone":******5678,"age":null,"sex":{"a":1}})"},
        {"a text cut off inside a value", R"({"phone":"0101234)", R"({"phone":"***1234)"},
        {"not JSON at all", "01012345678", "01012345678"},
        {"keys that only contain the names", R"({"phone2":"01012345678","memo_age":[]})",
         R"({"phone2":"01012345678","memo_age":[]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskMemberData(c.json), c.shown) << c.what;
    EXPECT_EQ(MaskPhone("01012345678"), "*******5678");
    EXPECT_EQ(MaskPhone("5678"), "5678");
    EXPECT_EQ(MaskPhone(""), "");

    std::string wire;
    ASSERT_EQ(UriEncode(R"({"data":{"phone":"01012345678","tran_id":"t"}})", wire, UriPercent::On, UriLog::Off), 1);
    std::string shown;
    ASSERT_EQ(UriDecode(MaskWireBody(wire).c_str(), shown, UriPercent::On, UriLog::Off), 1);
    EXPECT_EQ(shown, R"({"data":{"phone":"*******5678","tran_id":"t"}})");
    ASSERT_EQ(UriEncode(R"({"data":{"tran_id":"t"}})", wire, UriPercent::On, UriLog::Off), 1);
    EXPECT_EQ(MaskWireBody(wire), wire) << "a body without member data is shown as it is";
    EXPECT_EQ(MaskWireBody("not wire!"), "not wire!");
}

TEST_F(CodecLogTest, AbsentTextLogsItsErrorInCodePage949) {
    std::string out;
    EXPECT_EQ(UriDecode(nullptr, out, UriPercent::On, UriLog::On), 0);
    EXPECT_NE(LogText().find("[Error] pin" + text::Ansi("가 NULL입니다.")), std::string::npos);
}

TEST(UriCodec, PercentCodingTable) {
    struct Case {
        std::string text;
        std::string decoded;
    };
    const Case cases[] = {
        {"%4", "%4"}, {"%zz1", "%zz1"}, {"%41%42", "AB"}, {"%7c", "|"}, {"%7C%", "|%"}, {"a%2", "a%2"}, {"%%41", "%A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PercentDecode(c.text), c.decoded) << c.text;
    }
    EXPECT_EQ(PercentEncode("aZ9 -|\xB0\x80"), "aZ9%20%2D%7C%B0%80");

    std::string every;
    for (int b = 0; b < 256; ++b) {
        every.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(PercentDecode(PercentEncode(every)), every);
}

TEST(UriCodec, Base64Table) {
    struct Case {
        std::string bytes;
        std::string base64;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xFF\xFE", 3), "AP/+"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Base64Encode(c.bytes), c.base64);
        EXPECT_EQ(Base64Decode(c.base64), c.bytes);
        EXPECT_TRUE(IsWireBase64(c.base64));
    }
    // The decoder stops at the first "=" or foreign character; padding is optional.
    EXPECT_EQ(Base64Decode("Zm9vYg"), "foob");
    EXPECT_EQ(Base64Decode("Zm9vYmE"), "fooba");
    EXPECT_EQ(Base64Decode("QUJD=QUJD"), "ABC");
    EXPECT_EQ(Base64Decode("QU JD"), "A");
    EXPECT_EQ(Base64Decode("Q"), "");

    std::string every;
    for (int b = 0; b < 256; ++b) {
        every.push_back(static_cast<char>(b));
    }
    for (std::size_t n = 0; n <= every.size(); n += 37) {
        EXPECT_EQ(Base64Decode(Base64Encode(every.substr(0, n))), every.substr(0, n));
    }
    EXPECT_EQ(Base64Decode(Base64Encode(every)), every);
}

}  // namespace
