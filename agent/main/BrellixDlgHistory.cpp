// Use of stamps, points and coupons, history, search, cancellation and payment details.
// Their routing rows, their presenters and the main window's steps that belong to them.

#include "agent/main/BrellixDlg.h"

#include "agent/core/Messages.h"

bool CBrellixDlg::RouteHistoryDialog(int, LPARAM) { return false; }

void CBrellixDlg::CloseHistoryDialogs() {}

void CBrellixDlg::AddHistoryDialogs(std::vector<const ui::CWnd*>&) const {}
