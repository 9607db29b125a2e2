/*
 * Checks that folders are made with the exact mode asked for and that links, plain files, climbing
 * paths and folders of other users are refused, then that IsOwnFile accepts only a suitable
 * regular file. The tests first put the obstacle in place, call the function, and then confirm
 * through errno and lstat that nothing was made or changed behind it.
 */
#include "platform/system/Folders.h"

#include "platform/system/tests/TempRoot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_root::TempRoot;

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    // lstat looks at a link itself and does not follow it. A missing path gives 0.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The process's umask for the length of one test.
class Umask {
public:
    // umask returns the mask it replaces, which the destructor puts back. The mask belongs to the
    // whole process.
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

TEST(OwnFolders, GetTheirModeWhateverTheUmaskAlsoWhenTheyExist) {
    TempRoot root;
    // With a mask of 0, the mkdir below really gives 0777, so the later 0700 can only come from
    // MakeOwnFolders.
    const Umask open(0);
    ASSERT_EQ(::mkdir((root.Path() + "/download").c_str(), 0777), 0);
    ASSERT_EQ(ModeOf(root.Path() + "/download"), 0777u);

    // The doubled and the trailing slash must not count as empty folder names.
    ASSERT_TRUE(os::MakeOwnFolders(root.Path(), "download//20150605102030/", 0700));
    EXPECT_EQ(ModeOf(root.Path() + "/download"), 0700u) << "left open by an earlier run";
    EXPECT_EQ(ModeOf(root.Path() + "/download/20150605102030"), 0700u);
    EXPECT_EQ(ModeOf(root.Path()), 0700u) << "the base is taken as it is (mkdtemp made it)";

    // A mask of 077 would turn 0755 into 0700 if mkdir alone set the mode. The two masks are
    // undone in reverse order: first back to 0, then to the one before the test.
    const Umask strict(077);
    ASSERT_TRUE(os::MakeOwnFolders(root.Path(), "temp/bin", 0755));
    EXPECT_EQ(ModeOf(root.Path() + "/temp/bin"), 0755u);
}

TEST(OwnFolders, RefuseALinkOrAFileInPlaceOfAFolderAndClimbing) {
    TempRoot root;
    ASSERT_EQ(::mkdir((root.Path() + "/elsewhere").c_str(), 0777), 0);
    ASSERT_EQ(::symlink((root.Path() + "/elsewhere").c_str(), (root.Path() + "/download").c_str()), 0);
    std::ofstream(root.Path() + "/temp") << "x";
    // The mode is noted before the calls, because the umask may have reduced the 0777 given to
    // mkdir.
    const mode_t linkedMode = ModeOf(root.Path() + "/elsewhere");

    struct Case {
        const char* relative;
        int error;
    };
    // A link and a plain file both count as not a folder, while a path with \"..\" is refused as
    // an invalid argument.
    for (const Case& c : {Case{"download/2015", ENOTDIR}, Case{"temp/bin", ENOTDIR}, Case{"a/../b", EINVAL}}) {
        SCOPED_TRACE(c.relative);
        errno = 0;
        EXPECT_FALSE(os::MakeOwnFolders(root.Path(), c.relative, 0700));
        EXPECT_EQ(errno, c.error);
    }
    struct stat info {};
    EXPECT_NE(::lstat((root.Path() + "/elsewhere/2015").c_str(), &info), 0) << "nothing made through the link";
    EXPECT_EQ(ModeOf(root.Path() + "/elsewhere"), linkedMode) << "the linked folder is not changed";
}

TEST(OwnFolders, RefuseAFolderOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    TempRoot root;
    const std::string theirs = root.Path() + "/download";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0777), 0);
    // Root owns the new folder, so it is given to another user id to make its owner differ from
    // the caller.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    errno = 0;
    EXPECT_FALSE(os::MakeOwnFolders(root.Path(), "download/2015", 0700));
    EXPECT_EQ(errno, EPERM);
    EXPECT_NE(::access((theirs + "/2015").c_str(), F_OK), 0) << "nothing made inside it";
}

TEST(OwnFiles, OnlyARegularFileOfOursThatNobodyElseMayWriteWithinItsSize) {
    TempRoot root;
    const std::string file = root.Path() + "/app.apk";
    std::ofstream(file) << "package";
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(file.c_str(), (root.Path() + "/link.apk").c_str()), 0);
    std::ofstream(root.Path() + "/open.apk") << "package";
    ASSERT_EQ(::chmod((root.Path() + "/open.apk").c_str(), 0666), 0);

    long long size = -1;
    // The limit is inclusive: \"package\" has 7 bytes, so 7 passes and 6 in the call below does
    // not.
    EXPECT_TRUE(os::IsOwnFile(file, 7, size));
    EXPECT_EQ(size, 7);
    EXPECT_FALSE(os::IsOwnFile(file, 6, size)) << "larger than allowed";
    EXPECT_FALSE(os::IsOwnFile(root.Path() + "/link.apk", 100, size));
    EXPECT_FALSE(os::IsOwnFile(root.Path() + "/open.apk", 100, size));
    // The limit of 1 MiB is generous so that the folder is refused for its type and not for its
    // size.
    EXPECT_FALSE(os::IsOwnFile(root.Path(), 1 << 20, size)) << "a folder";
    EXPECT_FALSE(os::IsOwnFile(root.Path() + "/missing.apk", 100, size));
}

}  // namespace
