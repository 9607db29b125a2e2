#pragma once

// The agent's custom window messages and its three code spaces: internal result and command
// codes (RV_*), tablet events (CC_*) and dialog resource ids (IDD_*), with the control ids that
// cross from the sub-buttons and the frame to the main window. The controller and every dialog
// share these numbers; they are posted, never sent, and every handler returns 0.

#include "platform/ui/MessageQueue.h"
#include "platform/ui/Win32Types.h"

using ui::WM_APP;

// Messages, posted to the main window or to a dialog's parent:
//   WM_SOCKET          wParam the tablet socket, lParam low word the socket event
//   WM_COMMANDEX       wParam an RV command, lParam its argument (history row of RV_MANUALSAVE)
//   WM_BUTTONDOWN/UP   wParam the control id
//   WM_EDITCLICK       wParam the control id
//   WM_EDITKEY         wParam the control id, lParam 9 (Tab) or 13 (Enter)
//   WM_DIALOGLINK      wParam the posting dialog's IDD id, lParam an RV result
//   WM_DIALOGUPDATE    wParam the list's control id (207 when forwarded), lParam part or row
//   WM_MEMOUPDATE      wParam the memo picker button, lParam 15 picked, 2 closed, 16 save
//   WM_TABLETMESSAGE   wParam a CC event
//   WM_LISTENMESSAGE   wParam RV_RECEIPT
inline constexpr unsigned int WM_SOCKET = WM_APP + 1;
inline constexpr unsigned int WM_COMMANDEX = WM_APP + 2;
inline constexpr unsigned int WM_BUTTONDOWN = WM_APP + 3;
inline constexpr unsigned int WM_BUTTONUP = WM_APP + 4;
inline constexpr unsigned int WM_EDITCLICK = WM_APP + 5;
inline constexpr unsigned int WM_EDITKEY = WM_APP + 6;
inline constexpr unsigned int WM_DIALOGLINK = WM_APP + 7;
inline constexpr unsigned int WM_DIALOGUPDATE = WM_APP + 8;
inline constexpr unsigned int WM_MEMOUPDATE = WM_APP + 9;
inline constexpr unsigned int WM_TABLETMESSAGE = WM_APP + 10;
inline constexpr unsigned int WM_LISTENMESSAGE = WM_APP + 11;

// The messages that carry what a cashier or a customer did, or a step that follows from it (a
// dialog's result, a countdown's reset, a receipt): a wait on a server or a program holds them
// back until it ends, so that no second action runs inside the first one's command
// (ui::OutsideWait). The socket's notices stay deliverable: they only move bytes.
inline void HoldInputDuringWaits() {
    for (unsigned int input : {WM_COMMANDEX, WM_BUTTONDOWN, WM_BUTTONUP, WM_EDITCLICK, WM_EDITKEY, WM_DIALOGLINK,
                               WM_DIALOGUPDATE, WM_MEMOUPDATE, WM_TABLETMESSAGE, WM_LISTENMESSAGE})
        ui::HoldDuringWaits(input);
}

// Result and command codes. One numbering serves as dialog results (lParam of WM_DIALOGLINK),
// internal commands (wParam of WM_COMMANDEX) and the receipt notice. 4, 5, 14-16 and 19 are free.
inline constexpr int RV_CANCEL = 2;
inline constexpr int RV_SUCCESS = 3;
inline constexpr int RV_RESET = 6;
inline constexpr int RV_HIDEMSG = 7;
inline constexpr int RV_OFFLINEMODE = 8;
inline constexpr int RV_ONLINEMODE = 9;
inline constexpr int RV_PHONEINPUT = 10;
inline constexpr int RV_MANUALSAVE = 11;
inline constexpr int RV_USE = 12;
inline constexpr int RV_HISTORY = 13;
inline constexpr int RV_SEARCHPHONE = 17;
inline constexpr int RV_SEARCHDATE = 18;
inline constexpr int RV_CANCELEVE = 20;
inline constexpr int RV_SETUP = 21;
inline constexpr int RV_NOTICE = 22;
inline constexpr int RV_REMOTE = 23;
inline constexpr int RV_OFFLINE = 24;
inline constexpr int RV_EXIT = 25;
inline constexpr int RV_PTEST = 26;
inline constexpr int RV_SMS = 27;
inline constexpr int RV_PASSWORD = 28;
inline constexpr int RV_RECEIPT = 29;
inline constexpr int RV_USEMESSAGE = 30;
inline constexpr int RV_ADMINMODE = 31;
inline constexpr int RV_CLOSE = 32;
inline constexpr int RV_SAVE = 33;
inline constexpr int RV_RECONNECT = 34;
inline constexpr int RV_RECONNECTED = 35;

// Tablet events (wParam of WM_TABLETMESSAGE). 1, 2, 4 and 5 are free.
inline constexpr int CC_CANCEL = 0;   // tablet message 0x13
inline constexpr int CC_QUERY = 3;    // 0x15: a phone number, kept by the tablet link
inline constexpr int CC_INPUT = 6;    // 0x14
inline constexpr int CC_CONFIRM = 7;  // 0x1A: an SMS code or a password
inline constexpr int CC_SMSR = 8;     // 0x1D

// Dialog resource ids (wParam of WM_DIALOGLINK).
inline constexpr int IDD_BRELLIX_DIALOG = 102;
inline constexpr int IDD_POINTBUTTON_DIALOG = 130;
inline constexpr int IDD_CANCELBUTTON_DIALOG = 132;
inline constexpr int IDD_MOREBUTTON_DIALOG = 134;
inline constexpr int IDD_LOGIN_DIALOG = 194;
inline constexpr int IDD_MESSAGE_DIALOG = 195;
inline constexpr int IDD_MEMBERINFO_DIALOG = 196;
inline constexpr int IDD_NUMPAD_DIALOG = 197;
inline constexpr int IDD_MESSAGEBOX_DIALOG = 198;
inline constexpr int IDD_SAVUSESELECT_DIALOG = 199;
inline constexpr int IDD_PHONEINPUT_DIALOG = 202;
inline constexpr int IDD_MANUALSAVE_DIALOG = 205;
inline constexpr int IDD_USE_DIALOG = 206;
inline constexpr int IDD_LISTCTRLA_DIALOG = 207;
inline constexpr int IDD_HISTORY_DIALOG = 214;
inline constexpr int IDD_LISTCTRLB_DIALOG = 215;
inline constexpr int IDD_SEARCH_DIALOG = 228;
inline constexpr int IDD_CANCELSELECT_DIALOG = 234;
inline constexpr int IDD_EVECANCEL_DIALOG = 235;
inline constexpr int IDD_DETAILS_DIALOG = 236;
inline constexpr int IDD_CANCELREASON_DIALOG = 244;
inline constexpr int IDD_INITBUTTON_DIALOG = 248;
inline constexpr int IDD_MORESELECT_DIALOG = 253;
inline constexpr int IDD_SETUP_DIALOG = 256;
inline constexpr int IDD_MEMOENUM_DIALOG = 257;
inline constexpr int IDD_ADMINMODE_DIALOG = 266;
inline constexpr int IDD_ING_DIALOG = 269;
inline constexpr int IDD_RECONNECT_DIALOG = 270;
inline constexpr int IDD_PRINTTEST_DIALOG = 271;

// Control ids that reach the main window: the close button of every bitmap dialog, the three
// state icons of the floating window, and the sub-buttons (wParam of WM_BUTTONUP).
inline constexpr int IDC_BTN_CLOSE = 8001;
inline constexpr int IDC_STATE_SERVER = 8007;
inline constexpr int IDC_STATE_TABLET = 8008;
inline constexpr int IDC_STATE_MEMBER = 8009;
inline constexpr int IDC_BTN_CANCEL = 8010;
inline constexpr int IDC_BTN_MORE = 8011;
inline constexpr int IDC_BTN_POINT = 8012;
inline constexpr int IDC_BTN_INIT = 8013;
