#pragma once

// The text of the answer log "Json 응답: %s" for an answer that carries secrets, written from the
// decoded answer in place.
//
// The line shows jsoncpp's tree of the answer with the secrets replaced by kMask, written in the
// styled layout (json::WriteStyled: members in key order, a key named twice shown once with its
// later value, integers in their shortest form), and then masked as MaskMemberData masks member
// data. Building that tree costs more than the rest of a member look-up's client work, so plain
// JSON (the text ReadPlainJson takes, which is what the server sends) is written straight from
// its text in one pass (an object's member lines put in key order where the text has them in
// another), or through a flat list of the values of an object whose keys hold escapes or an
// array that may go on one line; any other text is left to the caller, which writes the line
// from jsoncpp's tree as before.

#include "agent/api/JsonRead.h"

#include <string>
#include <string_view>
#include <vector>

namespace api {

// Writes into out exactly MaskMemberData(WriteMasked(root, paths)), root being the value
// ReadAnswer reads from text. False, with out unspecified, when text is not plain JSON; throws
// nothing but std::bad_alloc. Safe from any thread.
bool WriteMaskedAnswer(std::string_view text, const std::vector<KeyPath>& paths, std::string& out);

}  // namespace api
