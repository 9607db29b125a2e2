/*
 * Checks a queue of offline saves that is held in memory and mirrored in a file, one URI-encoded
 * save per line. Tests write or damage the file, load it, push and pop, and compare the file byte
 * for byte with the expected lines; a second queue on the same path stands for a restart. Loading
 * repairs the file, moves unusable lines to a side file and clears leftovers of interrupted
 * rewrites. The last large test kills a child process in the middle of its work to check that no
 * confirmed save is lost or doubled.
 */
#include "agent/core/StringQueue.h"

#include "agent/core/tests/StoredSave.h"
#include "agent/core/tests/TempFolder.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/WindowTable.h"
#include "shared/codec/UriCodec.h"
#include "shared/json/JsonWriter.h"

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using coretest::StoredSave;

// Builds the exact file image the queue should leave: CR LF after every entry, the last one
// included, and an empty file for no entries.
std::string Lines(const std::vector<std::string>& lines) {
    std::string file;
    for (const std::string& line : lines) {
        file += line + "\r\n";
    }
    return file;
}

// Reads and then removes, since GetFront leaves the entry queued. Each PopFront also updates the
// file, so draining a loaded queue empties its file as well.
std::vector<std::string> Drain(CStringQueue& queue) {
    std::vector<std::string> entries;
    std::string front;
    while (queue.GetFront(&front) == 1) {
        entries.push_back(front);
        queue.PopFront();
    }
    return entries;
}

// Gives each test its own folder and three different saves. The order of the fields matters:
// m_path is built from m_folder, which must therefore be declared first.
class StringQueueTest : public ::testing::Test {
protected:
    // Returns a queue that is not loaded yet, so a test can prepare the file or push first. The
    // counting callback replaces the default pacing, which delivers window messages, and it
    // captures the fixture, so the queue must not outlive the test.
    std::unique_ptr<CStringQueue> MakeQueue() {
        auto queue = std::make_unique<CStringQueue>(m_path);
        queue->SetLoadPacing([this] { ++m_paced; });
        return queue;
    }

    TempFolder m_folder;
    const std::string m_path = m_folder.File(kOfflineFileName);
    // Counts over all queues a test makes, not per queue.
    int m_paced = 0;
    const std::string A = StoredSave(1);
    const std::string B = StoredSave(2);
    const std::string C = StoredSave(3);
};

TEST_F(StringQueueTest, MissingFileIsCreatedEmptyAndOwnerOnly) {
    auto queue = MakeQueue();
    ASSERT_EQ(queue->LoadFile(), 1);
    EXPECT_EQ(queue->GetCount(), 0);
    struct stat info {};
    ASSERT_EQ(stat(m_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
    // Only the owner may read or write the store, as the saves carry phone numbers.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(StringQueueTest, DefaultStoreLivesInTheInstallFolder) {
    CStringQueue queue;
    // Holds only while the temporary folder acts as the install folder, which is where a queue
    // built without a path looks.
    EXPECT_EQ(queue.FilePath(), m_path);
}

TEST_F(StringQueueTest, FileFollowsPushesAndPops) {
    auto queue = MakeQueue();
    ASSERT_EQ(queue->LoadFile(), 1);
    for (const std::string& body : {A, B, C}) {
        EXPECT_EQ(queue->PushBack(body, true), 1);
    }
    EXPECT_EQ(TempFolder::Read(m_path), Lines({A, B, C}));
    const auto sizeBefore = TempFolder::Read(m_path).size();
    queue->PopFront();
    EXPECT_EQ(TempFolder::Read(m_path), Lines({B, C}));
    // The file shrinks by the entry and its two line-end bytes, so a pop leaves no blank line or
    // padding behind.
    EXPECT_EQ(TempFolder::Read(m_path).size(), sizeBefore - A.size() - 2);
    EXPECT_EQ(queue->GetCount(), 2);
    std::string front;
    EXPECT_EQ(queue->GetFront(&front), 1);
    EXPECT_EQ(front, B);
    EXPECT_EQ(queue->GetCount(), 2) << "GetFront leaves the entry queued";

    // A restart finds the same entries.
    auto restarted = MakeQueue();
    ASSERT_EQ(restarted->LoadFile(), 1);
    EXPECT_EQ(Drain(*restarted), (std::vector<std::string>{B, C}));
    // Draining the restarted queue emptied the file, so entries that came from a load are removed
    // from disk just like pushed ones.
    EXPECT_EQ(TempFolder::Read(m_path), "");
}

TEST_F(StringQueueTest, PushStripsLineEndsAndRefusesEmptyTexts) {
    auto queue = MakeQueue();
    ASSERT_EQ(queue->LoadFile(), 1);
    // A line end inside the text would split one save into two lines. With the CR LF in the middle
    // and the LF at the end removed, the text is exactly A again.
    const std::string split = A.substr(0, 10) + "\r\n" + A.substr(10) + "\n";
    EXPECT_EQ(queue->PushBack(split, true), 1);
    for (const char* empty : {"", "\r\n", "\n\r\n"}) {
        EXPECT_EQ(queue->PushBack(empty, true), 0) << "empty once its line ends are gone";
    }
    EXPECT_EQ(TempFolder::Read(m_path), Lines({A}));
    // Memory holds what the file holds, so the entry is the same before and after a restart.
    std::string front;
    ASSERT_EQ(queue->GetFront(&front), 1);
    EXPECT_EQ(front, A);
    EXPECT_EQ(queue->GetCount(), 1);
}

TEST_F(StringQueueTest, PushWithoutPersistLeavesTheFileAlone) {
    auto queue = MakeQueue();
    ASSERT_EQ(queue->LoadFile(), 1);
    ASSERT_EQ(queue->PushBack(A, true), 1);
    // Queued in memory only, so from here on the positions in memory and in the file differ: B is
    // second in the queue but has no line.
    ASSERT_EQ(queue->PushBack(B, false), 1);
    ASSERT_EQ(queue->PushBack(C, true), 1);
    EXPECT_EQ(TempFolder::Read(m_path), Lines({A, C}));
    queue->PopFront();  // A
    queue->PopFront();  // B, memory only
    // Popping B must not take a line from the file. Removing the first line for every pop would
    // delete C, which has not been sent.
    EXPECT_EQ(TempFolder::Read(m_path), Lines({C}));
    EXPECT_EQ(Drain(*queue), (std::vector<std::string>{C}));
}

TEST_F(StringQueueTest, LoadRepairsTheFileToExactlyItsEntries) {
    const std::string longLine = StoredSave(4) + std::string(0, 'x');
    // A save with just these three fields is accepted by the load. The 6000-character text makes
    // its line longer than 4096 bytes, so reading must not depend on a line fitting into a buffer
    // of that size.
    Json::Value big;
    big["data"]["offline_mode"] = "Y";
    big["data"]["tran_id"] = "t";
    big["data"]["payment_string"] = std::string(6000, 'm');
    std::string bigSave;
    ASSERT_EQ(UriEncode(json::WriteStyled(big).c_str(), bigSave, UriPercent::On, UriLog::Off), 1);
    ASSERT_GT(bigSave.size(), 4096u);

    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> entries;
    };
    // CR and LF each end a line in any mix, and the empty lines this creates are dropped: "\n\r"
    // after B gives one end and one empty line. A last line without an end still counts if the
    // save is whole.
    const Case cases[] = {
        {"last line without a line end", A + "\r\n" + B, {A, B}},
        {"stray empty lines", "\r\n" + A + "\r\n\r\n\r\n" + B + "\r\n\r\n", {A, B}},
        {"LF, LF CR and CR CR line ends", A + "\n" + B + "\n\r" + C + "\r\r", {A, B, C}},
        {"long first line before many kilobytes",
         bigSave + "\r\n" + Lines({A, B, C, A, B, C}),
         {bigSave, A, B, C, A, B, C}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        TempFolder::Write(m_path, c.file);
        auto queue = MakeQueue();
        ASSERT_EQ(queue->LoadFile(), 1) << c.name;
        EXPECT_EQ(queue->GetCount(), static_cast<int>(c.entries.size())) << c.name;
        // The load itself writes the file back in its plain form, before any push or pop.
        EXPECT_EQ(TempFolder::Read(m_path), Lines(c.entries)) << c.name;
        // Removal takes the entry that was sent, never a stray line, and leaves the rest whole.
        if (!c.entries.empty()) {
            // After the repair the first line is the first entry. With a stray empty line still at
            // the top, a removal by line would take that and leave the sent save to be sent again.
            queue->PopFront();
            EXPECT_EQ(TempFolder::Read(m_path), Lines({c.entries.begin() + 1, c.entries.end()})) << c.name;
        }
        // A push after a load never joins the last line.
        ASSERT_EQ(queue->PushBack(C, true), 1);
        auto reloaded = MakeQueue();
        ASSERT_EQ(reloaded->LoadFile(), 1);
        // The first entry was popped above, so it is left out. The empty list needs its own branch
        // because begin() + 1 would pass its end.
        std::vector<std::string> expected(c.entries.empty() ? c.entries.begin() : c.entries.begin() + 1,
                                          c.entries.end());
        expected.push_back(C);
        EXPECT_EQ(Drain(*reloaded), expected) << c.name;
    }
}

TEST_F(StringQueueTest, LinesThatAreNotStoredSavesAreSetAside) {
    Json::Value other;
    // Well-formed and encoded like a real save; only the offline_mode value makes the load refuse
    // it.
    other["data"]["offline_mode"] = "N";
    other["data"]["tran_id"] = "t";
    std::string onlineSave;
    ASSERT_EQ(UriEncode(json::WriteStyled(other).c_str(), onlineSave, UriPercent::On, UriLog::Off), 1);
    std::string notJson;
    ASSERT_EQ(UriEncode("not json at all", notJson, UriPercent::On, UriLog::Off), 1);
    const std::string torn = B.substr(0, B.size() / 2 + 1);
    // Four kinds of unusable line: plain text, a save not marked offline, encoded text that is no
    // JSON, and the first half of a real save.
    const std::string bad[] = {"garbage!", onlineSave, notJson, torn};

    TempFolder::Write(m_path, Lines({A, bad[0], bad[1], B, bad[2], bad[3]}));
    auto queue = MakeQueue();
    ASSERT_EQ(queue->LoadFile(), 1);
    EXPECT_EQ(TempFolder::Read(m_path), Lines({A, B}));
    // Rejected lines keep their text and their order, so nothing from the store is thrown away.
    EXPECT_EQ(TempFolder::Read(queue->SideFilePath()), Lines({bad[0], bad[1], bad[2], bad[3]}));
    struct stat info {};
    ASSERT_EQ(stat(queue->SideFilePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A second load finds nothing more to set aside, and later rejects add to the side file.
    TempFolder::Write(m_path, Lines({A, "again!"}));
    auto again = MakeQueue();
    ASSERT_EQ(again->LoadFile(), 1);
    EXPECT_EQ(TempFolder::Read(queue->SideFilePath()), Lines({bad[0], bad[1], bad[2], bad[3], "again!"}));
    EXPECT_EQ(Drain(*again), (std::vector<std::string>{A}));
}

// What a crash in the middle of an append leaves: the stored lines and a part of the next one
// without its line end. The next load keeps exactly the saves that are whole.
TEST_F(StringQueueTest, AnAppendCutShortByACrashIsSetAsideAtTheNextLoad) {
    // The line end does not decide whether a save is kept. The whole of C without CR LF, or with
    // the CR alone, is an entry; a part of it goes to the side file with a line end added.
    struct Case {
        const char* name;
        std::string tail;
        std::vector<std::string> entries;
        std::string side;
    } cases[] = {
        {"a few bytes", C.substr(0, 3), {A, B}, C.substr(0, 3) + "\r\n"},
        {"half the line", C.substr(0, C.size() / 2), {A, B}, C.substr(0, C.size() / 2) + "\r\n"},
        {"all but its line end", C, {A, B, C}, ""},
        {"all but its LF", C + "\r", {A, B, C}, ""},
    };
    for (const Case& c : cases) {
        // The side file grows from load to load, so the rejects of the previous case would
        // otherwise show up in this comparison.
        std::filesystem::remove(m_path + ".rejected");
        TempFolder::Write(m_path, Lines({A, B}) + c.tail);
        auto queue = MakeQueue();
        ASSERT_EQ(queue->LoadFile(), 1) << c.name;
        EXPECT_EQ(TempFolder::Read(m_path), Lines(c.entries)) << c.name;
        EXPECT_EQ(TempFolder::Read(queue->SideFilePath()), c.side) << c.name;
        const std::string D = StoredSave(4);
        // Had the cut part stayed at the end of the file, this save would be joined to it and both
        // would be unreadable at the next load.
        ASSERT_EQ(queue->PushBack(D, true), 1);
        auto reloaded = MakeQueue();
        ASSERT_EQ(reloaded->LoadFile(), 1);
        std::vector<std::string> expected = c.entries;
        expected.push_back(D);
        EXPECT_EQ(Drain(*reloaded), expected) << c.name;
    }
}

TEST_F(StringQueueTest, AFileRemovedWhileInUseIsWrittenAgainWhole) {
    auto queue = MakeQueue();
    ASSERT_EQ(queue->LoadFile(), 1);
    ASSERT_EQ(queue->PushBack(A, true), 1);
    std::filesystem::remove(m_path);
    // Simply appending would create a file with B alone, and A would be lost at a restart. The
    // push has to notice the missing file and write all entries from memory, again readable by the
    // owner only.
    ASSERT_EQ(queue->PushBack(B, true), 1);
    EXPECT_EQ(TempFolder::Read(m_path), Lines({A, B}));
    struct stat info {};
    ASSERT_EQ(stat(m_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(StringQueueTest, RejectedLinesThatCannotBeSetAsideStayInTheFile) {
    const std::string file = Lines({A, "garbage!"});
    TempFolder::Write(m_path, file);
    auto queue = MakeQueue();
    // A directory under the side file's name makes writing it fail. The load then answers 0 and
    // must not repair the store, because that would drop the only copy of the rejected line.
    std::filesystem::create_directory(queue->SideFilePath());  // the side file cannot be written
    EXPECT_EQ(queue->LoadFile(), 0);
    EXPECT_EQ(TempFolder::Read(m_path), file);
}

TEST_F(StringQueueTest, EmptyQueueAndAbsentOutput) {
    auto queue = MakeQueue();
    ASSERT_EQ(queue->LoadFile(), 1);
    std::string out = "kept";
    // GetFront has three answers: 1 with an entry, 0 for an empty queue with the output unchanged,
    // -1 for a null output. PopFront on an empty queue does nothing.
    EXPECT_EQ(queue->GetFront(&out), 0);
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(queue->GetFront(nullptr), -1);
    queue->PopFront();
    EXPECT_EQ(queue->GetCount(), 0);
    EXPECT_EQ(TempFolder::Read(m_path), "");
}

TEST_F(StringQueueTest, WithoutAFileTheQueueKeepsSavesInMemory) {
    CStringQueue queue(m_folder.File("missing-folder/OffLineMode.dat"));
    queue.SetLoadPacing({});
    EXPECT_EQ(queue.LoadFile(), 0);
    // After a failed load a push still succeeds and keeps the save in memory, even when asked to
    // persist. This differs from a write that fails after a good load, which answers -1 and queues
    // nothing.
    EXPECT_EQ(queue.PushBack(A, true), 1);
    EXPECT_EQ(queue.GetCount(), 1);
    EXPECT_EQ(Drain(queue), (std::vector<std::string>{A}));
}

TEST_F(StringQueueTest, SavesPushedBeforeTheLoadFollowTheStoredOnes) {
    TempFolder::Write(m_path, Lines({A}));
    auto queue = MakeQueue();
    // Pushed before the stored save is known to the queue. The load must put A in front, as it is
    // older, and keep B behind it in memory and in the file.
    ASSERT_EQ(queue->PushBack(B, true), 1);
    ASSERT_EQ(queue->LoadFile(), 1);
    EXPECT_EQ(TempFolder::Read(m_path), Lines({A, B}));
    // Loading again does not double anything.
    ASSERT_EQ(queue->LoadFile(), 1);
    EXPECT_EQ(Drain(*queue), (std::vector<std::string>{A, B}));
}

TEST_F(StringQueueTest, FailedWriteIsReportedAndQueuesNothing) {
    const std::string folder = m_folder.File("store");
    std::filesystem::create_directory(folder);
    CStringQueue queue(folder + "/OffLineMode.dat");
    queue.SetLoadPacing({});
    ASSERT_EQ(queue.LoadFile(), 1);
    ASSERT_EQ(queue.PushBack(A, true), 1);
    std::filesystem::remove_all(folder);
    // The caller learns that the save was not stored, and the count stays at 1, so memory does not
    // run ahead of the file.
    EXPECT_EQ(queue.PushBack(B, true), -1);
    EXPECT_EQ(queue.GetCount(), 1);

    // The removal of a sent save is written as soon as the file can be written again.
    queue.PopFront();
    std::filesystem::create_directory(folder);
    // Puts back the file as it was before the pop, with A still in it. The next push must write C
    // alone; appending would give A and C, and A would be sent twice.
    TempFolder::Write(folder + "/OffLineMode.dat", Lines({A}));
    ASSERT_EQ(queue.PushBack(C, true), 1);
    EXPECT_EQ(TempFolder::Read(folder + "/OffLineMode.dat"), Lines({C}));
}

TEST_F(StringQueueTest, LoadPacesEveryLineAndByDefaultDeliversWindowMessages) {
    TempFolder::Write(m_path, Lines({A, B, C}) + "\r\n");
    auto queue = MakeQueue();
    ASSERT_EQ(queue->LoadFile(), 1);
    // Three saves and one empty line make four calls: pacing runs per line read, also for lines
    // that are dropped.
    EXPECT_EQ(m_paced, 4);

    struct Recorder : ui::MessageTarget {
        int received = 0;
        ui::LRESULT HandleMessage(ui::HWND, ui::UINT message, ui::WPARAM, ui::LPARAM) override {
            received += message == ui::WM_APP + 11 ? 1 : 0;
            return 0;
        }
    } recorder;
    const ui::HWND window = ui::RegisterWindow(&recorder);
    // Posted before the load and not pumped by the test, so the message can only arrive through
    // the default pacing while the lines are read.
    ASSERT_TRUE(ui::PostMessage(window, ui::WM_APP + 11));
    CStringQueue paced(m_path);  // default pacing
    ASSERT_EQ(paced.LoadFile(), 1);
    EXPECT_EQ(recorder.received, 1);
    // The recorder lives on this function's stack, so its window handle has to go before it does.
    ui::DestroyWindowHandle(window);
}

TEST_F(StringQueueTest, PushAndReplayFromTwoThreadsKeepOrderAndFile) {
    auto queue = MakeQueue();
    ASSERT_EQ(queue->LoadFile(), 1);
    constexpr int kSaves = 60;
    std::vector<std::string> bodies;
    for (int i = 0; i < kSaves; ++i) {
        bodies.push_back(StoredSave(i));
    }
    std::thread ui([&] {
        for (const std::string& body : bodies) {
            ASSERT_EQ(queue->PushBack(body, true), 1);
        }
    });
    std::vector<std::string> replayed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (replayed.size() < bodies.size() && std::chrono::steady_clock::now() < deadline) {
        std::string front;
        // GetFront and PopFront are separate calls. That is sound here because this thread alone
        // removes entries and the other one only adds at the back, so the front cannot change in
        // between.
        if (queue->GetCount() > 0 && queue->GetFront(&front) == 1) {
            replayed.push_back(front);
            queue->PopFront();
        } else {
            std::this_thread::yield();
        }
    }
    ui.join();
    EXPECT_EQ(replayed, bodies);
    EXPECT_EQ(TempFolder::Read(m_path), "");
}

// A child process pushes and removes saves without pause and is killed at random moments.
// After every kill the file must hold exactly the saves of the last state the child confirmed,
// or of the state one operation later, or the confirmed state and a part of the save being
// appended, which the next child's load must drop: nothing lost, nothing doubled.
TEST_F(StringQueueTest, KillAtAnyMomentLosesNothing) {
    constexpr int kKills = 200;
    constexpr int kMaxSaves = 4000;
    std::vector<std::string> saves;
    for (int i = 0; i < kMaxSaves; ++i) {
        saves.push_back(StoredSave(i));
    }
    // File content for the saves in the half-open range [first, end). Pushes only raise end and
    // pops only raise first, so two numbers describe any state of the store.
    auto image = [&saves](int first, int end) {
        std::string file;
        for (int i = first; i < end; ++i) {
            file += saves[static_cast<std::size_t>(i)] + "\r\n";
        }
        return file;
    };

    // The seed fixes the choices of operation and delay, but not where a kill lands, so runs still
    // differ.
    std::mt19937 random(1234);
    int first = 0;  // the file holds saves [first, end)
    int end = 0;
    int killedMidWay = 0;
    int cutAppends = 0;
    // Stops early once fewer than 200 or so saves would remain, so that a child does not run out
    // of work and end by itself before the kill.
    for (int round = 0; round < kKills && end < kMaxSaves - 200; ++round) {
        int acks[2];
        ASSERT_EQ(pipe(acks), 0);
        const unsigned seed = random();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child must leave through _exit, or it would go on running the parent's copy of
            // the test program. The codes 3, 4 and 5 tell a bad load, a failed push and a failed
            // acknowledgement apart.
            close(acks[0]);
            CStringQueue queue(m_path);
            queue.SetLoadPacing({});
            // This also checks the parent's judgement of the previous round: the load must find
            // exactly the number of saves the parent worked out, with a cut append dropped.
            if (queue.LoadFile() != 1 || queue.GetCount() != end - first) {
                _exit(3);
            }
            std::mt19937 ops(seed);
            for (int a = first, b = end; b < kMaxSaves;) {
                // Pushes while fewer than three saves are queued and otherwise picks push or pop
                // at random, so a pop always has an entry to remove.
                if (b - a < 3 || ops() % 2 == 0) {
                    if (queue.PushBack(saves[static_cast<std::size_t>(b)], true) != 1) {
                        _exit(4);
                    }
                    ++b;
                } else {
                    queue.PopFront();
                    ++a;
                }
                // Sent only after the operation has returned, so at the kill the file can be at
                // most one operation ahead of the last state sent. Pipe writes this small are not
                // split, so the parent reads whole pairs.
                const int state[2] = {a, b};
                if (write(acks[1], state, sizeof state) != sizeof state) {
                    _exit(5);
                }
            }
            _exit(0);
        }
        // The parent must close its copy of the write end, or the read loop below would wait
        // forever instead of seeing the end of the pipe.
        close(acks[1]);
        // Between 200 and 4199 microseconds, so a kill may also land before or during the child's
        // load. No state arrives then, and first and end keep their values.
        std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 4000));
        kill(child, SIGKILL);
        int status = 0;
        // Waits for the child to be gone before the pipe and the file are read, so neither can
        // change any more.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself with " << WEXITSTATUS(status);

        int state[2];
        // Reads all acknowledgements of the round; the last pair is the confirmed state.
        while (read(acks[0], state, sizeof state) == sizeof state) {
            first = state[0];
            end = state[1];
        }
        close(acks[0]);

        const std::string file = TempFolder::Read(m_path);
        const std::string confirmed = image(first, end);
        if (file == confirmed) {
            continue;
        }
        ++killedMidWay;
        const std::string next = saves[static_cast<std::size_t>(end)] + "\r\n";
        // Unsigned, so it wraps to a huge number when a pop has made the file shorter. The
        // cut-append branch therefore compares the sizes before it uses the value.
        const std::size_t tail = file.size() - confirmed.size();
        // One more save in the file means that a push was completed but not acknowledged; one
        // fewer at the front, in the next branch, means the same for a pop. The expected range
        // moves along with the file.
        if (file == image(first, end + 1)) {
            ++end;
        } else if (file == image(first + 1, end)) {
            ++first;
        } else if (file.size() > confirmed.size() && tail < next.size() &&
                   file.compare(0, confirmed.size(), confirmed) == 0 &&
                   file.compare(confirmed.size(), tail, next, 0, tail) == 0) {
            // The next child's load checks that exactly the whole saves remain.
            ++cutAppends;
            // For a save of 500 bytes next has 502: a tail of 500 or 501 holds the whole save and
            // the load keeps it, while 499 or less is dropped and end stays.
            if (tail >= next.size() - 2) {
                ++end;  // only the line end is missing, or part of it: the save is whole
            }
        } else {
            FAIL() << "round " << round << ": the file holds no consistent state near [" << first << ", " << end
                   << "), " << file.size() << " bytes";
        }
    }
    EXPECT_GT(end, 0);

    // The last round has no following child to check it, so its outcome is loaded and compared
    // here.
    auto queue = MakeQueue();
    ASSERT_EQ(queue->LoadFile(), 1);
    EXPECT_EQ(queue->GetCount(), end - first);
    std::string front;
    if (end > first) {
        ASSERT_EQ(queue->GetFront(&front), 1);
        EXPECT_EQ(front, saves[static_cast<std::size_t>(first)]);
    }
    // No temporary file of an interrupted rewrite survives the load.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
    // Reported with the test results but not checked, since how many kills land inside an
    // operation depends on timing.
    RecordProperty("killed_between_write_and_ack", killedMidWay);
    RecordProperty("appends_cut_short", cutAppends);
}

// A crash in the middle of rewriting the store or its side file leaves a temporary file; the
// next load removes both kinds.
TEST_F(StringQueueTest, LoadRemovesTheTemporariesOfInterruptedRewrites) {
    // The endings after ".tmp" differ, so the load cannot look for one fixed name; it has to find
    // leftovers of both the store and the side file in the folder.
    for (const char* name : {"OffLineMode.dat.tmpAb12Cd", "OffLineMode.dat.rejected.tmpEf34Gh"})
        std::ofstream(m_folder.File(name)) << "half written";
    auto queue = MakeQueue();
    ASSERT_EQ(queue->LoadFile(), 1);
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
