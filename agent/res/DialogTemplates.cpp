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
    t.controls.push_back({ui::ControlKind::Static, textId, L"", ui::DialogUnitsToPixels(10, 8, 177, 16), ui::SS_CENTER});
    return t;
}

// The sub-buttons around the floating window: bare popups, sized to their button at Create.
DialogTemplate SubButton(int size) {
    DialogTemplate t;
    t.style = ui::WS_POPUP;
    t.rect = ui::DialogUnitsToPixels(0, 0, size, size);
    return t;
}

}  // namespace

void RegisterAgentDialogTemplates() {
    // The main window: the floating bitmap window, sized by its bitmap at start-up. Its class
    // carries the agent's name, so that the updater on this display finds the running agent.
    DialogTemplate main;
    main.style = ui::WS_POPUP;
    main.exStyle = ui::WS_EX_TOPMOST | ui::WS_EX_TOOLWINDOW;
    main.rect = ui::RECT{0, 0, 124, 96};
    main.className = L"메르베인";
    ui::RegisterDialogTemplate(IDD_BRELLIX_DIALOG, main);

    for (int id : {IDD_MESSAGE_DIALOG, IDD_MEMBERINFO_DIALOG, IDD_SAVUSESELECT_DIALOG, IDD_PHONEINPUT_DIALOG,
                   IDD_MANUALSAVE_DIALOG, IDD_USE_DIALOG, IDD_HISTORY_DIALOG, IDD_SEARCH_DIALOG, IDD_CANCELSELECT_DIALOG,
                   IDD_EVECANCEL_DIALOG, IDD_DETAILS_DIALOG, IDD_CANCELREASON_DIALOG, IDD_MORESELECT_DIALOG,
                   IDD_SETUP_DIALOG, IDD_MEMOENUM_DIALOG})
        ui::RegisterDialogTemplate(static_cast<unsigned>(id), Skinned(false));
    for (int id : {IDD_LOGIN_DIALOG, IDD_MESSAGEBOX_DIALOG})
        ui::RegisterDialogTemplate(static_cast<unsigned>(id), Skinned(true));
    for (int id : {IDD_NUMPAD_DIALOG, IDD_LISTCTRLA_DIALOG, IDD_LISTCTRLB_DIALOG})
        ui::RegisterDialogTemplate(static_cast<unsigned>(id), Child());
    for (int id : {IDD_POINTBUTTON_DIALOG, IDD_MOREBUTTON_DIALOG})
        ui::RegisterDialogTemplate(static_cast<unsigned>(id), SubButton(50));
    for (int id : {IDD_CANCELBUTTON_DIALOG, IDD_INITBUTTON_DIALOG})
        ui::RegisterDialogTemplate(static_cast<unsigned>(id), SubButton(35));
    ui::RegisterDialogTemplate(IDD_ING_DIALOG, PleaseWait(1017));
    ui::RegisterDialogTemplate(IDD_RECONNECT_DIALOG, PleaseWait(1018));
}
