#pragma once

// The code page 949 tables that gen_cp949_tables writes at build time from iconv (see
// tools/GenCp949Tables.cpp); Text.cpp lays them out for its conversions.

#include <cstddef>
#include <cstdint>

namespace text::cp949 {

inline constexpr int kFirstLead = 0x81, kLastLead = 0xFE;
inline constexpr int kFirstTrail = 0x41, kLastTrail = 0xFE;
inline constexpr int kTrails = kLastTrail - kFirstTrail + 1;
inline constexpr int kLeads = kLastLead - kFirstLead + 1;

// The character of each high single byte 0x80 + i; 0 where the byte is none on its own.
extern const std::uint16_t kSingle[0x80];
// The character of each pair, at (lead - kFirstLead) * kTrails + trail - kFirstTrail; 0: none.
extern const std::uint16_t kPair[kLeads * kTrails];
// Every character from 0x80 up that the code page holds, in order, each followed by the bytes
// iconv writes for it (one byte below 0x100, else lead << 8 | trail).
extern const std::uint16_t kEncode[];
extern const std::size_t kEncodeCount;  // entries of kEncode, two per character

}  // namespace text::cp949
