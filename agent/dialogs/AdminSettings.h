#pragma once

// The installer's settings of the administrator mode and their check. The values go into
// server.ini ([Update] URL, PORT, FOLDER, REVISION; [Agent] IP, PORT, HTTPS), port.ini ([SETUP]
// TYPE, PORT) and data.ini ([Agent] AUTOSAVE), and the updater and the next start of the agent
// read them as they stand; a value they cannot use stops both. So nothing is written unless
// every value passes.

#include "agent/ui/UiTypes.h"

#include "platform/ui/Wnd.h"

#include <string>

struct AdminSettings {
    ui::CString updateUrl;     // "http://" or "https://" and a host
    ui::CString updatePort;    // 1 to 65535
    ui::CString updateFolder;
    ui::CString revisionFile;
    ui::CString agentIp;       // a host name or address
    ui::CString agentPort;     // 1 to 65535
    int https = 0;
    ui::CString posType;
    ui::CString printPort;
    int autoSave = 0;
};

// The first value that cannot be saved, with the control that holds it and what to tell the
// installer; control 0 when every value is good.
struct AdminSettingsProblem {
    UINT control = 0;
    std::wstring message;
    explicit operator bool() const { return control != 0; }
};

// Checks the values in the order of the dialog: none empty, none longer than its limit, no
// control characters (CR, LF, NUL ...), addresses and ports in ASCII without blanks, ports as
// decimal numbers, the update address over http or https only.
AdminSettingsProblem CheckAdminSettings(const AdminSettings& settings);

// The POS types (the parser's names in upper case) and the print ports the print test offers,
// in its order.
inline constexpr const wchar_t* kPosTypeNames[] = {L"QAPOS", L"ESPOS", L"OKPOS", L"NETPOS", L"POSBANK", L"ARUMNET", L"POPS"};
inline constexpr const wchar_t* kPrintPortNames[] = {L"COM1", L"COM2", L"COM3", L"COM4"};

// A POS type name or a print port as the print test offers them.
bool IsOfferedPosType(const ui::CString& type);
bool IsOfferedPrintPort(const ui::CString& port);
