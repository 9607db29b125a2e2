#pragma once

// CPhoneInputDlg: the cashier types the customer's mobile number on the number pad. The text
// keeps its dashes as typed ("010-1234-5678"); a valid number goes into the member record of
// a fresh transaction with a new visit key, and (IDD_PHONEINPUT_DIALOG, RV_SUCCESS) tells the
// main window to go on. The dialog never closes itself.
//
// UI thread only. The fonts are the main window's and must outlive the dialog.

#include "agent/ui/NumPadDlg.h"
#include "agent/ui/SkinDialog.h"

#include <memory>
#include <string>

class CPhoneInputDlg : public CSkinDialog {
public:
    CPhoneInputDlg();
    ~CPhoneInputDlg() override;

    static constexpr UINT kInputButton = 8016;
    static constexpr RECT kNumberArea{10, 214, 342, 258};

    // Builds the dialog from nIDTemplate (202) under pParent (null: the desktop) with its
    // number pad ("Clear" variant) at (10, 270); pMainWnd receives the results. FALSE when a
    // window, the pad, the background or a button cannot be made.
    virtual BOOL Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent, int nOffline);
    // Fonts 3, 4, 6 bold and 7 bold of the main window (heights 18, 22, 26, 44).
    void SetFontA(ui::CFont* pLabelFont, ui::CFont* pCaptionFont, ui::CFont* pPadFont, ui::CFont* pNumberFont);

    // The key rules on a phone text (exposed for their tests): a digit, "Clear", erase.
    static void AppendDigit(std::wstring& text, wchar_t digit);
    static void Erase(std::wstring& text);
    // Whether the text is a mobile number the server takes.
    static bool IsValidNumber(const std::wstring& text);

    ui::CFont* m_pCaptionFont = nullptr;
    ui::CFont* m_pLabelFont = nullptr;
    ui::CFont* m_pNumberFont = nullptr;
    ui::CFont* m_pPadFont = nullptr;
    std::unique_ptr<CNumPadDlg> m_pNumPad;
    std::wstring m_strPhone = L"010-";
    int m_nOffline = 0;

protected:
    void PaintContent(ui::CDC* pMem, ui::CDC* pSource) override;
    LRESULT OnButtonUp(WPARAM nID, LPARAM lParam) override;

private:
    void Confirm();
};
