/*
 * Checks whole-file writes and durable moves by what they leave on disk: content, permission bits,
 * folder entries and errno. Each test works in its own TempRoot, sets errno to 0 before a call
 * that must fail, and then looks at the target again to see that the failure changed nothing.
 */
#include "platform/system/AtomicFile.h"

#include "platform/system/tests/TempRoot.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using testing_root::ReadFile;
using testing_root::TempRoot;
using testing_root::WriteFile;

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so the names are sorted to compare equal to a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    // The mask drops the file type bits and keeps permissions with setuid, setgid and sticky. A
    // path that cannot be read gives 0.
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(AtomicFile, CreateOnlyWritesANewFileAndRefusesAnExistingOne) {
    TempRoot root;
    const std::string path = root / "a.service";
    ASSERT_TRUE(os::WriteFileAtomically(path, "first", 0640, os::IfExists::Fail));
    EXPECT_EQ(ReadFile(path), "first");
    EXPECT_EQ(ModeOf(path), 0640u);

    errno = 0;
    EXPECT_FALSE(os::WriteFileAtomically(path, "second", 0644, os::IfExists::Fail));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFile(path), "first");
    EXPECT_EQ(FolderEntries(root.Path()), std::vector<std::string>{"a.service"}) << "a temporary file was left";

    // Without the last argument an existing file is replaced. The 0600 asked for here is not
    // applied: the file keeps the 0640 of its first write.
    ASSERT_TRUE(os::WriteFileAtomically(path, "third", 0600));
    EXPECT_EQ(ReadFile(path), "third");
    EXPECT_EQ(ModeOf(path), 0640u) << "a replaced file keeps its permission bits";
}

TEST(AtomicFile, FailuresTellTheirCauseAndLeaveTheTargetAsItWas) {
    TempRoot root;
    WriteFile(root / "target", "old");

    errno = 0;
    EXPECT_FALSE(os::WriteFileAtomically(root / "missing/file", "x"));
    EXPECT_EQ(errno, ENOENT);

    errno = 0;
    EXPECT_FALSE(os::MoveFileDurably(root / "no-such-file", root / "target"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(ReadFile(root / "target"), "old");

    std::filesystem::create_directory(root / "folder");
    WriteFile(root / "received", "new");
    errno = 0;
    // A file cannot be renamed over a folder, and the source must survive the refused move.
    EXPECT_FALSE(os::MoveFileDurably(root / "received", root / "folder"));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(ReadFile(root / "received"), "new");
}

TEST(AtomicFile, AMovedFileReplacesTheTargetWhileAnOpenReaderKeepsTheOldOne) {
    TempRoot root;
    WriteFile(root / "target", "old");
    WriteFile(root / "received", "new");
    // The descriptor is opened before the move and stays bound to the old file, even once the name
    // leads to the new one.
    const int reader = open((root / "target").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    ASSERT_TRUE(os::MoveFileDurably(root / "received", root / "target"));
    EXPECT_EQ(ReadFile(root / "target"), "new");
    EXPECT_FALSE(std::filesystem::exists(root / "received"));
    char seen[8] = {};
    // Three bytes are read into a zeroed buffer of eight, so the text is already terminated for
    // the string comparison.
    EXPECT_EQ(read(reader, seen, sizeof seen), 3);
    EXPECT_STREQ(seen, "old");
    close(reader);
}

}  // namespace
