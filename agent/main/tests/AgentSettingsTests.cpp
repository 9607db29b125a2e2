// The agent's settings files through AgentSettings alone: the start-up's rules for each value,
// its lines in their order, and the administrator's save read back by both readers.

#include "agent/main/AgentSettings.h"

#include "platform/text/Text.h"
#include "shared/settings/tests/LogCapture.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using testing_root::LogCapture;
using Lines = std::vector<std::string>;

// One file's keys under one section; a key mapped to nullptr is left out.
using Keys = std::map<std::string, const char*>;

void WriteIni(const LogCapture& log, const std::string& file, const std::string& section, const Keys& keys) {
    std::string text = "[" + section + "]\r\n";
    for (const auto& [key, value] : keys)
        if (value != nullptr) text += key + "=" + value + "\r\n";
    testing_root::WriteFile(log.Root() / file, text::Utf8ToCp949(text));
}

struct Files {
    Keys server = {{"IP", "10.0.0.5"}, {"PORT", "8080"}, {"HTTPS", "0"}};
    Keys data = {{"AUTOSAVE", "0"},
                 {"CALLCENTER", "1588-0000"},
                 {"PARTNERS", "http://shop.example/p"},
                 {"REMOTE", "http://shop.example/r"}};
    Keys port = {{"TYPE", "OKPOS"}, {"PORT", "COM1"}};

    void Write(const LogCapture& log) const {
        WriteIni(log, "server.ini", "Agent", server);
        WriteIni(log, "data.ini", "Agent", data);
        WriteIni(log, "port.ini", "SETUP", port);
    }
};

bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(AgentSettings, StartReadsTheNineKeysInOrderEachLogged) {
    LogCapture log;
    Files().Write(log);
    const AgentSettings::StartValues v = AgentSettings().ReadStart();
    EXPECT_TRUE(v.Complete());
    EXPECT_EQ(log.Messages(), (Lines{
                                  "C:\\Mervane\\server.ini > [Agent][IP]: 10.0.0.5",
                                  "C:\\Mervane\\server.ini > [Agent][PORT]: 8080",
                                  "C:\\Mervane\\server.ini > [Agent][HTTPS]: 0",
                                  "C:\\Mervane\\data.ini > [Agent][AUTOSAVE]: 0",
                                  "Auto Save Mode: FALSE",
                                  "C:\\Mervane\\data.ini > [Agent][CALLCENTER]: 1588-0000",
                                  "C:\\Mervane\\data.ini > [Agent][PARTNERS]: http://shop.example/p",
                                  "C:\\Mervane\\data.ini > [Agent][REMOTE]: http://shop.example/r",
                                  "C:\\Mervane\\port.ini > [SETUP][TYPE]: OKPOS",
                                  "C:\\Mervane\\port.ini > [SETUP][PORT]: COM1",
                              }));
    EXPECT_EQ(v.serverIp, L"10.0.0.5");
    EXPECT_EQ(v.serverPort, 8080);
    EXPECT_EQ(v.posType, L"OKPOS");
    EXPECT_EQ(v.printPort, L"COM1");
}

// Each case changes one key of good files; the value taken, whether the agent can start with
// it, and a line the log must show.
TEST(AgentSettings, StartTakesEachValueByItsRule) {
    struct Case {
        const char* what;
        std::function<void(Files&)> change;
        void (*check)(const AgentSettings::StartValues&);
        bool complete;
        const char* line;
    };
    const std::string longText(300, 'c');
    const Case cases[] = {
        {"port with blanks", [](Files& f) { f.server["PORT"] = "  443  "; },
         [](const auto& v) { EXPECT_EQ(v.serverPort, 443); }, true, "C:\\Mervane\\server.ini > [Agent][PORT]: 443"},
        {"port missing", [](Files& f) { f.server["PORT"] = nullptr; },
         [](const auto& v) { EXPECT_EQ(v.serverPort, 0); }, false,
         "[Error] C:\\Mervane\\server.ini, [Agent], [PORT] 값을 읽을 수 없습니다[1]"},
        {"port 0", [](Files& f) { f.server["PORT"] = "0"; }, [](const auto& v) { EXPECT_EQ(v.serverPort, 0); }, false,
         "[Error] C:\\Mervane\\server.ini, [Agent], [PORT] 값을 읽을 수 없습니다[2]"},
        {"port abc", [](Files& f) { f.server["PORT"] = "abc"; }, [](const auto& v) { EXPECT_EQ(v.serverPort, 0); },
         false, "[Error] C:\\Mervane\\server.ini, [Agent], [PORT] 값을 읽을 수 없습니다[2]"},
        {"port past the range", [](Files& f) { f.server["PORT"] = "65536"; },
         [](const auto& v) { EXPECT_EQ(v.serverPort, 0); }, false,
         "[Error] C:\\Mervane\\server.ini, [Agent], [PORT] 값을 읽을 수 없습니다[2]"},
        {"port past the int", [](Files& f) { f.server["PORT"] = "4294967297"; },
         [](const auto& v) { EXPECT_EQ(v.serverPort, 0); }, false,
         "[Error] C:\\Mervane\\server.ini, [Agent], [PORT] 값을 읽을 수 없습니다[2]"},
        {"https 2", [](Files& f) { f.server["HTTPS"] = "2"; }, [](const auto& v) { EXPECT_EQ(v.https, 1); }, true,
         "C:\\Mervane\\server.ini > [Agent][HTTPS]: 1"},
        {"https -1", [](Files& f) { f.server["HTTPS"] = "-1"; }, [](const auto& v) { EXPECT_EQ(v.https, 0); }, true,
         "C:\\Mervane\\server.ini > [Agent][HTTPS]: 0"},
        {"https missing", [](Files& f) { f.server["HTTPS"] = nullptr; }, [](const auto& v) { EXPECT_EQ(v.https, 0); },
         true, "[Error] C:\\Mervane\\server.ini, [Agent], [HTTPS] 값을 읽을 수 없습니다"},
        {"autosave false", [](Files& f) { f.data["AUTOSAVE"] = "false"; },
         [](const auto& v) { EXPECT_EQ(v.autoSave, 1); }, true, "Auto Save Mode: TRUE"},
        {"autosave quoted 0 with blanks", [](Files& f) { f.data["AUTOSAVE"] = "\" 0 \""; },
         [](const auto& v) { EXPECT_EQ(v.autoSave, 0); }, true, "Auto Save Mode: FALSE"},
        {"autosave missing", [](Files& f) { f.data["AUTOSAVE"] = nullptr; },
         [](const auto& v) { EXPECT_EQ(v.autoSave, 0); }, true,
         "[Error] C:\\Mervane\\data.ini, [Agent], [AUTOSAVE] 값을 읽을 수 없습니다"},
        {"ip quoted with blanks", [](Files& f) { f.server["IP"] = "\"  api.example  \""; },
         [](const auto& v) { EXPECT_EQ(v.serverIp, L"api.example"); }, true,
         "C:\\Mervane\\server.ini > [Agent][IP]: api.example"},
        {"ip present but empty", [](Files& f) { f.server["IP"] = ""; },
         [](const auto& v) { EXPECT_EQ(v.serverIp, L""); }, false,
         "[Error] C:\\Mervane\\server.ini, [Agent], [IP] 값을 읽을 수 없습니다"},
        {"call centre of 300 characters", [&](Files& f) { f.data["CALLCENTER"] = longText.c_str(); },
         [](const auto& v) { EXPECT_EQ(v.callCenter, std::wstring(259, L'c')); }, true, nullptr},
        {"no partners", [](Files& f) { f.data["PARTNERS"] = nullptr; },
         [](const auto& v) { EXPECT_EQ(v.partners, L""); }, false,
         "[Error] C:\\Mervane\\data.ini, [Agent], [PARTNERS] 값을 읽을 수 없습니다"},
        {"no remote", [](Files& f) { f.data["REMOTE"] = nullptr; }, [](const auto&) {}, false, nullptr},
        {"no call centre", [](Files& f) { f.data["CALLCENTER"] = nullptr; }, [](const auto&) {}, false, nullptr},
        {"no type", [](Files& f) { f.port["TYPE"] = nullptr; }, [](const auto&) {}, false,
         "[Error] C:\\Mervane\\port.ini, [SETUP], [TYPE] 값을 읽을 수 없습니다"},
        {"no print port", [](Files& f) { f.port["PORT"] = nullptr; },
         [](const auto& v) { EXPECT_EQ(v.printPort, L""); }, true,
         "[Error] C:\\Mervane\\port.ini, [SETUP], [PORT] 값을 읽을 수 없습니다"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        Files files;
        c.change(files);
        files.Write(log);
        const AgentSettings::StartValues v = AgentSettings().ReadStart();
        c.check(v);
        EXPECT_EQ(v.Complete(), c.complete);
        if (c.line != nullptr) {
            EXPECT_TRUE(Has(log.Messages(), c.line)) << c.line;
        }
    }
}

TEST(AgentSettings, TheAdministratorsSaveIsWhatBothReadersReadBack) {
    LogCapture log;
    Files().Write(log);
    AdminSettings s;
    s.updateUrl = L"ftp://user:secret@update.example";
    s.updatePort = L"21";
    s.updateFolder = L"release";
    s.revisionFile = L"revision.ini";
    s.agentIp = L"api.example";
    s.agentPort = L"8443";
    s.https = 1;
    s.posType = L"POSBANK";
    s.printPort = L"COM3";
    s.autoSave = 1;
    ASSERT_TRUE(AgentSettings().WriteAdmin(s));
    const Lines written = log.NewMessages();
    EXPECT_EQ(written, (Lines{
                           "C:\\Mervane\\server.ini > [Update][URL]: ftp://update.example",
                           "C:\\Mervane\\server.ini > [Update][PORT]: 21",
                           "C:\\Mervane\\server.ini > [Update][FOLDER]: release",
                           "C:\\Mervane\\server.ini > [Update][REVISION]: revision.ini",
                           "C:\\Mervane\\server.ini > [Agent][IP]: api.example",
                           "C:\\Mervane\\server.ini > [Agent][PORT]: 8443",
                           "C:\\Mervane\\server.ini > [Agent][HTTPS]: 1",
                           "C:\\Mervane\\port.ini > [SETUP][TYPE]: POSBANK",
                           "C:\\Mervane\\port.ini > [SETUP][PORT]: COM3",
                           "C:\\Mervane\\data.ini > [Agent][AUTOSAVE]: 1",
                       }));

    const AgentSettings::AdminValues admin = AgentSettings().ReadAdmin();
    EXPECT_EQ(admin.updateUrl, s.updateUrl) << "the file keeps the address whole";
    EXPECT_EQ(admin.updatePort, L"21");
    EXPECT_EQ(admin.updateFolder, L"release");
    EXPECT_EQ(admin.revisionFile, L"revision.ini");
    EXPECT_EQ(admin.posType, L"POSBANK");
    EXPECT_EQ(admin.printPort, L"COM3");
    for (const std::string& line : log.NewMessages()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;

    const AgentSettings::StartValues start = AgentSettings().ReadStart();
    EXPECT_EQ(start.serverIp, L"api.example");
    EXPECT_EQ(start.serverPort, 8443);
    EXPECT_EQ(start.https, 1);
    EXPECT_EQ(start.autoSave, 1);
    EXPECT_EQ(start.posType, L"POSBANK");
    EXPECT_EQ(start.printPort, L"COM3");
    EXPECT_EQ(start.callCenter, L"1588-0000") << "a key the save does not own stays";
}

// A file that cannot be written fails its own keys; the others are still written.
TEST(AgentSettings, AFailedWriteFailsTheSaveButEveryValueIsTried) {
    LogCapture log;
    Files().Write(log);
    std::filesystem::remove(log.Root() / "data.ini");
    std::filesystem::create_directory(log.Root() / "data.ini");
    AdminSettings s;
    s.updateUrl = L"http://update.example";
    s.updatePort = L"80";
    s.updateFolder = L"f";
    s.revisionFile = L"r.ini";
    s.agentIp = L"api.example";
    s.agentPort = L"80";
    s.posType = L"QAPOS";
    EXPECT_FALSE(AgentSettings().WriteAdmin(s));
    const Lines lines = log.Messages();
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.back(), "[Error] C:\\Mervane\\data.ini, [Agent], [AUTOSAVE] 값을 변경할 수 없습니다");
    EXPECT_EQ(lines[7], "C:\\Mervane\\port.ini > [SETUP][TYPE]: QAPOS");
    EXPECT_EQ(AgentSettings().ReadAdmin().posType, L"QAPOS");
}

}  // namespace
