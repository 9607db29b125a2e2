// The codec against a plain reference over random texts: each step on its own, written the
// simplest way (iconv for the code page, one character at a time for the percent form and for
// Base64, std::rotate for the rotation). The codec's one-pass paths must give the same bytes.

#include "platform/text/Text.h"
#include "platform/text/TextIconv.h"
#include "shared/codec/LogPrivacy.h"
#include "shared/codec/UriCodec.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

std::string RefPercent(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            out += c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", b);
            out += escape;
        }
    }
    return out;
}

std::string RefBase64(std::string_view bytes) {
    std::string out;
    unsigned bits = 0, count = 0;
    for (const char c : bytes) {
        bits = bits << 8 | static_cast<unsigned char>(c);
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += kAlphabet[(bits >> count) & 0x3F];
        }
    }
    if (count > 0) out += kAlphabet[(bits << (6 - count)) & 0x3F];
    while (out.size() % 4 != 0) out += '=';
    return out;
}

// Up to the first character outside the alphabet; the bits of a last partial group that make
// no whole byte are dropped.
std::string RefUnbase64(std::string_view text) {
    std::string out;
    unsigned bits = 0, count = 0;
    for (const char c : text) {
        const std::size_t value = kAlphabet.find(c);
        if (c == '\0' || value == std::string_view::npos) break;
        bits = bits << 6 | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string RefEncode(std::string_view ansi, UriPercent percent) {
    const std::string utf8 = text::detail::IconvCp949ToUtf8(ansi);
    std::string wire = RefBase64(percent == UriPercent::On ? RefPercent(utf8) : utf8);
    if (wire.size() > kWireRotation) std::rotate(wire.begin(), wire.end() - kWireRotation, wire.end());
    return wire;
}

std::string RefDecode(std::string sent, UriPercent percent) {
    std::erase(sent, '"');
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!sent.empty() && blank(sent.front())) sent.erase(0, 1);
    while (!sent.empty() && blank(sent.back())) sent.pop_back();
    if (sent.size() > kWireRotation) std::rotate(sent.begin(), sent.begin() + kWireRotation, sent.end());
    std::string bytes = RefUnbase64(sent);
    std::replace(bytes.begin(), bytes.end(), '+', ' ');
    if (percent == UriPercent::On) {
        std::string unescaped;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '%' && i + 2 < bytes.size() && IsHex(bytes[i + 1]) && IsHex(bytes[i + 2])) {
                unescaped += static_cast<char>(HexValue(bytes[i + 1]) << 4 | HexValue(bytes[i + 2]));
                i += 2;
            } else {
                unescaped += bytes[i];
            }
        }
        bytes = unescaped;
    }
    return text::detail::IconvUtf8ToCp949(bytes);
}

// Random texts built from pieces, so that every kind of unit meets every other at every place
// of a Base64 group and of the codec's internal chunks.
class Pieces {
public:
    explicit Pieces(unsigned seed) : m_random(seed) {}

    std::size_t Below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random); }

    std::string Pick(std::initializer_list<std::string_view> choices) {
        return std::string(choices.begin()[Below(choices.size())]);
    }

    // A code page text as the agent sends it: letters, punctuation, Korean and some units that
    // are no character (lone lead bytes, pairs the code page lacks).
    std::string Ansi(std::size_t length) {
        static const std::string korean = text::Ansi("홍길동고객님적립메르베인포인트갫");
        std::string s;
        while (s.size() < length) {
            switch (Below(7)) {
            case 0: s += Pick({"user_name", "A", "12345", "zZ09"}); break;
            case 1: s += Pick({"{\"", "\":\"", "\",\"", "}", " ", "+", "%", "|", "-_.~"}); break;
            case 2:
            case 3: s += korean.substr(2 * Below(korean.size() / 2), 2); break;
            case 4: s += Pick({"\x80", "\xFF", "\xA1 ", "\xC7\x41", "\xC9", "\xA2\xE6", "\xB0"}); break;
            case 5: s += static_cast<char>(1 + Below(255)); break;
            default: s += std::string(Below(20), static_cast<char>('a' + Below(26))); break;
            }
        }
        return s;
    }

    // A percent form as a peer may send it: escapes in either case, broken ones, blanks as
    // "+", UTF-8 whole, cut short or ill-formed, escaped or raw.
    std::string Percent(std::size_t length) {
        std::string s;
        while (s.size() < length) {
            switch (Below(8)) {
            case 0: s += Pick({"user_name", "A", "12345", "-_.~", " "}); break;
            case 1: s += Pick({"%22%3A%22", "%7B%22", "%2C", "%7d", "+", "%2B", "%00", "%20"}); break;
            case 2:
            case 3: s += Pick({"%ED%99%8D", "%EA%B8%B8", "%EB%8F%99", "%ea%b0%ab", "%C2%B7", "%E2%82%AC"}); break;
            case 4: s += Pick({"%", "%4", "%G1", "%%41", "%E", "%ED%99", "%ED+%99%8D"}); break;
            case 5: s += Pick({"\xED\x99\x8D", "%ED\x99\x8D", "\xC2\xB7", "%F0%9F%98%80", "\xF0\x9F\x98\x80"}); break;
            case 6: s += Pick({"%ED%A0%80", "%C0%80", "%E0%80%80", "%F4%90%80%80", "%80", "%FF", "\xFE"}); break;
            default: s += static_cast<char>(1 + Below(255)); break;
            }
        }
        return s;
    }

private:
    std::mt19937 m_random;
};

std::size_t RandomLength(Pieces& pieces) {
    // Mostly short texts, some across the encoder's 1,024-byte chunks and the decoder's stack.
    switch (pieces.Below(4)) {
    case 0: return pieces.Below(16);
    case 1: return pieces.Below(200);
    case 2: return pieces.Below(3000);
    default: return 8000 + pieces.Below(12000);
    }
}

TEST(CodecReference, EncodeGivesTheStepsOneAfterTheOther) {
    Pieces pieces(1);
    for (int n = 0; n < 1500; ++n) {
        const std::string text = pieces.Ansi(RandomLength(pieces));
        for (UriPercent percent : {UriPercent::On, UriPercent::Off}) {
            std::string wire;
            ASSERT_EQ(UriEncode(text.c_str(), wire, percent, UriLog::On), 1);
            ASSERT_EQ(wire, RefEncode(text, percent)) << "case " << n << ", " << text.size() << " bytes";
        }
    }
}

TEST(CodecReference, DecodeGivesTheStepsOneAfterTheOther) {
    Pieces pieces(2);
    for (int n = 0; n < 1500; ++n) {
        const std::string percentText = pieces.Percent(RandomLength(pieces));
        std::string sent = RefBase64(percentText);
        // As peers send it: without padding, quoted, with blanks or a line end, or cut short.
        switch (pieces.Below(6)) {
        case 0:
            while (!sent.empty() && sent.back() == '=') sent.pop_back();
            break;
        case 1: sent = "\"" + sent + "\""; break;
        case 2: sent = " \t" + sent + "\r\n"; break;
        case 3: sent.resize(pieces.Below(sent.size() + 1)); break;
        default: break;
        }
        if (sent.size() > kWireRotation && sent.front() != '"' && sent.front() != ' ') {
            std::rotate(sent.begin(), sent.end() - kWireRotation, sent.end());
        }
        for (UriPercent percent : {UriPercent::On, UriPercent::Off}) {
            std::string out = "stale";
            ASSERT_EQ(UriDecode(sent.c_str(), out, percent, UriLog::On), 1);
            ASSERT_EQ(out, RefDecode(sent, percent)) << "case " << n << ": " << percentText.substr(0, 80);
        }
    }
}

// The pieces the decoder takes a short way, or that end one: a run of plain bytes (cut at any
// byte below "0" sent as it is), the escapes of ASCII and of three-byte characters (the leads
// E1 to EF, with E0's overlong forms and ED's surrogates), and broken or cut ones. Each after 0
// to 9 plain bytes, so at every place of a Base64 group and of the run's eight-byte steps, and
// before the end, a plain byte or a run.
TEST(CodecReference, DecodeTakesEveryPieceAtEveryPlace) {
    const std::string_view pieces[] = {
        // Single bytes: escaped, "+", and ones that stand for themselves or end a run early.
        "%41", "%7d", "+", "%2B", "-", " ", "!", "\x01", "/", "~", "\x80",
        // Broken escapes.
        "%", "%4", "%G1", "%%41",
        // Three escaped bytes: the short way's leads, and what it leaves to the general way.
        "%EA%B8%B8", "%ea%b8%b8", "%E1%84%80", "%EF%BF%BD", "%ED%99%8D", "%ED%A0%80", "%E0%A4%85", "%E0%80%80",
        "%E0%9F%BF", "%EA%B8", "%EA%B8%", "%EA%B8%G8", "%EA%C8%B8", "%EA+%B8%B8", "%EA%B8%B8%EA%B8%B8%22",
        // Other UTF-8, raw or escaped.
        "\xEA\xB8\xB8", "%EA\xB8\xB8", "%C2%B7", "%F0%9F%98%80"};
    for (const std::string_view piece : pieces) {
        for (std::size_t before = 0; before <= 9; ++before) {
            for (const std::string_view after : {"", "z", "zyxwvutsr"}) {
                const std::string percentText =
                    std::string("abcdefghi").substr(0, before) + std::string(piece) + std::string(after);
                for (const bool padded : {true, false}) {
                    std::string sent = RefBase64(percentText);
                    if (!padded) sent.erase(sent.find_last_not_of('=') + 1);
                    if (sent.size() > kWireRotation) std::rotate(sent.begin(), sent.end() - kWireRotation, sent.end());
                    for (UriPercent percent : {UriPercent::On, UriPercent::Off}) {
                        std::string out = "stale";
                        ASSERT_EQ(UriDecode(sent.c_str(), out, percent, UriLog::Off), 1);
                        ASSERT_EQ(out, RefDecode(sent, percent)) << percentText << (padded ? "" : ", unpadded");
                    }
                }
            }
        }
    }
}

// Base64 of every length that the decoder's steps of sixteen, eight and four characters meet,
// and every byte of 0 to 255 put at each place of such texts: decoded up to the first foreign
// character, as the reference decodes it.
TEST(CodecReference, Base64DecodesEveryByteAtEveryPlace) {
    Pieces pieces(3);
    for (std::size_t length = 0; length <= 70; ++length) {
        std::string bytes(length, '\0');
        for (char& c : bytes) c = static_cast<char>(pieces.Below(256));
        const std::string text = RefBase64(bytes);
        ASSERT_EQ(Base64Decode(text), bytes) << length;
        std::string unpadded = text;
        unpadded.erase(unpadded.find_last_not_of('=') + 1);
        ASSERT_EQ(Base64Decode(unpadded), bytes) << length;
    }
    std::string text(56, 'A');
    for (char& c : text) c = kAlphabet[pieces.Below(kAlphabet.size())];
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (int b = 0; b < 256; ++b) {
            std::string changed = text;
            changed[at] = static_cast<char>(b);
            ASSERT_EQ(Base64Decode(changed), RefUnbase64(changed)) << "byte " << b << " at " << at;
        }
    }
}

// A text is decoded as it stands unless it holds a double quote, which the Base64 shows: quotes
// anywhere (among the rotated characters too, or beside blanks and padding) must still go first.
TEST(CodecReference, DecodeDropsQuotesAnywhere) {
    Pieces pieces(4);
    for (int n = 0; n < 600; ++n) {
        std::string sent = RefBase64(pieces.Percent(pieces.Below(n % 2 == 0 ? 24 : 400)));
        if (sent.size() > kWireRotation) std::rotate(sent.begin(), sent.end() - kWireRotation, sent.end());
        if (pieces.Below(3) == 0) sent = " " + sent + "\r\n";
        for (std::size_t quotes = 1 + pieces.Below(3); quotes > 0; --quotes) {
            // Half of them among the first characters, where the rotation put the last ones.
            const std::size_t at = pieces.Below(2) == 0 ? pieces.Below(std::min<std::size_t>(sent.size(), 9) + 1)
                                                        : pieces.Below(sent.size() + 1);
            sent.insert(at, 1, '"');
        }
        for (UriPercent percent : {UriPercent::On, UriPercent::Off}) {
            for (UriLog log : {UriLog::Off, UriLog::On}) {
                std::string out = "stale";
                ASSERT_EQ(UriDecode(sent.c_str(), out, percent, log), 1);
                ASSERT_EQ(out, RefDecode(sent, percent)) << "case " << n << ": " << sent.substr(0, 80);
            }
        }
    }
}

TEST(CodecReference, MaskedBodiesAreTheWireFormOfTheirMaskedText) {
    Pieces pieces(3);
    for (int n = 0; n < 300; ++n) {
        const std::string body = "{\"phone\":\"0101234" + std::to_string(1000 + n) + "\",\"memo\":\"" +
                                 text::Cp949ToUtf8(pieces.Ansi(pieces.Below(400))) + "\"}";
        std::string wire = RefBase64(RefPercent(body));
        if (wire.size() > kWireRotation) std::rotate(wire.begin(), wire.end() - kWireRotation, wire.end());
        std::string masked = RefBase64(RefPercent(MaskMemberData(body)));
        if (masked.size() > kWireRotation) std::rotate(masked.begin(), masked.end() - kWireRotation, masked.end());
        ASSERT_EQ(MaskWireBody(wire), masked) << "case " << n;
    }
}

}  // namespace
