#pragma once

// CNumPadDlg: the on-screen number pad inside the phone input, manual save, use and search
// dialogs. It only forwards its keys: each release reaches the owner as WM_BUTTONUP with the
// key's id (8017-8026 the digits 1-9 and 0, 8027 "Clear" or "000", 8028 backspace).

#include "agent/ui/SkinDialog.h"

class CNumPadDlg : public CSkinDialog {
public:
    CNumPadDlg() : CSkinDialog(SkinFrame{0, 0, false}) {}
    ~CNumPadDlg() override;

    // A child of pParent with its twelve keys, 340 x 162. FALSE when the window or a key
    // cannot be made.
    virtual BOOL Create(UINT nIDTemplate, BOOL bClearKey, ui::CWnd* pParent);
    // Gives every key white text with a 0x9C9B9A shadow: 8027 the key font, the others the
    // digit font (both stored by the owner first).
    void ApplyFont();

    ui::CFont* m_pDigitFont = nullptr;
    ui::CFont* m_pKeyFont = nullptr;
    BOOL m_bClearKey = 0;

    static constexpr UINT kFirstKey = 8017;      // the digit 1; the digits 2-9 follow
    static constexpr UINT kLastDigitKey = 8025;  // the digit 9
    static constexpr UINT kZeroKey = 8026;
    static constexpr UINT kClearKey = 8027;
    static constexpr UINT kBackKey = 8028;

protected:
    void OnPaint() override;
    LRESULT OnButtonUp(WPARAM nID, LPARAM lParam) override;
};
