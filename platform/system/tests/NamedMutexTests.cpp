/*
 * Checks that a named mutex has one holder across processes and that unusable names and linked
 * lock files give Failed. The view from outside comes from a forked child, which tries the mutex
 * and hands its Result back as its exit code.
 */
#include "platform/system/NamedMutex.h"

#include "platform/system/tests/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Result = os::NamedMutex::Result;
using testing_root::TempRoot;

// What a fresh process gets when it tries the mutex now.
Result TryInOtherProcess(const char* name) {
    pid_t pid = fork();
    if (pid == 0) {
        os::NamedMutex other(name);
        // _exit ends the child without running the exit handlers and destructors it copied from
        // the test process.
        _exit(static_cast<int>(other.TryAcquire()));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit status carries only 8 bits, so the values of Result must stay within 0 to 255.
    return static_cast<Result>(WEXITSTATUS(status));
}

TEST(NamedMutex, OneHolderAcrossProcessesUntilReleased) {
    TempRoot root;
    os::NamedMutex mutex("ORVAMERVANE");
    ASSERT_EQ(mutex.TryAcquire(), Result::Acquired);
    EXPECT_EQ(mutex.TryAcquire(), Result::Acquired) << "the holder asking again";
    EXPECT_EQ(TryInOtherProcess("ORVAMERVANE"), Result::HeldElsewhere);
    EXPECT_EQ(TryInOtherProcess("MERVANEUPDATE"), Result::Acquired) << "names are apart";

    struct stat info {};
    // The name of the mutex becomes a file in the locks folder below the root, readable and
    // writable by its owner only.
    ASSERT_EQ(stat((root / "locks/ORVAMERVANE.lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    mutex.Release();
    EXPECT_FALSE(mutex.Held());
    EXPECT_EQ(TryInOtherProcess("ORVAMERVANE"), Result::Acquired);
}

TEST(NamedMutex, RefusesBadNamesAndPlantedLinks) {
    TempRoot root;
    // These names are empty, stand for a folder, or contain a separator of either system, so none
    // can be a plain file name.
    for (const char* name : {"", ".", "..", "a/b", "..\\x"}) {
        os::NamedMutex mutex(name);
        EXPECT_EQ(mutex.TryAcquire(), Result::Failed) << name;
    }
    mkdir((root / "locks").c_str(), 0700);
    // The link's target does not exist, so following it while creating the lock file would make it
    // appear.
    ASSERT_EQ(symlink((root / "elsewhere").c_str(), (root / "locks/LINKED.lock").c_str()), 0);
    os::NamedMutex linked("LINKED");
    EXPECT_EQ(linked.TryAcquire(), Result::Failed);
    EXPECT_NE(access((root / "elsewhere").c_str(), F_OK), 0) << "the link was not followed";
}

}  // namespace
