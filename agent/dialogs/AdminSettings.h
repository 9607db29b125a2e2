#pragma once

// The installer's settings of the administrator mode and their check. The values go into
// server.ini ([Update] URL, PORT, FOLDER, REVISION; [Agent] IP, PORT, HTTPS), port.ini ([SETUP]
// TYPE, PORT) and data.ini ([Agent] AUTOSAVE), and the updater and the next start of the agent
// read them as they stand. Nothing is written unless every value passes; the check refuses only
// what would break a file or what its reader needs: a line break or other control character,
// a character code page 949 has no code for, an overlong value, a port that is no number from
// 1 to 65535, an empty value (but the print port, which is optional), and in the values that
// become part of an address (the update server's, the API server's) what an address cannot
// carry.

#include "agent/ui/UiTypes.h"

#include "platform/ui/Wnd.h"

#include <string>

struct AdminSettings {
    ui::CString updateUrl;   // "http://", "https://" or "ftp://" and a host
    ui::CString updatePort;  // 1 to 65535
    ui::CString updateFolder;
    ui::CString revisionFile;
    ui::CString agentIp;    // a host name or address
    ui::CString agentPort;  // 1 to 65535
    int https = 0;
    ui::CString posType;
    ui::CString printPort;  // may be empty
    int autoSave = 0;
};

// The first value that cannot be saved, with the control that holds it and what to tell the
// installer; control 0 when every value is good.
struct AdminSettingsProblem {
    UINT control = 0;
    std::wstring message;
    explicit operator bool() const { return control != 0; }
};

// Checks the values in the order of the dialog: none empty but the print port, none longer
// than its limit, no control characters (CR, LF, NUL ...), addresses and ports in ASCII without
// blanks, ports as decimal numbers, the update address over http, https or ftp, the POS type
// and the print port in code page 949.
AdminSettingsProblem CheckAdminSettings(const AdminSettings& settings);

// The POS types (the parser's names in upper case) and the print ports the print test offers,
// in its order.
inline constexpr const wchar_t* kPosTypeNames[] = {L"QAPOS",   L"ESPOS",   L"OKPOS", L"NETPOS",
                                                   L"POSBANK", L"ARUMNET", L"POPS"};
inline constexpr const wchar_t* kPrintPortNames[] = {L"COM1", L"COM2", L"COM3", L"COM4"};

// A POS type name or a print port as the print test offers them.
bool IsOfferedPosType(const ui::CString& type);
bool IsOfferedPrintPort(const ui::CString& port);
