#pragma once

// The agent's dialog templates, registered with the window layer by id. Call once at start,
// before the first dialog is made; calling again changes nothing.

void RegisterAgentDialogTemplates();

// The controls of the templates that the dialogs' code names.
namespace templates {
// The text of the please-wait panel (CIngDlg) and of the reconnect panel (CReconnectDlg).
inline constexpr unsigned kIngText = 1017;
inline constexpr unsigned kReconnectText = 1018;
}  // namespace templates

// The administrator mode's controls (template 266, CAdminModeDlg).
namespace templates::admin {
inline constexpr unsigned kUpdatePort = 1002;
inline constexpr unsigned kUpdateFolder = 1003;
inline constexpr unsigned kRevisionFile = 1004;
inline constexpr unsigned kAgentPort = 1006;
inline constexpr unsigned kAutoSave = 1008;
inline constexpr unsigned kPosType = 1009;
inline constexpr unsigned kCancelButton = 1010;
inline constexpr unsigned kPrintPort = 1011;
inline constexpr unsigned kUpdateUrl = 1012;
inline constexpr unsigned kAgentIp = 1013;
inline constexpr unsigned kAppStop = 1014;
inline constexpr unsigned kAppStart = 1015;
inline constexpr unsigned kAppInstall = 1016;
inline constexpr unsigned kApplyButton = 1017;
inline constexpr unsigned kHttps = 1019;
}  // namespace templates::admin
