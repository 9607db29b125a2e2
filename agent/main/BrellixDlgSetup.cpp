// The more menu, the setup dialog, the administrator mode and the print test.
// Their routing rows, their presenters and the main window's steps that belong to them.

#include "agent/main/BrellixDlg.h"

#include "agent/core/Messages.h"

bool CBrellixDlg::RouteSetupDialog(int, LPARAM) { return false; }

void CBrellixDlg::CloseSetupDialogs() {}

void CBrellixDlg::AddSetupDialogs(std::vector<const ui::CWnd*>&) const {}
