// The order of flushes and renames when a received file replaces its target. fsync and rename
// are interposed for this test binary: each call is recorded with the path it concerns and
// then passed on to the C library.

#include "updater/TargetPath.h"

#include "platform/svc/tests/SvcTestSupport.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

std::mutex g_callsLock;
std::vector<std::string> g_calls;

void Record(std::string call) {
    std::lock_guard guard(g_callsLock);
    g_calls.push_back(std::move(call));
}

std::string PathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : "?";
}

}  // namespace

extern "C" int fsync(int fd) {
    static auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    Record("fsync " + PathOf(fd));
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
    static auto real = reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
    Record(std::string("rename ") + from + " " + to);
    return real(from, to);
}

namespace {

using ::testing::ElementsAre;

TEST(DurableReplace, TheFileIsFlushedBeforeTheRenameAndTheFolderAfterIt) {
    svctest::TempRoot root;
    std::filesystem::create_directories(root / "temp/bin");
    std::filesystem::create_directories(root / "bin");
    svctest::WriteFile(root / "temp/bin/a.dll", "new");
    svctest::WriteFile(root / "bin/a.dll", "old");
    {
        std::lock_guard guard(g_callsLock);
        g_calls.clear();
    }
    ASSERT_TRUE(ReplaceTarget(root / "temp/bin/a.dll", root / "bin/a.dll"));
    EXPECT_EQ(svctest::ReadFile(root / "bin/a.dll"), "new");
    std::lock_guard guard(g_callsLock);
    EXPECT_THAT(g_calls, ElementsAre("fsync " + (root / "temp/bin/a.dll"),
                                     "rename " + (root / "temp/bin/a.dll") + " " + (root / "bin/a.dll"),
                                     "fsync " + (root / "bin")));
}

}  // namespace
