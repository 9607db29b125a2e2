// libFuzzer target: any byte sequence must give a JSON text that the agent can read, in the
// exact layout of the project's JSON writer, without touching memory outside the input.
// The first byte picks the POS type ('0' to '6', '7' an unknown name); the rest is the
// print text, which ends at its first NUL as it does for the agent.

#include "parser/Trevolin.h"
#include "shared/json/JsonWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <json/reader.h>

namespace {

const char* const kTypes[] = {"qapos", "espos", "okpos", "netpos", "posbank", "arumnet", "pops", "QAPOS"};

[[noreturn]] void Fail(const char* what, const std::string& out) {
    std::fprintf(stderr, "fuzz_parsePacket: %s\n%s\n", what, out.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string type = kTypes[data[0] % 8];
    std::vector<char> text(data + 1, data + size);
    text.push_back('\0');

    std::string out;
    parsePacket(type, 0, text.data(), out);

    Json::Value value;
    Json::Reader reader;
    if (!reader.parse(out, value, false) || !value.isObject()) Fail("the result is no JSON object", out);
    if (json::WriteStyled(value) != out) Fail("the result is not in the writer's layout", out);
    const Json::Value& result = value["result"];
    if (!result.isString() || (result.asString() != "success" && result.asString() != "isnotreceipt"))
        Fail("the result has no valid \"result\"", out);
    if (result.asString() == "success" && value["menucount"].asUInt() != value["menu"].size())
        Fail("menucount differs from the number of items", out);
    return 0;
}
