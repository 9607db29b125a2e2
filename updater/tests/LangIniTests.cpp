/*
 * Feeds small info-file texts to CLangIni and checks what comes out: a table of sections and
 * values, one record per file section and a list of programs to run. Load hands all three back
 * together, and the tests read the table through FindKey, FindValue and GetValue. Other cases fill
 * a table by LoadString or SetValue, resolve folder placeholders, write the module version text
 * and check that CSha256 carries its state from piece to piece.
 */
#include "updater/LangIni.h"
#include "updater/Sha256.h"

#include "platform/svc/tests/SvcTestSupport.h"
#include "platform/system/Paths.h"
#include "platform/text/Text.h"

#include <climits>

#include <gtest/gtest.h>

namespace {

CString Wide(const std::string& utf8) { return text::Utf8ToWide(utf8); }

struct Loaded {
    CLangIni table;
    FileList files;
    RunList runs;
};

// Each call starts with a new table and empty lists, so no case sees the sections of an earlier
// one. The result of LoadInfo is not kept: a failed load shows only as missing values.
Loaded Load(const std::string& info) {
    Loaded loaded;
    loaded.table.LoadInfo(Wide(info), loaded.files, loaded.runs);
    return loaded;
}

class LangIni : public ::testing::Test {
protected:
    svctest::TempRoot m_root;  // the system folders are mapped below it
};

TEST_F(LangIni, FileSectionsFillTheirRecordsAndOnlyThem) {
    // Three sections but two records: "$registry" goes to the table alone. In Foo the commas of
    // 1,2,3 become dots, and " +42kB" reads as 42 because the number ends at the first character
    // that is no digit.
    Loaded l = Load(
        "[Foo]\nVersion=1,2,3\nSkippable=true\nsourcesize= +42kB\nurl=files/\n"
        "[$registry]\npath=SOFTWARE\\X\nversion=9\n"
        "[Bar]\r\nskippable=True\r\nsourcesize=99999999999\r\npath=C:/Mervane/bar.dll\r\nurl=/\r\n"
        "SHA256=BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD\r\n");
    // Must stop the test on failure, since the references below index records 0 and 1.
    ASSERT_EQ(l.files.size(), 2u);
    const FILEINFO& foo = *l.files[0];
    EXPECT_EQ(foo.name, L"Foo");
    EXPECT_EQ(foo.version, L"1.2.3");
    EXPECT_TRUE(foo.skippable);
    EXPECT_EQ(foo.sourcesize, 42);
    EXPECT_EQ(foo.url, L"files");
    EXPECT_EQ(foo.path, L"") << "the $registry path is not the file's";
    // The table holds the rewritten version too, not the text with commas, and finds "Version"
    // under its lower-case name.
    EXPECT_EQ(l.table.GetValue(L"Foo", L"version"), L"1.2.3");
    EXPECT_EQ(l.table.GetValue(L"$registry", L"path"), L"SOFTWARE\\X");

    const FILEINFO& bar = *l.files[1];
    EXPECT_FALSE(bar.skippable) << "only the exact text true sets the flag";
    EXPECT_EQ(bar.sourcesize, INT_MAX) << "a size beyond 32 bits saturates instead of wrapping";
    EXPECT_EQ(bar.path, L"C:/Mervane/bar.dll");
    // The value "/" ends in a slash and is cut at its first one, which leaves nothing.
    EXPECT_EQ(bar.url, L"");
    // The digest keeps the upper case of the info file, while HexDigest gives lower case, so a
    // comparison of the two has to ignore case.
    EXPECT_EQ(bar.sha256, L"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    EXPECT_EQ(foo.sha256, L"") << "a file without the key has no digest";
}

TEST(Sha256, DigestOfPiecesIsTheDigestOfTheWhole) {
    CSha256 digest;
    digest.Update("a", 1);
    digest.Update("bc", 2);
    EXPECT_EQ(digest.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest.HexDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")
        << "it starts over: the digest of nothing";
}

TEST_F(LangIni, LineRules) {
    // Section and name are given as they are looked up after loading, not as they are written:
    // "[[S]]" is found as "S" and "K" as "k".
    struct Case {
        const char* text;
        const char* section;
        const char* name;
        const char* value;  // nullptr: not stored
    };
    const Case cases[] = {
        {"[S]\n a=1\n", "S", " a", "1"},          // a leading blank stays in the name
        {"[S]\nk=a=b\n", "S", "k", "a=b"},        // further "=" belong to the value
        {"[S]\nnoequals\n", "S", "", "oequals"},  // no "=": empty name, first character lost
        {"[S]\nk=v  \r\n", "S", "k", "v"},        // trailing blanks and CR go
        {"[S]\nk=v\r  \n", "S", "k", "v"},        // a CR before trailing blanks goes too
        {"[S]\nk=a/b/\n", "S", "k", "a"},         // a trailing "/" cuts at the first "/"
        {"[[S]]\nk=v\n", "S", "k", "v"},          // every bracket goes
        {" [S]\nk=v\n", "", "k", "v"},            // a blank before "[": no header
        {"[S]\n;k=v\n", "S", ";k", nullptr},      // a comment
        {"[S]\nK=1\nK=2\n", "S", "k", "2"},       // the later value wins, names lower-cased
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Loaded l = Load(c.text);
        const int section = l.table.FindKey(Wide(c.section));
        // GetValue answers a missing section with an empty text, so absence is checked by index
        // instead. The continue also keeps the null pointer from Wide, whose std::string must not
        // be built from null.
        if (c.value == nullptr) {
            EXPECT_EQ(l.table.FindValue(section, Wide(c.name)), -1);
            continue;
        }
        EXPECT_EQ(l.table.GetValue(Wide(c.section), Wide(c.name)), Wide(c.value));
    }
}

TEST_F(LangIni, HashIsACommentOnlyInTheInfoFile) {
    Loaded info = Load("[S]\n#k=v\n");
    EXPECT_EQ(info.table.GetItemCount(L"S"), 0);
    CLangIni plain;
    // The names are #k, A and B: the second A overwrites the first in place, so A stays at
    // position 1, counted from 0.
    EXPECT_EQ(plain.LoadString(L"#k=v\nA=1\nA=2\nB=3\n", L"version"), 1);
    EXPECT_EQ(plain.GetValue(L"version", L"#k"), L"v");
    EXPECT_EQ(plain.GetValuename(L"version", 1), L"A") << "names keep their case and the first position";
    EXPECT_EQ(plain.GetValue(L"version", L"A"), L"2");
    EXPECT_EQ(plain.LoadString(L"", L"version"), 0);
    EXPECT_EQ(plain.GetValue(L"nope", L"x"), L"");
    // An empty result alone could also be an empty value; the error text tells that the section
    // was missing.
    EXPECT_EQ(plain.LastError(), L"Unable to locate specified key: [nope]");
}

TEST_F(LangIni, PlaceholdersResolveOnlyInUpperCaseAtTheStart) {
    // The expected folders are asked for at run time because they lie below this test's temporary
    // root.
    const CString system = text::Cp949ToWide(os::SystemFolder());
    const CString windows = text::Cp949ToWide(os::WindowsFolder());
    const CString programs = text::Cp949ToWide(os::ProgramFilesFolder());
    CLangIni table;
    EXPECT_EQ(table.GetDirectory(L"%SYSTEM/drivers/a.sys"), system + L"/drivers/a.sys");
    EXPECT_EQ(table.GetDirectory(L"%system/drivers/a.sys"), L"%system/drivers/a.sys");
    EXPECT_EQ(table.GetDirectory(L"%WINDOWS/Fonts/a.ttf"), windows + L"/Fonts/a.ttf");
    EXPECT_EQ(table.GetDirectory(L"%PROGRAM_FILES/x/y.exe"), programs + L"/x/y.exe");
    EXPECT_EQ(table.GetDirectory(L"/etc/passwd"), L"/etc/passwd") << "an empty token replaces nothing";
    EXPECT_EQ(table.GetDirectory(L"C:/Mervane/a.dll"), L"C:/Mervane/a.dll");

    // "%SYSTEM/" has to lose its slash before the folder is put in. Cutting afterwards at the
    // first "/" would cut into the folder's own path.
    Loaded l = Load("[a.sys]\npath=%SYSTEM/\n[$run_downloaded]\nC:/Mervane/Setup.exe=%SYSTEM/k.sys\n");
    EXPECT_EQ(l.files[0]->path, system);
    ASSERT_EQ(l.runs.size(), 1u);
    EXPECT_EQ(l.runs[0], L"C:/Mervane/Setup.exe=" + system + L"/k.sys") << "the program keeps its case";
}

TEST_F(LangIni, ModuleVersionIsWrittenWithCrCrLfAndWithoutEmptyNames) {
    CLangIni table;
    // The last argument lets SetValue create a missing section; with false, as at the end of this
    // test, it refuses.
    table.SetValue(L"version", L"a", L"1.0", true);
    table.SetValue(L"version", L"", L"x", true);
    table.SetValue(L"version", L"b", L"2.0", true);
    table.SetValue(L"version", L"한글.dll", L"3", true);
    EXPECT_EQ(FormatModuleVersion(table), "a=1.0\r\r\nb=2.0\r\r\n" + text::Ansi("한글.dll") + "=3\r\r\n");
    EXPECT_FALSE(table.SetValue(L"other", L"a", L"1", false));
}

}  // namespace
