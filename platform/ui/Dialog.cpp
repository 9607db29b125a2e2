/*
 * Builds dialog windows from registered templates and runs them. Creation copies a template out of
 * a locked map, makes the hidden window and its controls, calls OnInitDialog, settles the focus
 * and only then shows the window if the template asks for it. Create stops there, while DoModal
 * goes on to run a nested message loop until EndDialog raises a flag or the window is gone. Key
 * presses become focus moves, button clicks or WM_COMMAND messages, and the OK and Cancel commands
 * lead to EndDialog unless a derived class overrides them.
 */
#include "platform/ui/Dialog.h"

#include "platform/ui/Controls.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Probe.h"

#include <map>
#include <mutex>

namespace ui {

namespace {

struct Templates {
    std::mutex lock;
    std::map<UINT, DialogTemplate> byId;
};

// The map is never deleted, so it stays usable while static objects are destroyed at exit.
Templates& AllTemplates() {
    static auto* templates = new Templates;
    return *templates;
}

// The walk counts w itself and climbs only through child windows. A popup ends it, so a box owned
// by a dialog is not taken for part of that dialog.
bool IsDescendantOf(const CWnd* w, const CWnd* ancestor) {
    for (const CWnd* p = w; p; p = p->IsChild() ? p->GetParent() : nullptr)
        if (p == ancestor) return true;
    return false;
}

// The control a standard template line makes, created as a child of the dialog.
std::unique_ptr<CWnd> MakeControl(const ControlTemplate& c, CWnd* dialog) {
    const DWORD style = c.style | WS_CHILD | WS_VISIBLE;
    switch (c.kind) {
    case ControlKind::Static: {
        auto w = std::make_unique<CStatic>();
        if (!w->Create(c.text.c_str(), style, c.rect, dialog, c.id)) return nullptr;
        return w;
    }
    case ControlKind::Edit: {
        auto w = std::make_unique<CEdit>();
        if (!w->Create(style | WS_TABSTOP, c.rect, dialog, c.id)) return nullptr;
        w->SetWindowText(c.text);
        return w;
    }
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::CheckBox:
    case ControlKind::GroupBox: {
        auto w = std::make_unique<CButton>();
        DWORD kind = BS_PUSHBUTTON;
        if (c.kind == ControlKind::DefPushButton) kind = BS_DEFPUSHBUTTON;
        if (c.kind == ControlKind::CheckBox) kind = BS_AUTOCHECKBOX;
        if (c.kind == ControlKind::GroupBox) kind = BS_GROUPBOX;
        // A group box is only a frame and gets no tab stop here; the other buttons get one
        // whatever the template says.
        const DWORD tab = c.kind == ControlKind::GroupBox ? 0 : WS_TABSTOP;
        if (!w->Create(c.text.c_str(), style | kind | tab, c.rect, dialog, c.id)) return nullptr;
        return w;
    }
    case ControlKind::DropDownList: {
        auto w = std::make_unique<CComboBox>();
        if (!w->Create(style | WS_TABSTOP, c.rect, dialog, c.id)) return nullptr;
        return w;
    }
    }
    return nullptr;
}

bool IsDescendantFocus(const CWnd* dialog) {
    const CWnd* focus = CWnd::GetFocus();
    return focus && IsDescendantOf(focus, dialog);
}

}  // namespace

void RegisterDialogTemplate(UINT id, DialogTemplate dialogTemplate) {
    std::lock_guard lock(AllTemplates().lock);
    AllTemplates().byId[id] = std::move(dialogTemplate);
}

// The result is a copy made under the lock, so a later registration of the same id does not change
// a dialog being built.
std::optional<DialogTemplate> FindDialogTemplate(UINT id) {
    std::lock_guard lock(AllTemplates().lock);
    auto it = AllTemplates().byId.find(id);
    if (it == AllTemplates().byId.end()) return std::nullopt;
    return it->second;
}

RECT DialogUnitsToPixels(int x, int y, int cx, int cy) {
    // The base units of an 8-point dialog font at 96 dots per inch: 6 x 13 pixels.
    constexpr int kBaseX = 6, kBaseY = 13;
    // Division drops the fraction: 50 x 14 units give 75 x 22 pixels. The size is converted apart
    // from the position, so it does not vary with where a control stands.
    const int left = x * kBaseX / 4, top = y * kBaseY / 8;
    return RECT{left, top, left + cx * kBaseX / 4, top + cy * kBaseY / 8};
}

CDialog::~CDialog() {
    // The derived part is already gone, so the base version is named outright. The control objects
    // are members and outlive this call.
    if (m_hWnd) CWnd::DestroyWindow();
}

BOOL CDialog::CreateFromTemplate(UINT nIDTemplate, CWnd* pParentWnd) {
    const std::optional<DialogTemplate> t = FindDialogTemplate(nIDTemplate);
    if (!t) return 0;
    m_nIDTemplate = nIDTemplate;
    // A null parent keeps the one given to the constructor.
    if (pParentWnd) m_pParentWnd = pParentWnd;
    RECT rect = t->rect;
    // On a 1920 x 1080 screen, a 400 x 300 dialog gets the rectangle 760, 390, 1160, 690. A child
    // dialog keeps its template position.
    if (t->centre && !(t->style & WS_CHILD)) {
        const SIZE screen = GetScreenSize();
        const int w = rect.right - rect.left, h = rect.bottom - rect.top;
        rect = RECT{(screen.cx - w) / 2, (screen.cy - h) / 2, (screen.cx - w) / 2 + w, (screen.cy - h) / 2 + h};
    }
    const wchar_t* className = t->className.empty() ? L"#32770" : t->className.c_str();
    // WS_VISIBLE is held back so that no half-built dialog shows. A child dialog takes its
    // template id as its control id.
    if (!CreateEx(t->exStyle, className, t->title.c_str(), t->style & ~WS_VISIBLE, rect, m_pParentWnd,
                  (t->style & WS_CHILD) ? nIDTemplate : 0))
        return 0;
    for (const ControlTemplate& c : t->controls) {
        auto control = MakeControl(c, this);
        if (!control) {
            DestroyWindow();
            return 0;
        }
        m_templateControls.push_back(std::move(control));
    }
    // Group boxes frame the controls that follow them in the template; with opaque child
    // pictures they must lie below those controls or they would cover them.
    for (std::size_t i = 0; i < t->controls.size(); ++i)
        if (t->controls[i].kind == ControlKind::GroupBox)
            m_templateControls[i]->SetWindowPos(HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The handlers below may destroy the window, so a copy of the handle is kept to ask IsWindow
    // about after each step.
    const HWND self = m_hWnd;
    SendMessage(WM_INITDIALOG);
    if (!IsWindow(self)) return 0;
    // TRUE from OnInitDialog asks for the default focus: the first tab stop, else the dialog.
    if (OnInitDialog() && IsWindow(self) && !IsDescendantFocus(this)) {
        NextDlgCtrl();
        if (!IsDescendantFocus(this)) SetFocus();
    }
    if (!IsWindow(self)) return 0;
    if (t->style & WS_VISIBLE) ShowWindow(SW_SHOW);
    return 1;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    // Set before creation because OnInitDialog may call EndDialog, which reads it.
    m_bModal = false;
    return CreateFromTemplate(nIDTemplate, pParentWnd);
}

std::intptr_t CDialog::DoModal() {
    // These are reset before creation, since OnInitDialog may already call EndDialog; the block
    // that shows and raises the box is then skipped. The result stays -1 if the loop ends without
    // EndDialog.
    m_bModal = true;
    m_bEndModal = false;
    m_nModalResult = -1;
    CWnd* owner = m_pParentWnd && m_pParentWnd->m_hWnd ? m_pParentWnd->GetTopLevelParent() : nullptr;
    // Only the handle is kept across the loop: the owner may be destroyed and deleted meanwhile.
    const HWND ownerHandle = owner ? owner->m_hWnd : nullptr;
    // An owner that was already disabled, for example by an outer modal box, must stay so when
    // this one ends.
    const bool ownerWasEnabled = owner && owner->IsWindowEnabled();
    if (!CreateFromTemplate(m_nIDTemplate, m_pParentWnd)) {
        m_bModal = false;
        return -1;
    }
    const HWND self = m_hWnd;
    if (ownerWasEnabled) owner->EnableWindow(0);
    if (!m_bEndModal) {
        ShowWindow(SW_SHOW);
        SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        // The test probe may have asked to answer this box as soon as it shows.
        if (const std::optional<int> answer = probe::TakeModalAnswer(self)) EndDialog(*answer);
    }
    RunMessageLoop(OnQuit::Leave, std::nullopt, [&] { return m_bEndModal || !IsWindow(self); });
    // The owner is enabled before this window is hidden, so it can take input again by the time
    // the dialog goes.
    if (CWnd* stillThere = FromHandle(ownerHandle); stillThere && ownerWasEnabled) stillThere->EnableWindow(1);
    if (IsWindow(self)) {
        ShowWindow(SW_HIDE);
        DestroyWindow();  // the derived class's, which may have its own clean-up
    }
    m_bModal = false;
    return m_nModalResult;
}

// For a modal dialog this only records the result and raises the flag. The window still exists
// when the call returns; DoModal destroys it after its loop.
void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    if (m_bModal) {
        m_bEndModal = true;
    } else if (m_hWnd) {
        ShowWindow(SW_HIDE);
    }
}

BOOL CDialog::OnInitDialog() { return 1; }
void CDialog::OnOK() { EndDialog(IDOK); }
void CDialog::OnCancel() { EndDialog(IDCANCEL); }
// One override of OnCancel thus covers both closing and the IDCANCEL command.
void CDialog::OnClose() { OnCancel(); }

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM) {
    // The low word is the control's id; the notification code in the high word is not looked at.
    switch (LOWORD(wParam)) {
    case IDOK: OnOK(); return 1;
    case IDCANCEL: OnCancel(); return 1;
    default: return 0;
    }
}

void CDialog::NextDlgCtrl(bool forward) {
    std::vector<CWnd*> stops;
    for (CWnd* child : Children())
        if ((child->GetStyle() & WS_TABSTOP) && (child->GetStyle() & WS_VISIBLE) && child->IsWindowEnabled())
            stops.push_back(child);
    if (stops.empty()) return;
    CWnd* focus = GetFocus();
    auto it = std::find(stops.begin(), stops.end(), focus);
    // Without a focused stop the walk starts at its own end.
    std::size_t next = forward ? 0 : stops.size() - 1;
    if (it != stops.end()) {
        const std::size_t at = static_cast<std::size_t>(it - stops.begin());
        // With three stops, forward from index 2 gives 3 % 3 = 0 and backward from 0 gives (0 + 2)
        // % 3 = 2. Adding the size first keeps the unsigned sum from going below zero.
        next = forward ? (at + 1) % stops.size() : (at + stops.size() - 1) % stops.size();
    }
    stops[next]->SetFocus();
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message != WM_KEYDOWN) return 0;
    CWnd* target = FromHandle(pMsg->hwnd);
    // Returning 0 leaves keys meant for windows outside this dialog to their normal handling.
    if (!target || !IsDescendantOf(target, this)) return 0;
    switch (pMsg->wParam) {
    case VK_TAB:
        NextDlgCtrl(GetKeyState(VK_SHIFT) >= 0);  // Shift+Tab walks backwards
        return 1;
    case VK_RETURN: {
        // Enter clicks a focused push button, else means the default button, IDOK.
        auto* button = dynamic_cast<CButton*>(target);
        if (button && target != this &&
            (button->ButtonStyle() == BS_PUSHBUTTON || button->ButtonStyle() == BS_DEFPUSHBUTTON)) {
            button->Click();
            return 1;
        }
        // The last default button among the children wins, and IDOK serves when there is none.
        UINT id = IDOK;
        for (CWnd* child : Children())
            if (auto* b = dynamic_cast<CButton*>(child); b && b->ButtonStyle() == BS_DEFPUSHBUTTON)
                id = static_cast<UINT>(b->GetDlgCtrlID());
        SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        return 1;
    }
    // This is sent whether or not the dialog has a Cancel button.
    case VK_ESCAPE: SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); return 1;
    default: return 0;
    }
}

}  // namespace ui
