#pragma once

// CSetupDlg: the shop owner's display settings. Three groups of radio choices drawn as toggle
// buttons: the popup view mode (popup or icon), the seconds the customer has to finish the
// phone number (5, 10, 15) and the seconds the tablet waits after a payment before it asks for
// the number (3, 10, 15). A click on a choice's text selects it as its button does. Nothing
// leaves the dialog until "저장하기": then the chosen values go to the main window through
// the save hook, and RV_SUCCESS is posted (the main window writes the registry and tells the
// tablet); the close button posts RV_CLOSE. Enter and Escape do nothing.
//
// UI thread only. The fonts are the main window's and must outlive the dialog.

#include "agent/ui/SkinDialog.h"

#include <functional>

class CSetupDlg : public CSkinDialog {
public:
    static constexpr UINT kPopupMode = 8101;
    static constexpr UINT kIconMode = 8102;
    static constexpr UINT kPhone5 = 8103;
    static constexpr UINT kPhone10 = 8104;
    static constexpr UINT kPhone15 = 8105;
    static constexpr UINT kPayment3 = 8106;
    static constexpr UINT kPayment10 = 8107;
    static constexpr UINT kPayment15 = 8108;
    static constexpr UINT kSaveButton = 8109;

    // Receives the chosen PopupViewMode, PhoneInputTime and PaymentAfterTime on a save, before
    // RV_SUCCESS is posted.
    using SaveHook = std::function<void(int popupViewMode, int phoneInputTime, int paymentAfterTime)>;

    CSetupDlg();
    ~CSetupDlg() override;

    // Builds the dialog from nIDTemplate (256) under pParent (the desktop: null); pMainWnd
    // receives the results. 8101, 8104 and 8107 start checked. FALSE when the window, the
    // background or a button cannot be made.
    virtual BOOL Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent);
    // Title (22 px, also the save caption), section (14), choice (16) and question (18) fonts.
    void SetFontA(ui::CFont* pTitle, ui::CFont* pSection, ui::CFont* pChoice, ui::CFont* pQuestion);
    // Checks the choices matching the current settings; values no choice offers check the
    // default (10 s).
    void SetSetupInfo(int nPopupViewMode, int nPhoneInputTime, int nPaymentAfterTime);
    void SetSaveHook(SaveHook hook) { m_onSave = std::move(hook); }

    // The values the checked choices stand for.
    int PopupViewMode();
    int PhoneInputTime();
    int PaymentAfterTime();

    ui::CFont* m_pTitleFont = nullptr;
    ui::CFont* m_pSectionFont = nullptr;
    ui::CFont* m_pChoiceFont = nullptr;
    ui::CFont* m_pQuestionFont = nullptr;

protected:
    void PaintContent(ui::CDC* pMem, ui::CDC* pSource) override;
    LRESULT OnButtonUp(WPARAM nID, LPARAM lParam) override;
    void OnLButtonUp(UINT flags, POINT point) override;

private:
    // Checks id and unchecks the others of its group; false for an id of no group.
    bool Select(UINT id);
    bool IsChecked(UINT id);

    SaveHook m_onSave;
};
