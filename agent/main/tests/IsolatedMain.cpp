// The main window ends and starts programs by name (adb, wembo) when it starts and stops. So
// that a test can never end another test's programs, the test program runs itself again in
// user, process and mount namespaces of its own where the system allows that.

#include "agent/main/tests/AgentHarness.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (std::getenv("MERVANE_TEST_ISOLATED") == nullptr && agenttest::AgentProcess::Isolated()) {
        char self[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            self[n] = '\0';
            ::setenv("MERVANE_TEST_ISOLATED", "1", 1);
            std::vector<std::string> args{"/usr/bin/unshare", "--user",       "--map-root-user", "--pid",
                                          "--fork",           "--mount-proc", "--kill-child",    self};
            for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
            std::vector<char*> raw;
            for (std::string& arg : args) raw.push_back(arg.data());
            raw.push_back(nullptr);
            ::execv(raw[0], raw.data());
            // Not isolated after all: run here.
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
