#pragma once

// What the main log may show of a member. The log is kept for weeks in plain files, so a
// line that names a member shows the phone number only by its last four digits and leaves
// the name, age and sex out; secrets (passwords, tokens, codes) never appear at all. Every
// line keeps its shape: only the values change. Every function is safe from any thread.
//
//   phone      "01012345678"  ->  "*******5678"
//   user_name, age, sex       ->  kLogMask

#include <cstddef>
#include <string>
#include <string_view>

// What a log line shows in place of a secret or a member's personal value.
inline constexpr const char* kLogMask = "********";

// A phone number as a log line shows it: every character but the last four becomes "*"
// (a text of four characters or fewer stays as it is).
std::string MaskPhone(std::string_view phone);
// MaskPhone over size bytes at text, in place (the length stays).
void MaskPhoneInPlace(char* text, std::size_t size);

// How MaskMemberData shows the value of a member named key: as it is, by MaskPhone, or as
// kLogMask. For writers that mask while they write, once for every member: told apart by the
// key's length first.
enum class MemberPrivacy { Shown, Phone, Personal };
inline MemberPrivacy PrivacyOf(std::string_view key) {
    switch (key.size()) {
    case 3: return key == "age" || key == "sex" ? MemberPrivacy::Personal : MemberPrivacy::Shown;
    case 5: return key == "phone" ? MemberPrivacy::Phone : MemberPrivacy::Shown;
    case 9: return key == "user_name" ? MemberPrivacy::Personal : MemberPrivacy::Shown;
    default: return MemberPrivacy::Shown;
    }
}

// A JSON text (8-bit: CP949 or UTF-8) as a log line may show it: the values of members named
// "phone" masked by MaskPhone, those of "user_name", "age" and "sex" replaced by kLogMask,
// wherever they stand; everything else byte for byte as it was. A text that is not JSON is
// masked as far as it reads as JSON, and a text without such members comes back unchanged.
std::string MaskMemberData(std::string_view json);

// A wire text of an API body (percent form, as the offline store keeps them) as a log line
// may show it: the wire form of its decoded body masked by MaskMemberData, or the text as it
// is when its body holds no member data or it does not decode.
std::string MaskWireBody(std::string_view wire);
