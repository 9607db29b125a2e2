/*
 * Checks how paths of the Windows installation are turned into paths below the root, how module
 * names are compared, and how a program name is resolved to an executable file. The root is read
 * from MERVANE_ROOT, so the tests set that variable or use a TempRoot before they call. The
 * mapping and matching tests are tables of input and expected result.
 */
#include "platform/system/Paths.h"

#include "platform/system/tests/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using testing_root::TempRoot;

TEST(Paths, RootComesFromTheEnvironmentOnEveryCall) {
    unsetenv("MERVANE_ROOT");
    EXPECT_EQ(os::InstallRoot(), "/opt/mervane");
    // The trailing slash is dropped, so that joining a further path does not double it.
    setenv("MERVANE_ROOT", "/srv/shop/", 1);
    EXPECT_EQ(os::InstallRoot(), "/srv/shop");
    unsetenv("MERVANE_ROOT");
}

TEST(Paths, MapsWindowsAndRelativePathsBelowTheRoot) {
    setenv("MERVANE_ROOT", "/r", 1);
    struct Case {
        const char* in;
        const char* out;
    };
    // The install folder is recognised in any case and with either slash, but only as a whole
    // name: C:\\Mervane\\server.ini becomes /r/server.ini, while C:\\MervaneOld\\a keeps its name
    // below the drive's folder, /r/c/MervaneOld/a. Other drives get a folder of their own letter,
    // and an absolute Unix path stays as it is.
    const Case cases[] = {
        {"C:\\Mervane\\server.ini", "/r/server.ini"},
        {"c:/mervane/log/x.txt", "/r/log/x.txt"},
        {"C:\\MERVANE", "/r"},
        {"C:\\Mervane\\", "/r"},
        {"C:\\Mervane\\download\\20150605\\", "/r/download/20150605/"},
        {"C:\\MervaneOld\\a", "/r/c/MervaneOld/a"},
        {"C:\\Windows\\System32\\drivers\\a.sys", "/r/c/Windows/System32/drivers/a.sys"},
        {"D:\\data\\a.txt", "/r/d/data/a.txt"},
        {"release.bat", "/r/release.bat"},
        {"download/x/", "/r/download/x/"},
        {"", "/r"},
        {"/tmp/x", "/tmp/x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(os::MapPath(c.in), c.out) << c.in;
    }
    EXPECT_EQ(os::SystemFolder(), "/r/c/Windows/System32");
    unsetenv("MERVANE_ROOT");
}

TEST(Paths, ModuleNamesMatchWithOrWithoutExeInAnyCase) {
    struct Case {
        const char* module;
        const char* file;
        bool match;
    };
    // An .exe ending may be present on one side only, but an empty name matches nothing, not even
    // itself, and a second .exe still counts as part of the name.
    const Case cases[] = {
        {"wembo.exe", "wembo", true},
        {"wembo.exe", "wembo.exe", true},
        {"Wembo.EXE", "wembo", true},
        {"adb", "adb.exe", true},
        {"wembo.exe", "wembo2", false},
        {"wembo.exe", "wemb", false},
        {".exe", "", false},
        {"", "", false},
        {"Brellix.exe", "Brellix.exe.exe", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(os::ModuleNameMatches(c.module, c.file), c.match) << c.module << " / " << c.file;
    }
}

TEST(Paths, ChangeToRootMakesTheRootTheCurrentFolder) {
    TempRoot root;
    // The current folder belongs to the whole process, so it is kept here and restored below for
    // the tests that follow.
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_TRUE(os::ChangeToRoot());
    char now[4096];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    // getcwd gives a path without links, so the root must be resolved the same way before
    // comparing. realpath allocates the result, which is freed below.
    char* real = realpath(root.Path().c_str(), nullptr);
    EXPECT_EQ(std::string(now), real);
    free(real);
    ASSERT_EQ(chdir(before), 0);
    setenv("MERVANE_ROOT", (root / "missing").c_str(), 1);
    EXPECT_FALSE(os::ChangeToRoot());
}

TEST(Paths, ResolvesProgramsInTheRootThenAlongPath) {
    TempRoot root;
    auto makeProgram = [](const std::string& path) {
        testing_root::WriteFile(path, "#!/bin/sh\n");
        chmod(path.c_str(), 0755);
    };
    makeProgram(root / "wembo");
    makeProgram(root / "Brellix.exe");
    testing_root::WriteFile(root / "data.ini", "");  // not executable

    // The file on disk has no .exe ending, yet both the full Windows path and the bare name lead
    // to it.
    EXPECT_EQ(os::ResolveProgram("C:\\Mervane\\wembo.exe"), root / "wembo");
    EXPECT_EQ(os::ResolveProgram("wembo.exe"), root / "wembo");
    // The match ignores case, but the result carries the name as it is spelled on disk.
    EXPECT_EQ(os::ResolveProgram("brellix.exe"), root / "Brellix.exe");
    EXPECT_EQ(os::ResolveProgram("C:\\Mervane\\data.ini"), std::nullopt);
    EXPECT_EQ(os::ResolveProgram("C:\\Mervane\\missing.exe"), std::nullopt);
    std::optional<std::string> shell = os::ResolveProgram("sh");
    ASSERT_TRUE(shell.has_value()) << "found along PATH when not in the root";
    // The folder depends on PATH, so only the end of the result is compared.
    EXPECT_EQ(shell->substr(shell->size() - 3), "/sh");
    EXPECT_EQ(os::ResolveProgram(""), std::nullopt);
}

}  // namespace
