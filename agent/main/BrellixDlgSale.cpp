// The dialogs of a sale: member information, phone input, save-or-use choice and manual save.
// Their routing rows, their presenters and the main window's steps that belong to them.

#include "agent/main/BrellixDlg.h"

#include "agent/core/Messages.h"

bool CBrellixDlg::RouteSaleDialog(int, LPARAM) { return false; }

void CBrellixDlg::CloseSaleDialogs() {}

void CBrellixDlg::AddSaleDialogs(std::vector<const ui::CWnd*>&) const {}
void CBrellixDlg::ReleaseAreaDialogs() {}
