/*
 * Builds the updater's message box, its wait panel and its progress bar on the window layer. Both
 * dialogs are made from templates held in memory, so each path that opens one calls
 * RegisterTemplates first. The progress bar keeps its position within its range at every change,
 * and OnPaint relies on that.
 */
#include "updater/UpdaterUi.h"

#include "platform/text/Text.h"
#include "platform/ui/Backend.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Probe.h"
#include "shared/log/Log.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

constexpr UINT kBoxTemplate = 0x7F01;
constexpr UINT kBoxText = 0xFFFF;

void RegisterTemplates() {
    static std::once_flag once;
    // Boxes may be opened from any thread, so call_once makes the registration happen once and has
    // the others wait for it.
    std::call_once(once, [] {
        ui::DialogTemplate box;
        box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        box.rect = RECT{0, 0, 360, 140};
        box.centre = true;
        box.controls.push_back({ui::ControlKind::Static, kBoxText, L"", RECT{16, 16, 344, 80}, 0});
        // The button spans 140 to 220, whose middle, 180, is half the box's width of 360.
        box.controls.push_back(
            {ui::ControlKind::DefPushButton, static_cast<UINT>(IDOK), L"확인", RECT{140, 96, 220, 124}, WS_TABSTOP});
        ui::RegisterDialogTemplate(kBoxTemplate, box);

        // Dialog 129: 198 x 34 dialog units, the text at (10,8) 177 x 16.
        ui::DialogTemplate ing;
        ing.style = WS_POPUP;
        ing.rect = ui::DialogUnitsToPixels(0, 0, 198, 34);
        ing.controls.push_back(
            {ui::ControlKind::Static, CIngDlg::IDC_TEXT, L"", ui::DialogUnitsToPixels(10, 8, 177, 16), ui::SS_CENTER});
        ui::RegisterDialogTemplate(CIngDlg::IDD, ing);
    });
}

class CBoxDlg : public ui::CDialog {
public:
    CBoxDlg(std::wstring text, std::wstring caption)
        : ui::CDialog(kBoxTemplate), m_text(std::move(text)), m_caption(std::move(caption)) {}
    BOOL OnInitDialog() override {
        SetWindowText(m_caption);
        SetDlgItemText(kBoxText, m_text.c_str());
        return 1;
    }

private:
    std::wstring m_text;
    std::wstring m_caption;
};

}  // namespace

// Headless alone is not enough: a running probe server can still answer a box.
bool IsUnattended() { return std::strcmp(ui::CurrentBackend().Name(), "headless") == 0 && !ui::probe::ServerRunning(); }

int UpdaterMessageBox(HWND, const std::wstring& text, const std::wstring& caption, UINT) {
    // Logged before the unattended check, so the text is recorded whether or not a box appears.
    LogWrite("[MessageBox] %s: %s", text::WideToCp949(caption).c_str(), text::WideToCp949(text).c_str());
    if (IsUnattended()) return IDOK;
    RegisterTemplates();
    CBoxDlg box(text, caption);
    box.DoModal();
    return IDOK;
}

BOOL CIngDlg::Open(const std::wstring& text) {
    RegisterTemplates();
    if (!Create(IDD, nullptr)) return 0;
    SetDlgItemText(IDC_TEXT, text.c_str());
    RECT rect{};
    GetWindowRect(&rect);
    const ui::SIZE screen = ui::GetScreenSize();
    // The template gives no screen position, so it is worked out from the window's real size: a
    // panel 400 wide on a 1920 screen starts at 960 - 200 = 760.
    const int x = (screen.cx >> 1) - ((rect.right - rect.left) >> 1);
    const int y = (screen.cy >> 1) - ((rect.bottom - rect.top) >> 1);
    // SWP_NOSIZE makes the two zero sizes ignored; the panel is shown only here, with its text and
    // place already set.
    SetWindowPos(ui::HWND_TOPMOST, x, y, 0, 0, ui::SWP_NOSIZE | ui::SWP_SHOWWINDOW);
    return 1;
}

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, ui::CWnd* pParent, UINT nID) {
    return CreateEx(0, L"msctls_progress32", L"", style | WS_CHILD, rect, pParent, nID);
}

void CProgressCtrl::SetRange(int lower, int upper) {
    m_lower = lower;
    // An upper bound below the lower one is raised to it, since std::clamp needs ordered bounds;
    // the range is then empty.
    m_upper = std::max(upper, lower);
    m_pos = std::clamp(m_pos, m_lower, m_upper);
    Invalidate(0);
}

int CProgressCtrl::SetPos(int pos) {
    const int old = m_pos;
    m_pos = std::clamp(pos, m_lower, m_upper);
    // Repeated reports of the same position cause no repaint.
    if (m_pos != old) Invalidate(0);
    return old;
}

LRESULT CProgressCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case PBM_SETPOS: return SetPos(static_cast<int>(wParam));
    case PBM_SETRANGE32: SetRange(static_cast<int>(wParam), static_cast<int>(lParam)); return 0;
    default: return ui::CWnd::WindowProc(message, wParam, lParam);
    }
}

void CProgressCtrl::OnPaint() {
    ui::CPaintDC dc(this);
    RECT client{};
    GetClientRect(&client);
    dc.FillSolidRect(client, 0xE6E6E6);
    const int span = m_upper - m_lower;
    // An empty range shows just the background and must not reach the division below.
    if (span <= 0) return;
    RECT done = client;
    // The product is taken in 64 bits so that a large range cannot overflow it. A client 300 wide
    // with range 0 to 200 and position 50 is filled for 300 * 50 / 200 = 75 pixels.
    done.right =
        client.left + static_cast<int>(static_cast<long long>(client.right - client.left) * (m_pos - m_lower) / span);
    dc.FillSolidRect(done, 0x25B006);
}
