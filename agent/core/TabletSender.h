#pragma once

// What the dialogs send to the tablet on their own: the screen it shows and the result of a
// save. The tablet link (CTCPIPClient) implements it, so the dialogs need not know the link.

#include "agent/core/records/CouponList.h"

// The tablet's screens: the one field of 0x13 (ITabletSender::SendDisplay). 0xC7 is never sent.
namespace tablet::screen {
inline constexpr const char* kPhoneInput = "0xC1";  // a payment was detected, no member yet
inline constexpr const char* kIdle = "0xC2";        // back to idle
inline constexpr const char* kSaveStep = "0xC3";
inline constexpr const char* kUseStep = "0xC4";
inline constexpr const char* kUsePassword = "0xC5";   // the member types the use password
inline constexpr const char* kSmsCode = "0xC6";       // the member types the SMS code
inline constexpr const char* kOperatorMenu = "0xC8";  // the cashier opened a sub-button's dialog
}  // namespace tablet::screen

class ITabletSender {
public:
    virtual ~ITabletSender() = default;
    // Shows one of the tablet's screens (tablet::screen).
    virtual void SendDisplay(const char* screenCode) = 0;
    // The result of a save, with the coupons that were used.
    virtual void SendUseSaveResult(const VCOUPONLIST* coupons) = 0;
};

// The agent's tablet link while it has one, else null. Defined beside the link.
ITabletSender* TabletSender();
