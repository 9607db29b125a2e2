/*
 * Tests how the administrator's id and password are stored and checked, first through admin::Write
 * and admin::Verify and then through the command-line tool run as a child process. The fixture
 * gives each test a fresh root directory through an environment variable, so a test starts without
 * a credential file, and the tool inherits the same root. Expected results are read from the file
 * itself, its mode bits, the check's answer or the tool's exit code.
 */
#include "agent/dialogs/AdminCredential.h"

#include "platform/system/AtomicFile.h"
#include "platform/text/Text.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class AdminCredential : public ::testing::Test {
protected:
    // mkdtemp writes the chosen name into its argument, so the pattern has to be a writable array
    // and not a pointer to a literal.
    void SetUp() override {
        char pattern[] = "/tmp/mervane-admin-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        setenv("MERVANE_ROOT", m_root.c_str(), 1);
    }
    void TearDown() override {
        // The overload with an error_code reports a failed removal there instead of throwing out
        // of the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    std::string File() const {
        std::string data;
        os::ReadWholeFile(admin::CredentialPath(), data);
        return data;
    }
    // Runs the tool with the given arguments and standard input; its exit code.
    int RunTool(const std::string& args, const std::string& input) {
        // The quotes keep a tool path with spaces in one piece, while args is left to the shell to
        // split into words.
        const std::string command = "'" MERVANE_ADMIN_TOOL "' " + args + " >/dev/null 2>&1";
        FILE* pipe = popen(command.c_str(), "w");
        if (!pipe) return -1;
        std::fwrite(input.data(), 1, input.size(), pipe);
        // pclose closes the tool's standard input, which ends its reading, and waits for it to
        // exit. A tool ended by a signal has no exit code and gives -1.
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string m_root;
};

TEST_F(AdminCredential, TheFileHoldsOnlyASaltedHashAndIsPrivate) {
    std::string error;
    ASSERT_TRUE(admin::Write(L"Admin", L"Secret1", admin::kMinIterations, &error)) << error;
    EXPECT_EQ(admin::CredentialPath(), m_root + "/admin.cred");
    const std::string data = File();
    // The search leaves out the first letter so that it would find the password both as typed and
    // in lower case.
    EXPECT_EQ(data.find("ecret1"), std::string::npos) << "no password at rest";
    EXPECT_NE(data.find("id=admin\n"), std::string::npos) << "stored in lower case";
    EXPECT_NE(data.find("kdf=pbkdf2-hmac-sha256\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(admin::CredentialPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Two writes of the same password differ by their salt.
    ASSERT_TRUE(admin::Write(L"admin", L"secret1", admin::kMinIterations, &error));
    EXPECT_NE(File(), data);
}

TEST_F(AdminCredential, OnlyTheRightPairMatchesAndAMissingOrBrokenFileRefusesAll) {
    // Before the first Write there is no file, which is reported as Missing and not as a wrong
    // password.
    EXPECT_EQ(admin::Verify(L"admin", L"secret1"), admin::Check::Missing);
    std::string error;
    ASSERT_TRUE(admin::Write(L"ADMIN", L"SECRET1", admin::kMinIterations, &error));
    struct Case {
        std::wstring id, password;
        admin::Check expected;
    };
    // Write folds the entries to lower case but Verify compares as given, hence the upper-case
    // password fails. The longer and the shorter id show that a shared beginning is not enough.
    const Case cases[] = {
        {L"admin", L"secret1", admin::Check::Match},
        {L"admin", L"secret2", admin::Check::Mismatch},
        {L"admin", L"SECRET1", admin::Check::Mismatch},  // the dialog lower-cases before it asks
        {L"admin2", L"secret1", admin::Check::Mismatch},
        {L"admi", L"secret1", admin::Check::Mismatch},
        {L"", L"", admin::Check::Mismatch},
    };
    for (const Case& c : cases)
        EXPECT_EQ(admin::Verify(c.id, c.password), c.expected)
            << text::WideToUtf8(c.id) << " / " << text::WideToUtf8(c.password);

    // A file whose count was lowered (or that is cut short) is no credential.
    std::string data = File();
    const std::size_t at = data.find("iterations=");
    ASSERT_NE(at, std::string::npos);
    // Replaces the value up to the end of its line and keeps the rest of the file, so the count is
    // the one thing that differs from a valid credential.
    std::string weak = data.substr(0, at) + "iterations=1" + data.substr(data.find('\n', at));
    ASSERT_TRUE(os::WriteFileAtomically(admin::CredentialPath(), weak, 0600));
    EXPECT_EQ(admin::Verify(L"admin", L"secret1"), admin::Check::Missing);
    ASSERT_TRUE(os::WriteFileAtomically(admin::CredentialPath(), data.substr(0, data.size() / 2), 0600));
    EXPECT_EQ(admin::Verify(L"admin", L"secret1"), admin::Check::Missing);
}

TEST_F(AdminCredential, WriteRefusesEntriesTheDialogCouldNeverMatch) {
    // The entries cover an empty id, an empty password, twelve letters in either place and a
    // control character in the id. Each must fail with a message.
    const std::wstring entries[][2] = {{L"", L"secret"},
                                       {L"admin", L""},
                                       {L"admin", L"abcdefghijkl"},
                                       {L"abcdefghijkl", L"secret"},
                                       {L"ad\tmin", L"x"}};
    for (const auto& e : entries) {
        std::string error;
        EXPECT_FALSE(admin::Write(e[0], e[1], admin::kMinIterations, &error));
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    EXPECT_FALSE(admin::Write(L"admin", L"secret", 1, &error)) << "too few iterations";
    // Checked once after all the attempts: none of them may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(admin::CredentialPath()));
}

TEST_F(AdminCredential, TheToolTakesThePasswordFromStandardInputOnly) {
    // The exit codes tell the cases apart: 2 for wrong arguments, 1 for a password that is absent
    // or refused, 0 for a stored credential.
    EXPECT_EQ(RunTool("set Admin secret1", ""), 2) << "a password on the command line is refused";
    EXPECT_FALSE(std::filesystem::exists(admin::CredentialPath()));
    EXPECT_EQ(RunTool("set Admin", "abcdefghijkl\n"), 1) << "a password the dialog cannot take";
    EXPECT_FALSE(std::filesystem::exists(admin::CredentialPath()));
    EXPECT_EQ(RunTool("set Admin", ""), 1) << "no password at all";

    // An old file readable by others is narrowed when it is replaced.
    ASSERT_TRUE(os::WriteFileAtomically(admin::CredentialPath(), "old\n", 0644));
    EXPECT_EQ(RunTool("set Admin", "Secret1\n"), 0);
    struct stat st {};
    ASSERT_EQ(stat(admin::CredentialPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The tool chooses its own iteration count, unlike the tests above, which pass kMinIterations.
    // The match that follows also shows that the line end of the input is not part of the
    // password.
    EXPECT_NE(File().find("iterations=600000\n"), std::string::npos);
    EXPECT_EQ(admin::Verify(L"admin", L"secret1"), admin::Check::Match);
    EXPECT_EQ(admin::Verify(L"admin", L"secret2"), admin::Check::Mismatch);
}

}  // namespace
