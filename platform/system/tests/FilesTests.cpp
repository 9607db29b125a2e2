/*
 * Checks the executable test against real permission bits and the unbuffered append against what
 * ends up in the file. Both tests make their files in a TempRoot and compare the answer of the
 * function with the state on disk.
 */
#include "platform/system/Files.h"

#include "platform/system/tests/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

namespace {

using testing_root::TempRoot;

TEST(Files, IsExecutableAsksWhetherThisProcessMayRunTheFile) {
    TempRoot root;
    struct Case {
        const char* name;
        mode_t mode;  // 0: nothing made
        bool executable;
    };
    const Case cases[] = {
        {"program", 0755, true},
        {"own-only", 0700, true},
        {"data.txt", 0644, false},
        {"missing", 0, false},
    };
    for (const Case& c : cases) {
        const std::string path = root / c.name;
        if (c.mode != 0) {
            std::ofstream(path) << "#!/bin/sh\n";
            // chmod sets the exact mode, whereas the mode of a file made by the stream depends on
            // the umask.
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0) << path;
        }
        EXPECT_EQ(os::IsExecutable(path), c.executable) << c.name;
    }
    EXPECT_TRUE(os::IsExecutable("/bin/sh"));
}

// Whole texts are appended as they are, a large one too; a stream that cannot be written says
// so.
TEST(Files, WriteUnbufferedAppendsTheWholeText) {
    TempRoot root;
    const std::string path = root / "log.txt";
    std::FILE* stream = os::OpenForAppend(path, 0600);
    ASSERT_NE(stream, nullptr);
    // Buffering must be switched off before the first write to the stream, as setvbuf is only
    // valid then.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    // The text is far larger than a usual stdio buffer, so it shows that a long write is not cut
    // short.
    const std::string large(300000, 'x');
    EXPECT_TRUE(os::WriteUnbuffered(stream, "first\r\n", 7));
    EXPECT_TRUE(os::WriteUnbuffered(stream, large.data(), large.size()));
    // An empty text counts as written and adds nothing, as the comparison of the whole file below
    // shows.
    EXPECT_TRUE(os::WriteUnbuffered(stream, "", 0));
    std::fclose(stream);
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "first\r\n" + large);

    std::FILE* readOnly = std::fopen(path.c_str(), "rb");
    ASSERT_NE(readOnly, nullptr);
    // The stream was opened for reading only, so the write must be reported as failed.
    EXPECT_FALSE(os::WriteUnbuffered(readOnly, "x", 1));
    std::fclose(readOnly);
}

}  // namespace
