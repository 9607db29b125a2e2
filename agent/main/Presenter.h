#pragma once

// The one way the main window opens a child dialog. Every presenter (CBrellixDlg::Show...Dialog)
// does the same steps and differs only by a row: which member holds the dialog, how the dialog
// is created (its own Create with its template, parent and arguments), what it is handed after
// (fonts, records, hooks), where it goes on the screen, and the line that tells the log it
// could not be made.
//
//   dialog lock ─ destroy the old one ─ new ─ Create ─┬─ fill ─ place ─ 1
//                                                     └─ delete ─ failure line ─ quit ─ 0
//
// UI thread only. Included by the files that hold presenters.

#include "agent/main/BrellixDlg.h"

#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"

#include <functional>
#include <mutex>

// Where a presented dialog goes on the screen.
enum class DialogPlacement : int {
    Centred,       // centred at the top of the Z order (not topmost), forced to the foreground
    CentredShown,  // centred, the plain foreground call only, then shown (the print test)
    Panel,         // centred topmost and painted at once (the please-wait panels)
    StatusPanel,   // topmost at the status panel's place, forced to the foreground with the focus
    Shown,         // shown where it was made and brought to the foreground (the administrator's)
};

// Puts a dialog just made where placement says: rect is the one it is centred by, panel the
// status panel's place.
void PlaceDialog(ui::CWnd& dialog, const RECT* rect, DialogPlacement placement, POINT panel);

template <class T>
struct PresenterRow {
    DialogPtr<T> CBrellixDlg::*dialog;  // the member that owns it
    // The dialog's own Create with its template, parent and arguments, and whatever it needs
    // handed before; FALSE when it could not be made.
    std::function<BOOL(T&)> create;
    std::function<void(T&)> fill;  // after a good Create: fonts, records, hooks; may be empty
    DialogPlacement placement;
    const char* failure;  // the main log's line (UTF-8) for a failed Create
};

// The rectangle a dialog keeps of its template after Create, for the centring; null for one
// that keeps none.
template <class T>
const RECT* CentringRect(const T& dialog) {
    if constexpr (requires { dialog.m_rect; })
        return &dialog.m_rect;
    else
        return nullptr;
}

template <class T>
int CBrellixDlg::Present(const PresenterRow<T>& row) {
    std::lock_guard lock(m_csDialog);
    DialogPtr<T>& dialog = this->*row.dialog;
    SAFE_DELETE_DIALOG(dialog);
    dialog.reset(new T);
    if (!row.create(*dialog)) {
        SAFE_DELETE_DIALOG(dialog);
        LogWrite("%s", text::Ansi(row.failure).c_str());
        ui::PostQuitMessage(0);
        return 0;
    }
    if (row.fill) row.fill(*dialog);
    PlaceDialog(*dialog, CentringRect(*dialog), row.placement, m_ptMessage);
    return 1;
}
