// Any text reads through ReadAnswer as jsoncpp's reader reads it: the same refusal, or the same
// value (kinds included). A text jsoncpp throws for is refused. A difference aborts.

#include "agent/api/AnswerReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <json/reader.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::unique_ptr<Json::CharReader> reference = [] {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    Json::Value expected;
    std::string errors;
    bool expectedOk = false;
    try {
        expectedOk = reference->parse(text.data(), text.data() + text.size(), &expected, &errors);
    } catch (const Json::Exception&) {
        expectedOk = false;
    }
    Json::Value root;
    const bool ok = api::ReadAnswer(text, root);
    if (ok != expectedOk || (ok && !(root == expected))) std::abort();
    return 0;
}
