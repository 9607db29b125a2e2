#pragma once

// The wire form as the peers speak it. A peer keeps its texts in UTF-8, so it skips the
// agent's code page step but otherwise shares the agent's codec and its rotation constant:
//
//   UTF-8 --> percent form (API bodies) --> Base64 --> last kWireRotation characters to the front

#include <optional>
#include <string>
#include <string_view>

namespace peers {

enum class Percent : bool { Off, On };
// Whether the Base64 keeps its "=" padding; a peer may leave it out, and the agent reads both.
enum class Padding : bool { Off, On };

// The wire form of a UTF-8 text.
std::string WireEncode(std::string_view utf8, Percent percent = Percent::On, Padding padding = Padding::On);

// The UTF-8 text of a wire form, as the agent decodes it (quotes and surrounding blanks
// dropped, "+" after Base64 read as a blank). Empty optional when the text is not Base64.
std::optional<std::string> WireDecode(std::string_view wire, Percent percent = Percent::On);

}  // namespace peers
