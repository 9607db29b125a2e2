// One turn of the offline replay over a real store file, the server's answers handed in.

#include "agent/main/OfflineReplay.h"

#include "agent/api/HTTPClient.h"
#include "agent/core/StringQueue.h"
#include "shared/codec/UriCodec.h"
#include "shared/json/JsonWriter.h"
#include "shared/settings/tests/LogCapture.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

namespace {

using testing_root::LogCapture;
using Outcome = OfflineReplay::Outcome;

// A stored save as the API client writes it, told apart by its transaction.
std::string StoredSave(int n) {
    Json::Value data;
    data["offline_mode"] = "Y";
    data["tran_id"] = "store01-" + std::to_string(1450000000 + n);
    data["occur_point"] = 100 + n;
    Json::Value root;
    root["data"] = data;
    std::string wire;
    EXPECT_EQ(UriEncode(json::WriteStyled(root).c_str(), wire, UriPercent::On, UriLog::Off), 1);
    return wire;
}

class Replay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(store.LoadFile(), 1);
        ASSERT_EQ(store.PushBack(StoredSave(1), true), 1);
        ASSERT_EQ(store.PushBack(StoredSave(2), true), 1);
    }
    // A send that answers as given and notes what it was sent.
    OfflineReplay::Sender Answering(int result, const char* code) {
        return [this, result, code](const std::string& body) {
            sent.push_back(body);
            return OfflineReplay::Answer{result, code};
        };
    }
    std::string Front() {
        std::string line;
        store.GetFront(&line);
        return line;
    }

    LogCapture log;
    CStringQueue store{log.Root() / kOfflineFileName};
    OfflineReplay replay{store};
    std::vector<std::string> sent;
};

// Only a result code of a refusal, arriving as such (-2), says the save itself is refused: the
// same code left over from an answer that never came, or from one that could not be read, says
// nothing of this save.
TEST_F(Replay, OnlyAnAnswerThatRefusesTheSaveSetsItAside) {
    struct Case {
        int result;
        const char* code;
        Outcome outcome;
    } cases[] = {
        {0, "E8005", Outcome::Kept},
        {-1, "E8005", Outcome::Kept},
        {HTTP_ERROR_BUSY, "E8006", Outcome::Kept},
        {HTTP_ERROR_RETURNCODE, "E8001", Outcome::Kept},
        {HTTP_ERROR_RETURNCODE, "E8005", Outcome::SetAside},
        {1, "G0000", Outcome::Booked},
    };
    int left = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.result) + " " + c.code);
        const std::string front = Front();
        EXPECT_EQ(replay.SendOldest(Answering(c.result, c.code)), c.outcome);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), front) << "the oldest save is the one sent";
        if (c.outcome != Outcome::Kept) --left;
        EXPECT_EQ(store.GetCount(), left);
    }
    EXPECT_EQ(testing_root::ReadFile(replay.RefusedFilePath()), StoredSave(1) + "\r\n");
}

// Where the refused save cannot be kept aside it is not dropped either: it stays at the front,
// and once the side file can take it, it goes there.
TEST_F(Replay, ARefusedSaveTheSideFileCannotTakeStaysStored) {
    std::filesystem::create_directory(replay.RefusedFilePath());
    EXPECT_EQ(replay.SendOldest(Answering(HTTP_ERROR_RETURNCODE, "E8005")), Outcome::Stuck);
    const std::vector<std::string> lines = log.Messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[Error] 거절된 오프라인 적립을 보관할 수 없습니다: " + replay.RefusedFilePath());
    EXPECT_EQ(store.GetCount(), 2);
    EXPECT_EQ(Front(), StoredSave(1));

    std::filesystem::remove(replay.RefusedFilePath());
    EXPECT_EQ(replay.SendOldest(Answering(HTTP_ERROR_RETURNCODE, "E8005")), Outcome::SetAside);
    EXPECT_EQ(Front(), StoredSave(2));
    EXPECT_EQ(testing_root::ReadFile(store.FilePath()), StoredSave(2) + "\r\n");
}

TEST_F(Replay, AnEmptyStoreSendsNothing) {
    store.PopFront();
    store.PopFront();
    EXPECT_EQ(replay.SendOldest(Answering(1, "G0000")), Outcome::Idle);
    EXPECT_TRUE(sent.empty());
}

}  // namespace
