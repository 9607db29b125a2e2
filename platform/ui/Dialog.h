#pragma once

// Dialogs: a window made from a template, with the dialog manager's keys (Tab moves the
// focus among WS_TABSTOP controls, backwards with Shift held; Enter is IDOK, Escape is
// IDCANCEL) and two ways to run.
//
//   modal     DoModal creates the window, runs OnInitDialog (which may run a modal box of its
//             own), disables the owner, and runs a nested message loop until EndDialog or a
//             quit; then it hides the window, enables the owner, calls the (virtual)
//             DestroyWindow and returns the EndDialog result, or -1 after a quit.
//   modeless  Create makes the window and runs OnInitDialog; the owner destroys it.
//
// Templates are registered by id by the program's resources (RegisterDialogTemplate); their
// sizes and positions are in pixels.

#include "platform/ui/Wnd.h"

#include <optional>
#include <string>
#include <vector>

namespace ui {

enum class ControlKind { Static, Edit, PushButton, DefPushButton, CheckBox, GroupBox, DropDownList };

struct ControlTemplate {
    ControlKind kind = ControlKind::Static;
    UINT id = 0;
    std::wstring text;
    RECT rect{};
    DWORD style = 0;  // extra styles: WS_TABSTOP, ES_NUMBER, ES_PASSWORD ...
};

struct DialogTemplate {
    DWORD style = WS_POPUP;
    DWORD exStyle = 0;
    RECT rect{0, 0, 100, 100};  // size, and place when not centred
    bool centre = false;        // DS_CENTER
    std::wstring title;
    std::wstring className;  // empty: the standard dialog class "#32770"
    std::vector<ControlTemplate> controls;
};

// Makes id name this template for every later Create or DoModal. Safe from any thread.
void RegisterDialogTemplate(UINT id, DialogTemplate dialogTemplate);
std::optional<DialogTemplate> FindDialogTemplate(UINT id);

// Dialog units of the standard templates ("MS Shell Dlg" 8) in pixels.
RECT DialogUnitsToPixels(int x, int y, int cx, int cy);

class CDialog : public CWnd {
public:
    CDialog() = default;
    explicit CDialog(UINT nIDTemplate, CWnd* pParent = nullptr) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParent) {}
    ~CDialog() override;

    // Modeless: FALSE when the template is unknown, the window cannot be made, or
    // OnInitDialog destroyed it.
    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    virtual std::intptr_t DoModal();
    // Ends a modal loop with nResult; a modeless dialog is hidden (its owner destroys it).
    void EndDialog(int nResult);
    bool IsModal() const { return m_bModal; }

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnClose() override;

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;

protected:
    BOOL CreateFromTemplate(UINT nIDTemplate, CWnd* pParentWnd);
    // Moves the focus to the next (or previous) WS_TABSTOP control.
    void NextDlgCtrl(bool forward = true);

private:
    std::vector<std::unique_ptr<CWnd>> m_templateControls;
    bool m_bModal = false;
    bool m_bEndModal = false;
    int m_nModalResult = -1;
};

}  // namespace ui
