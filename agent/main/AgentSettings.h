#pragma once

// AgentSettings: the agent's three settings files in the install folder, read and written
// through one CIniFile, every value logged the way the start-up and the administrator mode
// log it:
//
//   C:\Mervane\server.ini > [Agent][IP]: 127.0.0.1                        read or written
//   [Error] C:\Mervane\server.ini, [Agent], [IP] 값을 읽을 수 없습니다      missing or empty
//   [Error] C:\Mervane\server.ini, [Agent], [IP] 값을 변경할 수 없습니다    a write that failed
//
// An update address is logged without the user and password it may carry. The decisions the
// values lead to (the settings box, the end of the agent, the boxes of a failed save) belong
// to the main window. UI thread only.

#include "agent/dialogs/AdminSettings.h"

#include "shared/settings/IniFile.h"

#include <string>

class AgentSettings {
public:
    enum class File { Server, Data, Port };

    // The nine values the start-up reads, trimmed of blanks on both ends.
    struct StartValues {
        std::wstring serverIp;
        int serverPort = 0;  // 0: missing, or no number from 1 to 65535
        int https = 0;       // 1 when the value reads as a number above 0
        int autoSave = 0;    // 1 for any value but "0"; 0 when missing
        std::wstring callCenter;
        std::wstring partners;
        std::wstring remote;
        std::wstring posType;
        std::wstring printPort;
        // Every value the agent cannot run without: IP, CALLCENTER, PARTNERS, REMOTE and TYPE
        // not empty, PORT a port.
        bool Complete() const;
    };

    // What the administrator dialog shows from the files, as the files hold it.
    struct AdminValues {
        std::wstring updateUrl;
        std::wstring updatePort;
        std::wstring updateFolder;
        std::wstring revisionFile;
        std::wstring posType;
        std::wstring printPort;
    };

    // Reads server.ini [Agent] IP, PORT, HTTPS; data.ini [Agent] AUTOSAVE, CALLCENTER, PARTNERS,
    // REMOTE; port.ini [SETUP] TYPE, PORT, in this order, each logged. A missing PORT ends its
    // error line with "[1]", one that is no port with "[2]"; HTTPS is logged as the number taken;
    // AUTOSAVE is followed by "Auto Save Mode: TRUE" or "Auto Save Mode: FALSE".
    StartValues ReadStart();

    // Reads server.ini [Update] URL, PORT, FOLDER, REVISION and port.ini [SETUP] TYPE, PORT, each
    // logged.
    AdminValues ReadAdmin();

    // Writes the administrator's settings: server.ini [Update] URL, PORT, FOLDER, REVISION and
    // [Agent] IP, PORT, HTTPS ("1" or "0"), port.ini [SETUP] TYPE, PORT, data.ini [Agent]
    // AUTOSAVE ("1" or "0"), in this order, each logged. Every value is tried; false when any
    // could not be written. The values are written as given: checking them is the caller's.
    bool WriteAdmin(const AdminSettings& settings);

    // Writes the print test's choice into port.ini [SETUP] TYPE and PORT, each line in the
    // raw-data log too; false when either could not be written.
    bool WritePrint(const std::wstring& posType, const std::wstring& printPort);

private:
    // Points the file object at file; the name the log lines give it.
    const char* Open(File file);
    // The value (untouched), or false with the error line ending in suffix.
    bool Read(File file, const wchar_t* section, const wchar_t* key, std::wstring& out, const char* suffix = "");
    // Read, then the value line.
    std::wstring ReadLogged(File file, const wchar_t* section, const wchar_t* key);
    // Read and trimmed, then the value line.
    std::wstring ReadTrimmed(File file, const wchar_t* section, const wchar_t* key);
    void LogValue(File file, const wchar_t* section, const wchar_t* key, const std::wstring& value);
    void LogNumber(File file, const wchar_t* section, const wchar_t* key, int value);
    bool Write(File file, const wchar_t* section, const wchar_t* key, const std::wstring& value, bool rawLog = false);

    CIniFile m_ini;
};
