#pragma once

// The cashier's moves on the running agent's windows, made through the probe; the suite's
// fixtures share them. A move that cannot be made fails the test.

#include "acceptance/shop/Shop.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/PhoneInputDlg.h"
#include "agent/dialogs/SavUseSelectDlg.h"
#include "agent/main/tests/AgentHarness.h"
#include "agent/ui/NumPadDlg.h"

#include <string>

#include <gtest/gtest.h>

namespace acceptance {

// The number pad's key of a digit.
inline int DigitKey(char digit) {
    return static_cast<int>(digit == '0' ? CNumPadDlg::kZeroKey : CNumPadDlg::kFirstKey + (digit - '1'));
}

// The floating window clicked: its sub-buttons come up.
inline void OpenSubButtons(Shop& shop) {
    const auto main = shop.probe.WaitWindow([](const agenttest::ProbeWindow& w) { return agenttest::IsMainWindow(w); });
    ASSERT_TRUE(main);
    ASSERT_TRUE(shop.probe.Ok("click " + main->hwnd));
    ASSERT_TRUE(shop.Visible(IDC_BTN_POINT)) << shop.Log();
}

inline void TypeDigits(Shop& shop, const std::string& digits) {
    for (char digit : digits) ASSERT_TRUE(shop.ClickControl(DigitKey(digit))) << digit;
}

// The cashier types the member's number: sub-button 적립/사용, the phone after its leading
// "010", 입력 (with a receipt waiting, its save goes).
inline void CashierEntersThePhone(Shop& shop, const std::string& phone) {
    OpenSubButtons(shop);
    ASSERT_TRUE(shop.ClickControl(IDC_BTN_POINT));
    ASSERT_TRUE(shop.ClickControl(CSavUseSelectDlg::kPhoneButton)) << shop.Log();
    ASSERT_TRUE(shop.WaitForLog("CBrellixDlg::ShowPhoneInputDialog")) << shop.Log();
    TypeDigits(shop, phone.substr(3));
    ASSERT_TRUE(shop.ClickControl(CPhoneInputDlg::kInputButton)) << shop.Log();
}

// The same with no receipt waiting: the member card opens.
inline void CashierTypesThePhone(Shop& shop, const std::string& phone) {
    CashierEntersThePhone(shop, phone);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(shop.WaitForLog("CBrellixDlg::ShowMemberInfoDialog")) << shop.Log();
}

}  // namespace acceptance
