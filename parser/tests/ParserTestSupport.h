#pragma once

// Helpers for the parser tests: texts written in UTF-8 in the tests and handed to the
// parser in code page 949, and the expected results built through the project's JSON writer.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

namespace parsertest {

// The code page 949 bytes of a UTF-8 text.
std::string Cp(std::string_view utf8);

// Lines joined with CR LF, converted to code page 949.
std::string PrintText(const std::vector<std::string>& utf8Lines);

// parsePacket on a writable copy of text (which ends at its first NUL, as for the agent).
std::string Parse(const std::string& posType, std::string_view text, int reserved = 0);

struct Item {
    std::string name;  // UTF-8
    std::string amount;
    std::string price;
};

// The expected JSON text of a receipt, with its strings converted to code page 949.
std::string Receipt(const std::vector<Item>& menu, std::optional<std::string> sumPrice = std::nullopt,
                    std::optional<std::string> totalPrice = std::nullopt);

// The expected JSON text of a print that is not a receipt.
std::string NotReceipt();

// Parses a JSON text as the agent does; fails the test when it is not JSON.
Json::Value ReadJson(const std::string& text);

}  // namespace parsertest
