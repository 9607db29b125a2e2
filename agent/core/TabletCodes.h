#pragma once

// The codes of the tablet frames' payloads ("0x16|...|"), as the link sends and reads them.
// The screens that 0x13 shows are tablet::screen (TabletSender.h).

namespace tablet::code {
// From the tablet.
inline constexpr int kHello = 0x11;       // the application's version
inline constexpr int kCancel = 0x13;      // the customer cancelled
inline constexpr int kInput = 0x14;       // the customer started typing the number
inline constexpr int kQuery = 0x15;       // the customer's number
inline constexpr int kConfirm = 0x1A;     // the code the member typed
inline constexpr int kSmsRequest = 0x1D;  // a new SMS code asked
// To the tablet.
inline constexpr int kInit = 0x12;           // the store's settings and countdown lengths
inline constexpr int kDisplay = 0x13;        // a screen (tablet::screen)
inline constexpr int kMemberInfo = 0x16;     // the member summary
inline constexpr int kUseSaveResult = 0x17;  // the result of a use and save
inline constexpr int kFile = 0x1B;           // a file pushed to the tablet
inline constexpr int kCodeResult = 0x1C;     // the result of the member's code
inline constexpr int kCount = 0x1E;          // a countdown's seconds left
// Both ways.
inline constexpr int kPing = 0x19;
}  // namespace tablet::code
