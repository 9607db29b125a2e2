// libFuzzer target: parsePacket must give exactly what the plain reading of the rules in
// tests/ReferenceParser gives, JSON text and split print text alike, for any byte sequence.
// The first byte picks the POS type as in fuzz_parsePacket; the rest is the print text.

#include "parser/Trevolin.h"
#include "parser/tests/ReferenceParser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kTypes[] = {"qapos", "espos", "okpos", "netpos", "posbank", "arumnet", "pops", "QAPOS"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string type = kTypes[data[0] % 8];
    std::vector<char> fast(data + 1, data + size);
    fast.push_back('\0');
    std::vector<char> plain = fast;

    std::string out;
    parsePacket(type, 0, fast.data(), out);
    const std::string expected = parsertest::ReferenceParse(type, plain.data());
    if (out != expected) {
        std::fprintf(stderr, "fuzz_parsePacketDiff: results differ\n%s\nexpected\n%s\n", out.c_str(), expected.c_str());
        std::abort();
    }
    if (fast != plain) {
        std::fprintf(stderr, "fuzz_parsePacketDiff: the print text is split differently\n");
        std::abort();
    }
    return 0;
}
