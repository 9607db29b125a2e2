#include "platform/system/Files.h"

#include "platform/system/tests/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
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
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0) << path;
        }
        EXPECT_EQ(os::IsExecutable(path), c.executable) << c.name;
    }
    EXPECT_TRUE(os::IsExecutable("/bin/sh"));
}

}  // namespace
