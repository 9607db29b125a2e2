#include "shared/process/WindowUtil.h"

void SetForegroundWindowForce(ui::HWND hWnd) {
    ui::CWnd* window = ui::CWnd::FromHandle(hWnd);
    if (window == nullptr) {
        return;
    }
    const ui::HWND foreground = ui::GetForegroundWindow();
    if (foreground == hWnd) {
        return;
    }
    // Joining the foreground thread's input fails when that thread is the calling one.
    if (ui::IsWindowOfCurrentThread(foreground)) {
        return;
    }
    ui::CWnd* top = window->GetTopLevelParent();
    top->SetForegroundWindow();
    if (top->m_hWnd != nullptr) {
        top->SetWindowPos(ui::HWND_TOP, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
    }
}

int SetCenterPos(const ui::RECT* pRect, ui::CWnd* pDlg, ui::HWND hWndInsertAfter) {
    if (pRect == nullptr || pDlg == nullptr) {
        return 0;
    }
    const ui::SIZE screen = ui::GetScreenSize();
    const int x = (screen.cx >> 1) - ((pRect->right - pRect->left) >> 1);
    const int y = (screen.cy >> 1) - ((pRect->bottom - pRect->top) >> 1);
    return pDlg->SetWindowPos(hWndInsertAfter, x, y, 0, 0, ui::SWP_SHOWWINDOW | ui::SWP_NOSIZE);
}
