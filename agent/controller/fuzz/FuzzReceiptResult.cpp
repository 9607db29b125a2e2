// libFuzzer target: the intake's in-place reading of parsePacket's result must judge and read
// every text as jsoncpp's reading of its tree does (tests/ReceiptResultReference.h).
// The first byte says what the rest is: below 0x80, a print text for parsePacket, whose result
// is read (the byte picks the POS type as in fuzz_parsePacket); from 0x80 up, a JSON text of its
// own, read as it stands.

#include "agent/controller/ReceiptResult.h"
#include "agent/controller/tests/ReceiptResultReference.h"
#include "parser/Trevolin.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kTypes[] = {"qapos", "espos", "okpos", "netpos", "posbank", "arumnet", "pops", "QAPOS"};

[[noreturn]] void Fail(const char* what, const std::string& json) {
    std::fprintf(stderr, "fuzz_receiptResult: %s\n%s\n", what, json.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string json;
    if (data[0] < 0x80) {
        std::vector<char> text(data + 1, data + size);
        text.push_back('\0');
        parsePacket(kTypes[data[0] % 8], 0, text.data(), json);
    } else {
        json.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    ReceiptResult expected;
    ReceiptResult got;
    const bool expectedJson = receipttest::ReadWithJsoncpp(json, expected);
    if (ReadReceiptResult(json, got) != expectedJson) Fail("the two readings judge the text differently", json);
    if (!expectedJson) return 0;
    if (got.result != expected.result) Fail("\"result\" differs", json);
    if (got.sumPrice != expected.sumPrice) Fail("\"sumPrice\" differs", json);
    if (got.totalPrice != expected.totalPrice) Fail("\"totalPrice\" differs", json);
    if (got.menu != expected.menu) Fail("the menu text differs", json);
    return 0;
}
