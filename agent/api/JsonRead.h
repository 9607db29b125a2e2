#pragma once

// Safe reading of server answers. A member that is missing, or that holds another kind than
// the one asked for, reads as missing (0, the empty text, false, an empty list); nothing here
// ever throws, whatever the server sent. Safe from any thread.

#include "shared/codec/LogPrivacy.h"

#include <string>
#include <vector>

#include <json/value.h>

namespace api {

// A signed 32-bit JSON integer member; 0 when missing, not an integer or out of range.
int GetInt(const Json::Value& object, const char* key);
// A text member; empty when missing or not a text.
std::string GetText(const Json::Value& object, const char* key);
// The truth of a member: true for the literal true, a number other than 0, a non-empty text,
// array or object; false for false, 0, an empty text, null or a missing member.
bool GetTruth(const Json::Value& object, const char* key);
// An object member, or a null value.
const Json::Value& GetObject(const Json::Value& object, const char* key);
// An array member, or an empty array.
const Json::Value& GetArray(const Json::Value& object, const char* key);

// The text of root with the value at each path (keys from the top, e.g. {"data", "otp"})
// replaced by kMask, written in the project's styled layout; a path that leads nowhere, or
// through a member that is not an object, masks nothing. For log lines only. The tree is not
// copied: the masked values are swapped out while root is written and swapped back before
// this returns (also when the writer throws), so root ends as it was; no other thread may read
// root meanwhile.
using KeyPath = std::vector<const char*>;
std::string WriteMasked(Json::Value& root, const std::vector<KeyPath>& paths);

// What a log line shows in place of a secret.
inline constexpr const char* kMask = kLogMask;

}  // namespace api
