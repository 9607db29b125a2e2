// Any text reads through ReadAnswer as jsoncpp's reader reads it: the same refusal, or the same
// value (kinds included). A text jsoncpp throws for is refused. A text read in place as a member
// look-up answer or a history answer fills its record as the reading of jsoncpp's tree does, and
// only plain JSON is read in place. The masked answer line written from the text in place is, byte for byte, the
// line written from the tree and the line as it was built before (MaskedAnswerReference.h), and only plain JSON
// is written in place. A difference aborts.

#include "agent/api/AnswerReader.h"
#include "agent/api/HistoryAnswer.h"
#include "agent/api/JsonRead.h"
#include "agent/api/MaskedAnswer.h"
#include "agent/api/MemberAnswer.h"
#include "agent/api/tests/JsoncppReference.h"
#include "agent/api/tests/MaskedAnswerReference.h"
#include "agent/api/tests/SameHistory.h"
#include "shared/codec/LogPrivacy.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void CompareLookUp(const std::string& text, bool plain, const Json::Value& tree) {
    for (const bool light : {false, true}) {
        std::string directCode;
        CMemberParam direct;
        const bool inPlace = api::ReadTopText(
            text, directCode, [&](auto& source, auto data) { api::ReadMemberData(source, data, light, direct); });
        if (inPlace != plain) std::abort();
        if (!inPlace) return;
        std::string treeCode;
        CMemberParam fromTree;
        api::ReadTopTree(tree, treeCode,
                         [&](auto& source, auto data) { api::ReadMemberData(source, data, light, fromTree); });
        if (directCode != treeCode || !(direct == fromTree)) std::abort();
    }
}

void CompareHistory(const std::string& text, bool plain, const Json::Value& tree) {
    CHistoryParam before;
    before.phone = "5678";
    before.customer_list.emplace_back();
    for (const auto kind : {api::HistoryPage::Query, api::HistoryPage::Latest, api::HistoryPage::AfterCancel}) {
        std::string directCode;
        CHistoryParam direct;
        const bool inPlace = api::ReadTopText(text, directCode, [&](auto& source, auto data) {
            api::ReadHistoryData(source, data, kind, before, direct);
        });
        if (inPlace != plain) std::abort();
        if (!inPlace) return;
        std::string treeCode;
        CHistoryParam fromTree;
        api::ReadTopTree(tree, treeCode,
                         [&](auto& source, auto data) { api::ReadHistoryData(source, data, kind, before, fromTree); });
        if (directCode != treeCode || !apitest::SameHistory(direct, fromTree)) std::abort();
    }
}

// tree: what ReadAnswer read from the text, when it read (parsed).
void CompareAnswerLine(const std::string& text, bool plain, bool parsed, Json::Value& tree) {
    static const std::vector<std::vector<api::KeyPath>> kMaskSets = {
        {{"data", "passwd"}}, {{"token"}, {"data_key"}}, {{"data", "otp"}}, {{"data"}, {"data", "otp"}}};
    for (const auto& masks : kMaskSets) {
        std::string line;
        const bool written = api::WriteMaskedAnswer(text, masks, line);
        std::string before;
        const bool beforeWritten = apitest::WriteMaskedAnswerReference(text, masks, before);
        if (written != plain || written != beforeWritten) std::abort();
        if (!written) continue;
        if (line != before) std::abort();
        if (!parsed || line != MaskMemberData(api::WriteMasked(tree, masks))) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Json::Value expected;
    const bool expectedOk = apitest::ReadWithJsoncpp(text, expected);
    Json::Value root;
    const bool ok = api::ReadAnswer(text, root);
    if (ok != expectedOk || (ok && !(root == expected))) std::abort();
    Json::Value plainRoot;
    const bool plain = api::ReadPlainJson(text, plainRoot);
    CompareLookUp(text, plain, expected);
    CompareHistory(text, plain, expected);
    CompareAnswerLine(text, plain, ok, root);
    return 0;
}
