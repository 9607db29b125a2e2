/*
 * Checks os::GetProfileString and os::WriteProfileString on files in a TempRoot: what a read makes
 * of untidy input, and which bytes a write leaves behind. Reads mostly go through Read, whose
 * default is empty, so a missing key and an empty value look alike there. Successful writes are
 * judged by the whole file, so a change to an unrelated line shows too. Korean literals pass
 * through text::Ansi for the code page 949 bytes in the file and text::Utf8ToWide for the text a
 * caller sees.
 */
#include "platform/system/Profile.h"

#include "platform/system/tests/TempRoot.h"
#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

namespace {

using testing_root::ReadFile;
using testing_root::TempRoot;
using testing_root::WriteFile;

// The marker in `out` makes a call that leaves its output alone fail the comparison, since an
// unset result would otherwise pass for an empty value.
std::wstring Read(const std::string& path, const wchar_t* section, const wchar_t* key, size_t* count = nullptr,
                  size_t bufferChars = 260) {
    std::wstring out = L"untouched";
    size_t n = os::GetProfileString(path, section, key, L"", out, bufferChars);
    if (count != nullptr) {
        *count = n;
    }
    return out;
}

TEST(Profile, ReadsValuesAsTheProfileFunctionsDo) {
    TempRoot root;
    const std::string path = root / "server.ini";
    const std::string korean = text::Ansi("메르베인 매장");
    WriteFile(path,
              "; settings\r\n"
              "[Agent]\r\n"
              "IP=10.0.0.5\r\n"
              "  Port  =  8080  \r\n"
              "HTTPS=\r\n"
              "QUOTED=\"  spaced  \"\r\n"
              "SINGLE='x'\r\n"
              "HALF=\"open\r\n"
              "NAME=" +
                  korean +
                  "\r\n"
                  "NOEQUALS\r\n"
                  "[ update ]\n"
                  "url=http://u/\n"
                  "[Agent]\r\n"
                  "LATE=second section of the same name\r\n");
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        std::wstring value;
    };
    const Case cases[] = {
        {L"Agent", L"IP", L"10.0.0.5"},
        {L"AGENT", L"ip", L"10.0.0.5"},        // names without regard to case
        {L"Agent", L"PORT", L"8080"},          // blanks around names and values dropped
        {L"Agent", L"HTTPS", L""},             // present but empty reads as missing
        {L"Agent", L"QUOTED", L"  spaced  "},  // one pair of quotes removed, inner blanks kept
        {L"Agent", L"SINGLE", L"x"},
        {L"Agent", L"HALF", L"\"open"},                          // an unpaired quote stays
        {L"Agent", L"NAME", text::Utf8ToWide("메르베인 매장")},  // code page 949 in the file
        {L"Agent", L"NOEQUALS", L""},
        {L"Update", L"URL", L"http://u/"},  // LF line ends and blanks inside the brackets
        {L"Agent", L"MISSING", L""},
        {L"Missing", L"IP", L""},
        {L"Agent", L"LATE", L""},  // only the first section of a name is read
    };
    for (const Case& c : cases) {
        size_t count = 99;
        EXPECT_EQ(Read(path, c.section, c.key, &count), c.value) << text::WideToUtf8(c.key);
        // The count is in characters, not bytes: NAME takes 13 bytes in the file and counts 7.
        EXPECT_EQ(count, c.value.size()) << text::WideToUtf8(c.key);
    }
}

// The buffer size includes room for a terminator, so 260 gives at most 259 characters and 1 gives
// none.
TEST(Profile, LongValuesAreCutToTheBuffer) {
    TempRoot root;
    const std::string path = root / "data.ini";
    std::string longValue(300, 'a');
    std::string korean;
    // Each character takes two bytes in code page 949, so the value is 600 bytes long; a limit
    // counted in bytes would return only about half of the 259 characters expected below.
    for (int i = 0; i < 300; ++i) {
        korean += text::Ansi("한");
    }
    WriteFile(path, "[Agent]\r\nLONG=" + longValue + "\r\nKOREAN=" + korean + "\r\n");
    size_t count = 0;
    EXPECT_EQ(Read(path, L"Agent", L"LONG", &count), std::wstring(259, L'a'));
    EXPECT_EQ(count, 259u);
    std::wstring cut = Read(path, L"Agent", L"KOREAN", &count);
    EXPECT_EQ(count, 259u) << "cut in characters, never inside one";
    EXPECT_EQ(cut, std::wstring(259, text::Utf8ToWide("한")[0]));
    EXPECT_EQ(Read(path, L"Agent", L"LONG", &count, 1), L"");
    EXPECT_EQ(count, 0u);
}

TEST(Profile, MissingFileGivesTheDefault) {
    TempRoot root;
    std::wstring out;
    EXPECT_EQ(os::GetProfileString(root / "none.ini", L"Agent", L"IP", L"fallback", out, 260), 8u);
    EXPECT_EQ(out, L"fallback");
    // The default is cut like a value read from a file: a buffer of 4 leaves three characters of
    // "fallback".
    EXPECT_EQ(os::GetProfileString(root / "none.ini", L"Agent", L"IP", L"fallback", out, 4), 3u);
    EXPECT_EQ(out, L"fal");
}

TEST(Profile, WritesChangeOnlyTheirOwnLine) {
    TempRoot root;
    const std::string path = root / "server.ini";
    // The blanks around one equals sign, the bare LF and the last line without a line end would
    // expose a write that tidies unrelated lines.
    const std::string before =
        "; comment kept\r\n"
        "[Agent]\r\n"
        "IP = 10.0.0.5\r\n"
        "PORT=80\n"
        "\r\n"
        "[Update]\r\n"
        "URL=http://u/\r\n"
        "\r\n"
        "[Other]\r\n"
        "X=1";
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        std::wstring value;
        std::string after;
    };
    // A replaced line keeps the file's spelling of the key but loses the blanks around the equals
    // sign. A new key goes after the last entry of its section, ahead of the blank line that
    // follows. Where the file stops without a line end, as after X=1, one is added first.
    const Case cases[] = {
        {L"agent", L"ip", L"10.0.0.9",
         "; comment "
         "kept\r\n[Agent]\r\nIP=10.0.0.9\r\nPORT=80\n\r\n[Update]\r\nURL=http://u/\r\n\r\n[Other]\r\nX=1"},
        {L"Agent", L"HTTPS", L"1",
         "; comment kept\r\n[Agent]\r\nIP = "
         "10.0.0.5\r\nPORT=80\nHTTPS=1\r\n\r\n[Update]\r\nURL=http://u/\r\n\r\n[Other]\r\nX=1"},
        {L"Other", L"Y", L"2",
         "; comment kept\r\n[Agent]\r\nIP = "
         "10.0.0.5\r\nPORT=80\n\r\n[Update]\r\nURL=http://u/\r\n\r\n[Other]\r\nX=1\r\nY=2\r\n"},
        {L"SETUP", L"TYPE", text::Utf8ToWide("포스"), before + "\r\n[SETUP]\r\nTYPE=" + text::Ansi("포스") + "\r\n"},
    };
    for (const Case& c : cases) {
        WriteFile(path, before);
        ASSERT_TRUE(os::WriteProfileString(path, c.section, c.key, c.value));
        EXPECT_EQ(ReadFile(path), c.after) << text::WideToUtf8(c.key);
        EXPECT_EQ(Read(path, c.section, c.key), c.value);
    }
}

TEST(Profile, WriteCreatesTheFileAndLeavesNoTemporaryFiles) {
    TempRoot root;
    const std::string path = root / "port.ini";
    ASSERT_TRUE(os::WriteProfileString(path, L"SETUP", L"TYPE", L"okpos"));
    ASSERT_TRUE(os::WriteProfileString(path, L"SETUP", L"PORT", L"COM3"));
    EXPECT_EQ(ReadFile(path), "[SETUP]\r\nTYPE=okpos\r\nPORT=COM3\r\n");
    DIR* dir = opendir(root.Path().c_str());
    int entries = 0;
    // Names with a leading dot, which include the folder's own . and .., are not counted, so the 1
    // expected is port.ini.
    while (dirent* entry = readdir(dir)) {
        entries += entry->d_name[0] != '.';
    }
    closedir(dir);
    EXPECT_EQ(entries, 1);
}

TEST(Profile, WriteFailsWhenTheFolderIsMissingOrReadOnly) {
    TempRoot root;
    EXPECT_FALSE(os::WriteProfileString(root / "missing/server.ini", L"Agent", L"IP", L"x"));
    if (geteuid() != 0) {  // root writes into read-only folders
        const std::string folder = root / "ro";
        mkdir(folder.c_str(), 0755);
        WriteFile(folder + "/a.ini", "[A]\r\nK=old\r\n");
        // Only the folder's mode changes, not the file's, so the write is expected to fail because
        // it needs to make or rename entries in the folder.
        chmod(folder.c_str(), 0555);
        EXPECT_FALSE(os::WriteProfileString(folder + "/a.ini", L"A", L"K", L"new"));
        EXPECT_EQ(ReadFile(folder + "/a.ini"), "[A]\r\nK=old\r\n");
        // Without write permission on the folder, TempRoot's destructor could not remove the file
        // in it.
        chmod(folder.c_str(), 0755);
    }
}

}  // namespace
