/*
 * Checks how a path from the info file becomes a target on disk and a place below temp where the
 * file waits, and how the waiting file then takes the target's place. ConfineTarget returns both
 * paths, or nothing and a reason in its second argument; ReplaceTarget does the swap. Each test
 * has its own temporary root, which stands for C:/Mervane.
 */
#include "updater/TargetPath.h"

#include "platform/svc/tests/SvcTestSupport.h"
#include "platform/system/Paths.h"
#include "platform/text/Text.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

class TargetPath : public ::testing::Test {
protected:
    std::string Root(const std::string& relative) const { return m_root / relative; }
    svctest::TempRoot m_root;
};

TEST_F(TargetPath, InstallAndSystemTargetsAreReceivedBelowTheTemporaryFolder) {
    std::string why;
    auto install = ConfineTarget(L"C:/Mervane/bin/a.dll", why);
    // Stops here on a refusal, because reading an empty optional is undefined.
    ASSERT_TRUE(install) << why;
    EXPECT_EQ(install->path, Root("bin/a.dll"));
    EXPECT_EQ(install->temp, Root("temp/bin/a.dll"));

    auto system = ConfineTarget(text::Cp949ToWide(os::SystemFolder()) + L"/drivers/k.sys", why);
    ASSERT_TRUE(system) << why;
    EXPECT_EQ(system->path, os::SystemFolder() + "/drivers/k.sys");
    EXPECT_NE(system->temp, system->path);
    // rfind from position 0 can match only at the start, so this asks whether the path begins with
    // the temp folder.
    EXPECT_EQ(system->temp.rfind(Root("temp/"), 0), 0u);
}

TEST_F(TargetPath, RefusesWhatLeavesTheAllowedFolders) {
    // The links must be on disk before the cases run: their paths look alike as text, and only
    // where each link leads tells them apart.
    fs::create_directory_symlink("/tmp", Root("out"));
    fs::create_directories(Root("in"));
    fs::create_directory_symlink(Root("in"), Root("inner"));
    struct Case {
        const wchar_t* path;
        bool accepted;
    };
    // In the first path one ".." undoes "a" and the next leaves the install folder. Accepted files
    // need not exist yet, nor their folder, as "sub" shows.
    const Case cases[] = {
        {L"C:/Mervane/a/../../b.dll", false},
        {L"C:\\Mervane\\..\\b.dll", false},
        {L"/etc/cron.d/x", false},
        {L"C:/Mervane/out/x", false},   // a link out
        {L"C:/Mervane/inner/x", true},  // a link that stays inside
        {L"C:/Mervane/", false},        // not a file
        {L"", false},
        {L"C:/Mervane/sub/x.dll", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text::WideToUtf8(c.path));
        std::string why;
        EXPECT_EQ(ConfineTarget(c.path, why).has_value(), c.accepted) << why;
    }
}

TEST_F(TargetPath, ReplaceTargetSwapsInOneStep) {
    fs::create_directories(Root("temp"));
    std::FILE* temp = std::fopen(Root("temp/a").c_str(), "w");
    std::fputs("new", temp);
    // Closing writes out the buffered text; before that the file could still be empty when it is
    // swapped in.
    std::fclose(temp);
    std::FILE* old = std::fopen(Root("a").c_str(), "w");
    std::fputs("old", old);
    std::fclose(old);
    ASSERT_TRUE(ReplaceTarget(Root("temp/a"), Root("a")));
    EXPECT_FALSE(fs::exists(Root("temp/a")));
    EXPECT_EQ(fs::file_size(Root("a")), 3u);
    // A missing source must fail without touching the target, so the old file may not be removed
    // ahead of the swap.
    EXPECT_FALSE(ReplaceTarget(Root("temp/missing"), Root("a")));
    EXPECT_TRUE(fs::exists(Root("a")));
}

}  // namespace
