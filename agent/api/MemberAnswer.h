#pragma once

// The member look-up answer's `data` read into a member record, by either walk of AnswerSource.h;
// both give the same record for the same text.

#include "agent/api/AnswerSource.h"
#include "agent/core/records/MemberParam.h"

namespace api {

// Makes member a fresh record (as CMemberParam() makes it) and fills what the look-up answer's
// data holds; light leaves `sex` and `age` of the member unread. Lists follow the answer's
// arrays in their order, one record for each element (an element that is not an object gives
// a record of defaults); every point programme has `rate_base` 100.
void ReadMemberData(TextSource& source, TextSource::Value data, bool light, CMemberParam& member);
void ReadMemberData(TreeSource& source, const Json::Value& data, bool light, CMemberParam& member);

}  // namespace api
