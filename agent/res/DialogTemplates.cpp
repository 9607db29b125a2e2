#include "agent/res/DialogTemplates.h"

#include "agent/core/Messages.h"

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

namespace {

using ui::DialogTemplate;

// Every skinned dialog is an empty popup; its background bitmap gives its real size.
DialogTemplate Skinned(bool centre) {
    DialogTemplate t;
    t.style = ui::WS_POPUP | ui::WS_SYSMENU;
    t.rect = ui::DialogUnitsToPixels(0, 0, 180, 200);
    t.centre = centre;
    return t;
}

DialogTemplate Child() {
    DialogTemplate t;
    t.style = ui::WS_CHILD;
    t.rect = ui::DialogUnitsToPixels(0, 0, 180, 100);
    return t;
}

// The please-wait panels: a thin border and one centred text of several lines.
DialogTemplate PleaseWait(unsigned textId) {
    DialogTemplate t;
    t.style = ui::WS_POPUP | ui::WS_BORDER;
    t.rect = ui::DialogUnitsToPixels(0, 0, 198, 34);
    t.centre = true;
    t.controls.push_back(
        {ui::ControlKind::Static, textId, L"", ui::DialogUnitsToPixels(10, 8, 177, 16), ui::SS_CENTER});
    return t;
}

// The sub-buttons around the floating window: bare popups, sized to their button at Create.
DialogTemplate SubButton(int size) {
    DialogTemplate t;
    t.style = ui::WS_POPUP;
    t.rect = ui::DialogUnitsToPixels(0, 0, size, size);
    return t;
}

// The standard dialogs of the installer (administrator mode, print test): a caption with its
// close box, centred, their controls in dialog units.
ui::ControlTemplate Control(ui::ControlKind kind, unsigned id, const wchar_t* text, int x, int y, int cx, int cy,
                            ui::DWORD style = 0) {
    return {kind, id, text, ui::DialogUnitsToPixels(x, y, cx, cy), style};
}

DialogTemplate AdminMode() {
    using K = ui::ControlKind;
    namespace A = templates::admin;
    DialogTemplate t;
    t.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU;
    t.rect = ui::DialogUnitsToPixels(0, 0, 241, 256);
    t.centre = true;
    t.title = L"관리자 모드";
    t.controls = {
        Control(K::GroupBox, 0xFFFF, L"업데이트 서버", 7, 7, 227, 67),
        Control(K::Static, 0xFFFF, L"URL", 42, 21, 14, 8),
        Control(K::Edit, A::kUpdateUrl, L"", 62, 19, 100, 12, ui::ES_AUTOHSCROLL),
        Control(K::Static, 0xFFFF, L"Port", 177, 21, 14, 8),
        Control(K::Edit, A::kUpdatePort, L"", 197, 19, 30, 12, ui::ES_NUMBER),
        Control(K::Static, 0xFFFF, L"Folder", 35, 39, 21, 8),
        Control(K::Edit, A::kUpdateFolder, L"", 62, 37, 100, 12),
        // 6 units wider to the left than the Windows template (16, 56, 40 x 8): the window
        // layer's face draws "Revision File" wider than the Windows dialog font, and a label
        // too narrow breaks at the blank and shows only "Revision". Its right edge stays.
        Control(K::Static, 0xFFFF, L"Revision File", 10, 56, 46, 8),
        Control(K::Edit, A::kRevisionFile, L"", 62, 54, 100, 12),
        Control(K::GroupBox, 0xFFFF, L"API 서버", 7, 78, 227, 49),
        Control(K::Static, 0xFFFF, L"IP", 48, 93, 8, 8),
        Control(K::Edit, A::kAgentIp, L"", 62, 91, 100, 12, ui::ES_AUTOHSCROLL),
        Control(K::Static, 0xFFFF, L"Port", 177, 92, 14, 8),
        Control(K::Edit, A::kAgentPort, L"", 197, 91, 30, 12, ui::ES_NUMBER),
        Control(K::CheckBox, A::kHttps, L"HTTPS 사용", 48, 110, 55, 10),
        Control(K::GroupBox, 0xFFFF, L"자동적립", 7, 132, 227, 48),
        Control(K::CheckBox, A::kAutoSave, L"자동적립 사용", 14, 146, 66, 10),
        Control(K::Static, 0xFFFF, L"POS Type", 15, 162, 32, 8),
        Control(K::Edit, A::kPosType, L"", 52, 160, 64, 12),
        Control(K::Static, 0xFFFF, L"Print Port", 127, 162, 31, 8),
        Control(K::Edit, A::kPrintPort, L"", 163, 160, 64, 12),
        Control(K::GroupBox, 0xFFFF, L"테블릿 관리", 7, 185, 227, 36),
        Control(K::PushButton, A::kAppStop, L"종료", 12, 197, 61, 17),
        Control(K::PushButton, A::kAppStart, L"실행", 77, 197, 61, 17),
        Control(K::PushButton, A::kAppInstall, L"설치", 166, 197, 61, 17),
        Control(K::DefPushButton, 1, L"확인", 42, 232, 61, 17),
        Control(K::PushButton, A::kCancelButton, L"취소", 108, 232, 61, 17),
        Control(K::PushButton, A::kApplyButton, L"적용", 173, 232, 61, 17),
    };
    return t;
}

DialogTemplate PrintTest() {
    using K = ui::ControlKind;
    DialogTemplate t;
    t.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU;
    t.rect = ui::DialogUnitsToPixels(0, 0, 210, 156);
    t.title = L"Dialog";
    // The three result boxes are never filled: shown, but closed to typing.
    constexpr ui::DWORD kReadOnly = ui::WS_DISABLED;
    t.controls = {
        Control(K::Static, 0xFFFF, L"Pos Type", 15, 16, 40, 8),
        Control(K::Static, 0xFFFF, L"Port", 15, 36, 40, 8),
        Control(K::Static, 0xFFFF, L"영수증 인식", 15, 61, 55, 8),
        Control(K::Static, 0xFFFF, L"수량", 15, 81, 55, 8),
        Control(K::Static, 0xFFFF, L"총 금액", 15, 101, 55, 8),
        Control(K::DropDownList, 1020, L"", 57, 14, 76, 60),
        Control(K::DropDownList, 1021, L"", 57, 33, 76, 50),
        Control(K::PushButton, 1022, L"적용", 143, 22, 50, 14),
        Control(K::Edit, 1023, L"", 75, 58, 74, 14, kReadOnly),
        Control(K::Edit, 1024, L"", 75, 77, 74, 14, kReadOnly),
        Control(K::Edit, 1025, L"", 75, 97, 74, 14, kReadOnly),
        Control(K::PushButton, 1026, L"닫기", 80, 133, 50, 14),
    };
    return t;
}

}  // namespace

void RegisterAgentDialogTemplates() {
    // The main window: the floating bitmap window, sized by its bitmap at start-up. It is a
    // standard dialog (no class of its own): the single-instance tests that look for a window
    // of class and title "메르베인" look for another program's window; the running agent itself
    // is recognised by its mutex and its process.
    DialogTemplate main;
    main.style = ui::WS_POPUP;
    main.exStyle = ui::WS_EX_TOPMOST | ui::WS_EX_TOOLWINDOW;
    main.rect = ui::RECT{0, 0, 124, 96};
    ui::RegisterDialogTemplate(IDD_BRELLIX_DIALOG, main);

    for (int id : {IDD_MESSAGE_DIALOG, IDD_MEMBERINFO_DIALOG, IDD_SAVUSESELECT_DIALOG, IDD_PHONEINPUT_DIALOG,
                   IDD_MANUALSAVE_DIALOG, IDD_USE_DIALOG, IDD_HISTORY_DIALOG, IDD_SEARCH_DIALOG,
                   IDD_CANCELSELECT_DIALOG, IDD_EVECANCEL_DIALOG, IDD_DETAILS_DIALOG, IDD_CANCELREASON_DIALOG,
                   IDD_MORESELECT_DIALOG, IDD_SETUP_DIALOG, IDD_MEMOENUM_DIALOG})
        ui::RegisterDialogTemplate(static_cast<unsigned>(id), Skinned(false));
    for (int id : {IDD_LOGIN_DIALOG, IDD_MESSAGEBOX_DIALOG})
        ui::RegisterDialogTemplate(static_cast<unsigned>(id), Skinned(true));
    for (int id : {IDD_NUMPAD_DIALOG, IDD_LISTCTRLA_DIALOG, IDD_LISTCTRLB_DIALOG})
        ui::RegisterDialogTemplate(static_cast<unsigned>(id), Child());
    for (int id : {IDD_POINTBUTTON_DIALOG, IDD_MOREBUTTON_DIALOG})
        ui::RegisterDialogTemplate(static_cast<unsigned>(id), SubButton(50));
    for (int id : {IDD_CANCELBUTTON_DIALOG, IDD_INITBUTTON_DIALOG})
        ui::RegisterDialogTemplate(static_cast<unsigned>(id), SubButton(35));
    ui::RegisterDialogTemplate(IDD_ING_DIALOG, PleaseWait(templates::kIngText));
    ui::RegisterDialogTemplate(IDD_RECONNECT_DIALOG, PleaseWait(templates::kReconnectText));
    ui::RegisterDialogTemplate(IDD_ADMINMODE_DIALOG, AdminMode());
    ui::RegisterDialogTemplate(IDD_PRINTTEST_DIALOG, PrintTest());
}
