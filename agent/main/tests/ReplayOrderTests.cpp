// The offline replay tells the agent that the server took a save (the switch online) while the
// save is still stored; only then does the save leave the store and its file. An answer that
// books nothing tells nothing.

#include "agent/main/OfflineReplay.h"

#include "agent/api/HTTPClient.h"
#include "agent/core/StringQueue.h"
#include "shared/settings/tests/LogCapture.h"

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {

using testing_root::LogCapture;
using Outcome = OfflineReplay::Outcome;

// Counts newline bytes, so a last line without its newline is not counted, and a file that cannot
// be opened gives 0. The tests take one line as one stored save.
int LinesIn(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    int lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

class ReplayOrder : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so the tests can rely on exactly
        // two stored saves, "first%20save" being the older.
        ASSERT_EQ(store.LoadFile(), 1);
        ASSERT_EQ(store.PushBack("first%20save", true), 1);
        ASSERT_EQ(store.PushBack("second%20save", true), 1);
    }
    std::string File() const { return log.Root() / kOfflineFileName; }

    // The order of these members matters: the store's path is built from log.Root() and the replay
    // is built on the store, so each must be constructed after the one it uses.
    LogCapture log;
    CStringQueue store{log.Root() / kOfflineFileName};
    OfflineReplay replay{store};
};

TEST_F(ReplayOrder, TheBookingIsToldWhileTheSaveIsStillStored) {
    int told = 0;
    // No count can be -1, so a callback that never ran cannot pass for one that saw an empty
    // store.
    int storedWhenTold = -1, linesWhenTold = -1;
    const Outcome outcome = replay.SendOldest(
        [](const std::string&) {
            return OfflineReplay::Answer{1, ""};
        },
        [&] {
            ++told;
            // Store and file are both read inside the callback, because once SendOldest returns
            // the save has left them: 2 here, 1 afterwards.
            storedWhenTold = store.GetCount();
            linesWhenTold = LinesIn(File());
        });
    EXPECT_EQ(outcome, Outcome::Booked);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(storedWhenTold, 2) << "the save left the store before the agent was told";
    EXPECT_EQ(linesWhenTold, 2) << "the save left the file before the agent was told";
    EXPECT_EQ(store.GetCount(), 1);
    EXPECT_EQ(LinesIn(File()), 1);
    std::string front;
    ASSERT_EQ(store.GetFront(&front), 1);
    // The remaining save is the later one, so the oldest was sent.
    EXPECT_EQ(front, "second%20save");
}

TEST_F(ReplayOrder, AnAnswerThatBooksNothingTellsNothing) {
    struct Row {
        int result;
        const char* code;
        Outcome outcome;
        int storedAfter;
    };
    const Row rows[] = {
        {0, "", Outcome::Kept, 2},                               // no answer
        {HTTP_ERROR_JASON, "", Outcome::Kept, 2},                // an answer that could not be read
        {HTTP_ERROR_RETURNCODE, "E8001", Outcome::Kept, 2},      // no session: says nothing of the save
        {HTTP_ERROR_RETURNCODE, "E8005", Outcome::SetAside, 1},  // refused for good: moved aside
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.result) + " " + row.code);
        // The name needs both parts: two rows share a code and two share a result, and a shared
        // file would carry saves from one row into the next.
        CStringQueue fresh{log.Root() / (std::string("case") + row.code + std::to_string(row.result) + ".dat")};
        ASSERT_EQ(fresh.LoadFile(), 1);
        ASSERT_EQ(fresh.PushBack("first%20save", true), 1);
        ASSERT_EQ(fresh.PushBack("second%20save", true), 1);
        int told = 0;
        const Outcome outcome = OfflineReplay(fresh).SendOldest(
            [&](const std::string&) {
                return OfflineReplay::Answer{row.result, row.code};
            },
            [&] { ++told; });
        EXPECT_EQ(outcome, row.outcome);
        EXPECT_EQ(told, 0);
        // A save set aside also leaves the store, 2 to 1, yet told stays 0: a shrinking store
        // alone does not mean a booking.
        EXPECT_EQ(fresh.GetCount(), row.storedAfter);
    }

    // Nothing stored: nothing sent, nothing told.
    CStringQueue empty{log.Root() / "empty.dat"};
    ASSERT_EQ(empty.LoadFile(), 1);
    // The sender would answer 1, which books in the first test, so both counters at 0 show that it
    // was not even called.
    int sent = 0, told = 0;
    EXPECT_EQ(OfflineReplay(empty).SendOldest(
                  [&](const std::string&) {
                      ++sent;
                      return OfflineReplay::Answer{1, ""};
                  },
                  [&] { ++told; }),
              Outcome::Idle);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(told, 0);
}

}  // namespace
