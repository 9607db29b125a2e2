/*
 * Tests the INI class and the registry routines in a temporary install root, checking file bytes
 * and exact log lines besides the return values. A LogCapture made first in a test supplies the
 * root and the log. Its NewMessages returns only what was logged since the previous call, so calls
 * and checks must stay in their order.
 */
#include "shared/settings/IniFile.h"
#include "shared/settings/RegValues.h"

#include "platform/system/Registry.h"
#include "shared/settings/tests/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::ElementsAre;
using testing_root::LogCapture;
using testing_root::ReadFile;
using testing_root::WriteFile;

TEST(IniFile, ReadsAndWritesTheFileItIsPointedAt) {
    LogCapture capture;
    WriteFile(capture.Root() / "server.ini", "[Agent]\r\nIP=10.0.0.5\r\nPORT=\r\n");
    CIniFile ini;
    // The install folder maps to the test root, so this names the file just written there.
    ini.SetPath(L"C:\\Mervane\\server.ini");
    std::wstring value;
    EXPECT_EQ(ini.ReadString(L"Agent", L"IP", value), 8);
    EXPECT_EQ(value, L"10.0.0.5");
    // `value` still holds the address from the read before, so the empty text below shows that it
    // was overwritten.
    EXPECT_EQ(ini.ReadString(L"Agent", L"PORT", value), 0) << "IP= present but empty counts as missing";
    EXPECT_EQ(value, L"");

    EXPECT_NE(ini.WriteString(L"Agent", L"HTTPS", L"1"), 0);
    // The existing lines stay byte for byte, and the new key goes to the end of its section.
    EXPECT_EQ(ReadFile(capture.Root() / "server.ini"), "[Agent]\r\nIP=10.0.0.5\r\nPORT=\r\nHTTPS=1\r\n");

    ini.SetPath(L"C:\\Mervane\\port.ini");  // one object, several files in turn
    EXPECT_NE(ini.WriteString(L"SETUP", L"TYPE", text::Utf8ToWide("오케이포스")), 0);
    // Section and key are found whatever their case, and the result counts characters: five here,
    // though the file holds two bytes for each.
    EXPECT_EQ(ini.ReadString(L"setup", L"type", value), 5);
    EXPECT_EQ(text::WideToUtf8(value), "오케이포스");
    EXPECT_EQ(ReadFile(capture.Root() / "port.ini"), "[SETUP]\r\nTYPE=" + text::Ansi("오케이포스") + "\r\n");

    ini.SetPath(L"C:\\Mervane\\missing\\data.ini");
    EXPECT_EQ(ini.WriteString(L"Agent", L"AUTOSAVE", L"1"), 0) << "the folder does not exist";
}

TEST(IniFile, WithoutAPathItReadsNothingAndWritesNothing) {
    LogCapture capture;
    CIniFile ini;
    // Filled beforehand to show that a read without a path leaves it alone.
    std::wstring value = L"kept";
    EXPECT_EQ(ini.ReadString(L"Agent", L"IP", value), 0);
    EXPECT_EQ(value, L"kept");
    EXPECT_EQ(ini.WriteString(L"Agent", L"IP", L"x"), 0);
}

TEST(RegValues, DwordsWithTheirLogLines) {
    LogCapture capture;
    // Nothing is stored yet, so the read fails at opening the key. This needs a registry store
    // that starts empty for the test.
    EXPECT_EQ(ReadRegDword(L"PhoneInputTime"), 0u);
    EXPECT_THAT(capture.NewMessages(),
                ElementsAre("ReadRegDword(PhoneInputTime)",
                            "[Error] HKEY_LOCAL_MACHINE의 SOFTWARE\\Brellix를 불러올 수 없습니다."));

    EXPECT_EQ(WriteRegDword(L"PhoneInputTime", 15), 1);
    EXPECT_THAT(capture.NewMessages(), ElementsAre("WriteRegDword(PhoneInputTime, 15)", "SetDWORDValue: 15"));
    EXPECT_EQ(ReadRegDword(L"PhoneInputTime"), 15u);
    EXPECT_THAT(capture.NewMessages(), ElementsAre("ReadRegDword(PhoneInputTime)", "QueryDWORDValue: 15"));

    // The key now exists through the write above, so the failure moves on to the query and logs
    // another line.
    EXPECT_EQ(ReadRegDword(L"PaymentAfterTime"), 0u);
    EXPECT_THAT(capture.NewMessages(),
                ElementsAre("ReadRegDword(PaymentAfterTime)", "[Error] QueryDWORDValue 실패입니다."));

    // Stored as 4294967176, which is 2^32 - 120; the cast back to int restores the sign.
    EXPECT_EQ(WriteRegDword(L"PosX", static_cast<DWORD>(-120)), 1);
    EXPECT_EQ(static_cast<int>(ReadRegDword(L"PosX")), -120) << "window positions left of the screen";
}

TEST(RegValues, AStringStoredWhereADwordBelongsReadsAsZero) {
    LogCapture capture;
    auto key = os::RegistryKey::Create(os::RootKey::LocalMachine, L"SOFTWARE\\Brellix");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetString(L"PhoneInputTime", L"15"));
    // Drops what has been logged so far, so the next check sees the read's lines alone.
    capture.NewMessages();
    EXPECT_EQ(ReadRegDword(L"PhoneInputTime"), 0u);
    EXPECT_THAT(capture.NewMessages(),
                ElementsAre("ReadRegDword(PhoneInputTime)", "[Error] QueryDWORDValue 실패입니다."));
}

TEST(RegValues, TheSavedIdWithItsLogLines) {
    LogCapture capture;
    EXPECT_EQ(ReadRegString(), L"");
    EXPECT_THAT(
        capture.NewMessages(),
        ElementsAre("ReadRegString(ID)", "[Error] HKEY_LOCAL_MACHINE의 SOFTWARE\\Brellix를 불러올 수 없습니다."));

    // Null is logged as empty text, which leaves nothing between the comma and the bracket.
    EXPECT_EQ(WriteRegString(nullptr), 0);
    EXPECT_THAT(capture.NewMessages(), ElementsAre("WriteRegString(ID, )", "[Error] SetStringValue 실패입니다."));

    const std::wstring id = text::Utf8ToWide("매장01");
    EXPECT_EQ(WriteRegString(id.c_str()), 1);
    EXPECT_THAT(capture.NewMessages(), ElementsAre("WriteRegString(ID, 매장01)", "SetStringValue: 매장01"));
    EXPECT_EQ(ReadRegString(), id);
    EXPECT_THAT(capture.NewMessages(), ElementsAre("ReadRegString(ID)", "QueryStringValue: 매장01"));

    EXPECT_EQ(WriteRegString(std::wstring(5000, L'x').c_str()), 1);
    EXPECT_EQ(ReadRegString(), std::wstring(4095, L'x')) << "read through a 4,096-character buffer";
}

TEST(RegValues, WorkWithoutALog) {
    testing_root::TempRoot root;
    // Holds after the tests above as well, because LogCapture's destructor sets g_pLog back to
    // null. A log left set would make this test pointless.
    ASSERT_EQ(g_pLog, nullptr);
    EXPECT_EQ(WriteRegDword(L"IDSave", 1), 1);
    EXPECT_EQ(ReadRegDword(L"IDSave"), 1u);
}

}  // namespace
