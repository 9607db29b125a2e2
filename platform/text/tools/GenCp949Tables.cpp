// Writes the code page 949 tables of Text.cpp as C++ source, read from iconv at build time so
// that the programs do not ask iconv for some 40,000 single characters at every start, and so
// that the fast paths give exactly what iconv gives.
//
//   gen_cp949_tables OUTPUT.cpp

#include "platform/text/Cp949Tables.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include <iconv.h>

namespace {

using text::cp949::kFirstLead;
using text::cp949::kFirstTrail;
using text::cp949::kLastLead;
using text::cp949::kLastTrail;
using text::cp949::kLeads;
using text::cp949::kTrails;

// Converts `length` bytes to exactly one character below 0x10000, or gives 0.
char16_t DecodeOne(iconv_t cd, const char* bytes, size_t length) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes);
    size_t inLeft = length;
    wchar_t out[2] = {};
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
        outLeft != sizeof out - sizeof(wchar_t) || out[0] <= 0 || out[0] > 0xFFFF) {
        return 0;
    }
    return static_cast<char16_t>(out[0]);
}

// The code page bytes of one character (one byte below 0x100, else lead << 8 | trail), or 0.
std::uint16_t EncodeOne(iconv_t cd, wchar_t c) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(&c);
    size_t inLeft = sizeof c;
    unsigned char out[4] = {};
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
        return 0;
    }
    const size_t written = sizeof out - outLeft;
    return written == 1 ? out[0] : written == 2 ? static_cast<std::uint16_t>(out[0] << 8 | out[1]) : 0;
}

void WriteArray(std::FILE* out, const char* name, const std::vector<std::uint16_t>& values) {
    std::fprintf(out, "const std::uint16_t %s[%zu] = {", name, values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        std::fprintf(out, "%s0x%X,", i % 16 == 0 ? "\n" : "", values[i]);
    }
    std::fprintf(out, "\n};\n\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    iconv_t decode = iconv_open("WCHAR_T", "CP949");
    iconv_t encode = iconv_open("CP949", "WCHAR_T");
    if (decode == reinterpret_cast<iconv_t>(-1) || encode == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "iconv_open failed for CP949\n");
        return 1;
    }
    // The characters of the high single bytes (0x80-0xFF) and of every pair whose lead is not
    // one (leads 0x81-0xFE, trails 0x41-0xFE), and the bytes iconv writes for each character
    // found: where two byte forms read as one character, iconv's choice is the one to write.
    std::vector<std::uint16_t> single(0x80, 0);
    for (int b = 0x80; b <= 0xFF; ++b) {
        const char byte = static_cast<char>(b);
        single[b - 0x80] = DecodeOne(decode, &byte, 1);
    }
    std::vector<std::uint16_t> pair(kLeads * kTrails, 0);
    for (int lead = kFirstLead; lead <= kLastLead; ++lead) {
        if (single[lead - 0x80] != 0) continue;
        for (int trail = kFirstTrail; trail <= kLastTrail; ++trail) {
            const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            pair[(lead - kFirstLead) * kTrails + (trail - kFirstTrail)] = DecodeOne(decode, bytes, 2);
        }
    }
    std::vector<std::uint16_t> encoded(0x10000, 0);
    std::vector<std::uint16_t> characters;  // code point, bytes; in code point order
    auto learn = [&](std::uint16_t c) {
        if (c == 0 || encoded[c] != 0) return;
        encoded[c] = EncodeOne(encode, static_cast<wchar_t>(c));
    };
    for (std::uint16_t c : single) learn(c);
    for (std::uint16_t c : pair) learn(c);
    for (unsigned c = 0x80; c < 0x10000; ++c) {
        if (encoded[c] == 0) continue;
        characters.push_back(static_cast<std::uint16_t>(c));
        characters.push_back(encoded[c]);
    }
    iconv_close(decode);
    iconv_close(encode);

    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Written by gen_cp949_tables from iconv's CP949 at build time; do not edit.\n\n");
    std::fprintf(out, "#include \"platform/text/Cp949Tables.h\"\n\nnamespace text::cp949 {\n\n");
    WriteArray(out, "kSingle", single);
    WriteArray(out, "kPair", pair);
    WriteArray(out, "kEncode", characters);
    std::fprintf(out, "const std::size_t kEncodeCount = %zu;\n\n", characters.size());
    std::fprintf(out, "}  // namespace text::cp949\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
