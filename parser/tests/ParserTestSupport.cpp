/*
 * Prepares parser input and expected output for the tests. Input goes through Cp into a writable,
 * NUL-ended buffer that parsePacket may split; expected values take the same conversion and are
 * laid out by json::WriteStyled, so whole texts can be compared. ReadJson serves the tests that
 * look at single fields instead.
 */
#include "parser/tests/ParserTestSupport.h"

#include "parser/Trevolin.h"
#include "platform/text/Text.h"
#include "shared/json/JsonWriter.h"

#include <gtest/gtest.h>
#include <json/reader.h>

namespace parsertest {

std::string Cp(std::string_view utf8) { return text::Ansi(utf8); }

std::string PrintText(const std::vector<std::string>& utf8Lines) {
    std::string joined;
    for (const std::string& line : utf8Lines) joined += line + "\r\n";
    return Cp(joined);
}

std::string Parse(const std::string& posType, std::string_view text, int reserved) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    std::string out = "previous content";
    parsePacket(posType, reserved, buffer.data(), out);
    return out;
}

std::string Receipt(const std::vector<Item>& menu, std::optional<std::string> sumPrice,
                    std::optional<std::string> totalPrice) {
    Json::Value root;
    root["result"] = "success";
    root["menucount"] = static_cast<Json::UInt>(menu.size());
    // Stays null when menu is empty, since only append turns it into an array; a receipt without
    // items thus expects null, not [].
    root["menu"] = Json::Value();
    for (const Item& item : menu) {
        Json::Value entry;
        entry["name"] = Cp(item.name);
        entry["amount"] = Cp(item.amount);
        entry["price"] = Cp(item.price);
        root["menu"].append(entry);
    }
    if (sumPrice) root["sumPrice"] = Cp(*sumPrice);
    if (totalPrice) root["totalPrice"] = Cp(*totalPrice);
    return json::WriteStyled(root);
}

std::string NotReceipt() { return "{\n   \"result\" : \"isnotreceipt\"\n}\n"; }

Json::Value ReadJson(const std::string& text) {
    Json::Value value;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(text, value, true)) << reader.getFormattedErrorMessages();
    return value;
}

}  // namespace parsertest
