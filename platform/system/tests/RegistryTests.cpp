/*
 * Exercises the folder-backed registry store through RegistryKey: lookup, typed values,
 * persistence, refused paths and locking. Each test declares TempRoot first, so it starts with an
 * empty store and the folder is removed only after the keys are gone. Queries return an optional,
 * which keeps a missing value apart from 0 or an empty string. Writes depend on the .lock file in
 * the key's folder; reads do not.
 */
#include "platform/system/Registry.h"

#include "platform/system/tests/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using os::RegistryKey;
using os::RootKey;
using testing_root::TempRoot;

constexpr const wchar_t* kKey = L"SOFTWARE\\Brellix";

TEST(Registry, OpenFailsOnAMissingKeyAndCreateMakesIt) {
    TempRoot root;
    EXPECT_FALSE(RegistryKey::Open(RootKey::LocalMachine, kKey));
    ASSERT_TRUE(RegistryKey::Create(RootKey::LocalMachine, kKey));
    EXPECT_TRUE(RegistryKey::Open(RootKey::LocalMachine, L"software\\BRELLIX")) << "key names ignore case";
    // Create made the parent key on the way, so it opens by itself.
    EXPECT_TRUE(RegistryKey::Open(RootKey::LocalMachine, L"SOFTWARE"));
    EXPECT_FALSE(RegistryKey::Open(RootKey::CurrentUser, kKey)) << "root keys are apart";
}

TEST(Registry, ValuesKeepTheirTypeAndAWrongTypeReadsAsMissing) {
    TempRoot root;
    auto key = RegistryKey::Create(RootKey::LocalMachine, kKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->QueryDword(L"PhoneInputTime"), std::nullopt);

    ASSERT_TRUE(key->SetDword(L"PhoneInputTime", 15));
    ASSERT_TRUE(key->SetString(L"ID", L"shop01"));
    ASSERT_TRUE(key->SetString(L"PaymentAfterTime", L"10"));
    EXPECT_EQ(key->QueryDword(L"phoneinputtime"), 15u) << "value names ignore case";
    EXPECT_EQ(key->QueryString(L"ID"), L"shop01");
    EXPECT_EQ(key->QueryDword(L"PaymentAfterTime"), std::nullopt) << "a string is not a DWORD";
    EXPECT_EQ(key->QueryString(L"PhoneInputTime"), std::nullopt) << "a DWORD is not a string";

    ASSERT_TRUE(key->SetString(L"PhoneInputTime", L"now a string"));
    EXPECT_EQ(key->QueryDword(L"PhoneInputTime"), std::nullopt) << "a write replaces the value of any type";
}

TEST(Registry, NegativePositionsSurviveAsSignedReads) {
    TempRoot root;
    auto key = RegistryKey::Create(RootKey::LocalMachine, kKey);
    ASSERT_TRUE(key);
    // -100 is stored as 0xFFFFFF9C; the signed query reads the same 32 bits back as -100.
    ASSERT_TRUE(key->SetDword(L"PosX", static_cast<uint32_t>(-100)));
    ASSERT_TRUE(key->SetDword(L"PosY", 0xFFFFFFFFu));
    EXPECT_EQ(key->QuerySignedDword(L"PosX"), -100);
    EXPECT_EQ(key->QueryDword(L"PosY"), 0xFFFFFFFFu);
    EXPECT_EQ(key->QuerySignedDword(L"PosY"), -1);
}

TEST(Registry, ValuesPersistAndAwkwardTextRoundTrips) {
    TempRoot root;
    // Tabs, line ends and backslashes are what a line-based text format would have to escape. The
    // space after \xAC00 ends that escape, which would otherwise take the e of "end" as a hex
    // digit.
    const std::wstring awkward = L"tab\there\\ new\nline\r \x3131\xAC00 end";
    {
        auto key = RegistryKey::Create(RootKey::LocalMachine, kKey);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->SetString(L"ID", awkward));
        ASSERT_TRUE(key->SetString(L"odd\tname", L"v"));
        ASSERT_TRUE(key->SetDword(L"IDSave", 1));
        ASSERT_TRUE(key->SetString(L"Empty", L""));
    }
    // The first key is out of scope here, so the values must come from the store and not from that
    // object.
    auto again = RegistryKey::Open(RootKey::LocalMachine, kKey);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->QueryString(L"ID"), awkward);
    EXPECT_EQ(again->QueryString(L"odd\tname"), L"v");
    EXPECT_EQ(again->QueryDword(L"IDSave"), 1u);
    EXPECT_EQ(again->QueryString(L"Empty"), L"") << "an empty string is a value, not a missing one";
}

TEST(Registry, KeyPathsThatLeaveTheStoreAreRefused) {
    TempRoot root;
    // Empty paths and parts, dot names and forward slashes are refused. Taken as folders,
    // SOFTWARE\..\..\etc would climb one level above the root key, and a dot name could collide
    // with files such as .lock.
    for (const wchar_t* path :
         {L"", L"\\", L"SOFTWARE\\..\\..\\etc", L"SOFTWARE\\.", L"a\\\\b", L"a/b", L"SOFTWARE\\.values"}) {
        EXPECT_FALSE(RegistryKey::Create(RootKey::LocalMachine, path)) << testing::PrintToString(path);
    }
}

TEST(Registry, AWriterThatKeepsTheLockCostsAFailedWriteNotAHang) {
    TempRoot root;
    auto key = RegistryKey::Create(RootKey::LocalMachine, kKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetDword(L"PosX", 10));
    // A writer of another process, stopped in the middle of its write.
    int held = open((key->Folder() + "/.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // flock belongs to the open file description, so this separate open shuts out the key's writes
    // even within one process.
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    EXPECT_FALSE(key->SetDword(L"PosX", 20));
    EXPECT_EQ(key->QueryDword(L"PosX"), 10u) << "reads need no lock";

    close(held);
    EXPECT_TRUE(key->SetDword(L"PosX", 20));
    EXPECT_EQ(key->QueryDword(L"PosX"), 20u);
}

TEST(Registry, WritersInSeveralProcessesLoseNoValue) {
    TempRoot root;
    ASSERT_TRUE(RegistryKey::Create(RootKey::LocalMachine, kKey));
    constexpr int kWriters = 6;
    constexpr int kValuesEach = 20;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto key = RegistryKey::Open(RootKey::LocalMachine, kKey);
            bool ok = key.has_value();
            for (int i = 0; ok && i < kValuesEach; ++i) {
                ok = key->SetDword(L"w" + std::to_wstring(w) + L"v" + std::to_wstring(i), static_cast<uint32_t>(i));
            }
            // _exit ends the child without unwinding; returning from the test would run TempRoot's
            // destructor and delete the store under the other writers.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto key = RegistryKey::Open(RootKey::LocalMachine, kKey);
    ASSERT_TRUE(key);
    // The writers leave 6 * 20 = 120 values in one key; an update lost to another process would
    // show as a missing value, such as w5v19, expected to be 19.
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kValuesEach; ++i) {
            EXPECT_EQ(key->QueryDword(L"w" + std::to_wstring(w) + L"v" + std::to_wstring(i)), static_cast<uint32_t>(i));
        }
    }
}

}  // namespace
