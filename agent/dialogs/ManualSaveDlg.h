#pragma once

// CManualSaveDlg: the cashier saves points or stamps for the current member by hand. In a
// point store either a payment amount (the server's rules derive the points) or a number of
// points, in a stamp store a number of stamps. The save is the sale's (ISaleHost::SaveSale,
// the routine every road of a sale shares): online it goes out at once (CmdPointUseSave),
// offline it is kept in the offline store, which the agent sends later. A use that was
// confirmed for the member travels with the same save, and only such a use.
// Results go to the main window as (IDD_MANUALSAVE_DIALOG, RV_SUCCESS / RV_CANCEL / RV_CLOSE);
// the dialog never closes itself.
//
// UI thread only. The fonts are the main window's and must outlive the dialog.

#include "agent/ui/NumPadDlg.h"
#include "agent/ui/SkinDialog.h"

#include <memory>
#include <optional>
#include <string>

class CManualSaveDlg : public CSkinDialog {
public:
    CManualSaveDlg();
    ~CManualSaveDlg() override;

    static constexpr UINT kPaymentTab = 8046;
    static constexpr UINT kPointTab = 8047;
    static constexpr UINT kCancelButton = 8048;
    static constexpr UINT kSaveButton = 8049;
    static constexpr std::size_t kLongest = 13;  // digits

    // Builds the dialog from nIDTemplate (205) under pParent (the main window), with its
    // number pad at (10, 270) ("Clear" in a stamp store, "000" in a point store). nPaymentMode
    // 1: opened for a receipt whose payment waits in the receipt list. FALSE when a window,
    // the pad, the background or a button cannot be made.
    virtual BOOL Create(UINT nIDTemplate, ui::CWnd* pMainWnd, int nPaymentMode, ui::CWnd* pParent, int nStampFlag,
                        int nOffline);
    // Fonts 4, 3, 10, 6, 8 and 9 of the main window.
    void SetFontA(ui::CFont* pTitleFont, ui::CFont* pLabelFont, ui::CFont* pAmountFont, ui::CFont* pPadFont,
                  ui::CFont* pUnitFont, ui::CFont* pPointFont);

    // The typed text read as a number; nullopt when it does not fit an int (never clamped).
    static std::optional<int> ReadAmount(const std::wstring& typed);

    ui::CFont* m_pTitleFont = nullptr;
    ui::CFont* m_pLabelFont = nullptr;
    ui::CFont* m_pAmountFont = nullptr;
    ui::CFont* m_pPadFont = nullptr;
    ui::CFont* m_pUnitFont = nullptr;
    ui::CFont* m_pPointFont = nullptr;
    std::unique_ptr<CNumPadDlg> m_pNumPad;
    std::wstring m_strTyped = L"0";
    std::wstring m_strAmount = L"0";
    int m_nOffline = 0;
    int m_nStampFlag = 0;
    int m_nPaymentAmount = 0;
    int m_nSavePoint = 0;
    int m_nSaveStamp = 0;
    int m_nPaymentMode = 0;

protected:
    void PaintContent(ui::CDC* pMem, ui::CDC* pSource) override;
    LRESULT OnButtonUp(WPARAM nID, LPARAM lParam) override;

private:
    void AppendDigit(wchar_t digit);
    void SelectTab(UINT tab);
    // The save of 8049. The dialog may be gone when it returns (a box it shows runs a message
    // loop), so the caller looks at its window first.
    void Save();
    // A one-button notice owned by this dialog; false when the dialog was destroyed meanwhile.
    bool Notice(const std::wstring& title, const std::wstring& text);
    bool PaymentTab() const;
};
