// Any text reads through ReadAnswer as jsoncpp's reader reads it: the same refusal, or the same
// value (kinds included). A text jsoncpp throws for is refused. A text read in place as a member
// look-up answer fills the member as the reading of jsoncpp's tree does, and only plain JSON is
// read in place. A difference aborts.

#include "agent/api/AnswerReader.h"
#include "agent/api/MemberAnswer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <json/reader.h>

namespace {

void CompareLookUp(const std::string& text, bool plain, const Json::Value& tree) {
    for (const bool light : {false, true}) {
        std::string directCode;
        CMemberParam direct;
        const bool inPlace = api::ReadTopText(text, directCode, [&](auto& source, auto data) {
            api::ReadMemberData(source, data, light, direct);
        });
        if (inPlace != plain) std::abort();
        if (!inPlace) return;
        std::string treeCode;
        CMemberParam fromTree;
        api::ReadTopTree(tree, treeCode, [&](auto& source, auto data) {
            api::ReadMemberData(source, data, light, fromTree);
        });
        if (directCode != treeCode || !(direct == fromTree)) std::abort();
    }
}

}  // namespace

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
    Json::Value plainRoot;
    CompareLookUp(text, api::ReadPlainJson(text, plainRoot), expected);
    return 0;
}
