#pragma once

// The please-wait panels: a plain window with one centred text of one or more lines, shown
// while the agent starts or stops (CIngDlg, text control 1017) and while the tablet link
// reconnects (CReconnectDlg, 1018). The presenter sets the text and places the panel.

#include "agent/res/DialogTemplates.h"
#include "agent/ui/UiTypes.h"

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

class CWaitPanel : public ui::CDialog {
public:
    // The standard creation, then the client rectangle is kept. FALSE when the window cannot
    // be made.
    BOOL Create(UINT nIDTemplate, ui::CWnd* pParent = nullptr) override;
    // Copies m_strText into the text control (bSaveAndValidate FALSE) or back.
    BOOL UpdateData(BOOL bSaveAndValidate = 1);
    void SetText(const ui::CString& text);

    RECT m_rect{-1, -1, -1, -1};
    ui::CString m_strText;
    ui::CStatic* m_pText = nullptr;  // the template's text control, owned by the dialog

protected:
    explicit CWaitPanel(UINT textId) : m_nTextId(textId) {}

private:
    UINT m_nTextId;
};

class CIngDlg : public CWaitPanel {
public:
    CIngDlg() : CWaitPanel(templates::kIngText) {}
};

class CReconnectDlg : public CWaitPanel {
public:
    CReconnectDlg() : CWaitPanel(templates::kReconnectText) {}
    // The text the presenter shows while the link is rebuilt.
    static constexpr const wchar_t* kText = L"테블릿에 재연결을 시도하고 있습니다...\n잠시만 기다려주십시오.";
};
