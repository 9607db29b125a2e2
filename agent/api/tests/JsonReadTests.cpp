// The masked log text of an answer, and that writing it leaves the answer as it was.

#include "agent/api/JsonRead.h"

#include "shared/json/JsonWriter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Holds each shape a path can meet: a text at the top, texts inside an object, a list and a nested
// object. The note's value is the word data, so a path through it ends at a text. Each call builds
// a fresh tree to compare with.
Json::Value Answer() {
    Json::Value root;
    root["code"] = "G0000";
    root["token"] = "T-secret";
    root["data"]["otp"] = "123456";
    root["data"]["passwd"] = "1234";
    root["data"]["list"].append("x");
    root["data"]["nested"]["deep"] = 7;
    root["note"] = "data";
    return root;
}

TEST(WriteMasked, MasksWhatThePathsReachAndLeavesTheRootAsItWas) {
    struct Case {
        const char* name;
        std::vector<api::KeyPath> paths;
        std::vector<api::KeyPath> masked;  // the members that show kMask
    };
    const std::vector<Case> cases = {
        {"top level", {{"token"}}, {{"token"}}},
        {"nested", {{"data", "otp"}}, {{"data", "otp"}}},
        {"several", {{"data", "otp"}, {"data", "passwd"}, {"token"}}, {{"data", "otp"}, {"data", "passwd"}, {"token"}}},
        {"missing member", {{"data", "pin"}}, {}},
        {"missing parent", {{"rating", "key"}}, {}},
        {"parent not an object", {{"note", "x"}}, {}},
        {"array on the way", {{"data", "list", "x"}}, {}},
        {"whole object", {{"data"}}, {{"data"}}},
        // A later path sees what an earlier one masked.
        {"inside a masked member", {{"data"}, {"data", "otp"}}, {{"data"}}},
        {"twice", {{"token"}, {"token"}}, {{"token"}}},
        {"empty path", {{}}, {}},
    };
    for (const Case& c : cases) {
        Json::Value expected = Answer();
        // Only members that exist may be listed in masked, since operator[] would add a missing
        // one to the expected tree.
        for (const api::KeyPath& path : c.masked) {
            Json::Value* node = &expected;
            for (const char* key : path) node = &(*node)[key];
            *node = api::kMask;
        }
        Json::Value root = Answer();
        EXPECT_EQ(api::WriteMasked(root, c.paths), json::WriteStyled(expected)) << c.name;
        // The path given twice matters here: a writer that masks in place and puts values back
        // must restore the token itself, not the mask its second visit found.
        EXPECT_TRUE(root == Answer()) << c.name << ": " << json::WriteStyled(root);
    }
}

}  // namespace
