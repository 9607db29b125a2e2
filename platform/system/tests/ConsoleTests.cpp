/*
 * Exercises key input on a pseudo terminal and on a pipe. The fixture opens both ends of the
 * terminal: a test writes to the master as a keyboard would, and the console functions read from
 * the slave.
 */
#include "platform/system/Console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

class Terminal : public testing::Test {
protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);
    }
    void TearDown() override {
        close(slave);
        close(master);
    }
    int master = -1;
    int slave = -1;
};

TEST_F(Terminal, KeysArriveOneByOneWithoutEnterAndTheModeIsRestored) {
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);
    EXPECT_TRUE(os::IsTerminal(slave));

    EXPECT_FALSE(os::KeyPressed(slave));
    // The terminal is in line mode at this point, as asserted above, so these keys are seen only
    // if the console functions switch that mode off themselves.
    ASSERT_EQ(write(master, "qx", 2), 2);  // no Enter: a line-mode read would not see it
    EXPECT_TRUE(os::KeyPressed(slave));
    EXPECT_EQ(os::ReadKey(slave), 'q');
    EXPECT_EQ(os::ReadKey(slave), 'x');

    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));
}

TEST(Console, ReadsBytesFromAPipeAndReportsItsEnd) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_FALSE(os::IsTerminal(fds[0]));
    EXPECT_FALSE(os::KeyPressed(fds[0]));
    ASSERT_EQ(write(fds[1], "\xB0", 1), 1);
    EXPECT_TRUE(os::KeyPressed(fds[0]));
    // The byte comes back as 176, not as a negative char, which keeps -1 free to mean the end of
    // input.
    EXPECT_EQ(os::ReadKey(fds[0]), 0xB0);
    // The read end reports its end only after the last write end is closed; before that, ReadKey
    // would wait.
    close(fds[1]);
    EXPECT_EQ(os::ReadKey(fds[0]), -1);
    close(fds[0]);
}

}  // namespace
