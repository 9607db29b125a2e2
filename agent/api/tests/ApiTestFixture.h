#pragma once

// A CHTTPClient wired to a local membership server on an ephemeral port, with its records,
// a main log in a fresh temporary folder (the current folder and MERVANE_ROOT of the test),
// and a fixed local time. Each test runs in a process of its own, so changing the current
// folder is safe.

#include "agent/api/HTTPClient.h"
#include "agent/core/records/HistoryParam.h"
#include "agent/core/records/MemberParam.h"
#include "agent/core/records/ReceiptList.h"
#include "agent/core/records/StoreParam.h"
#include "peers/membership/MembershipServer.h"
#include "platform/system/Clock.h"
#include "shared/log/Log.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

namespace apitest {

inline const std::string kPhone = "01012345678";            // 12,000 points, a coupon, rating +2 %
inline const std::string kAnsweredPhone = "010-1234-5678";  // kPhone as the server's answers give it
inline const std::string kPlainPhone = "01098765432";       // 300 points, no rating

class ApiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Logs in as the point store (or the stamp store) and fetches its point policy.
    void Login(const char* id = "store01", const char* password = "pass01");
    // The main log's whole text so far (CP949 bytes).
    std::string LogText() const;
    // Its lines' texts, without the time.
    std::vector<std::string> LogLines() const;
    // The decoded JSON of the last request to a path (null when none came).
    Json::Value LastBody(const std::string& path) const;
    int RequestsTo(const std::string& path) const;
    // The next answer to a path is this UTF-8 JSON text.
    void AnswerNext(const std::string& path, const std::string& json, int count = 1);
    void FailNext(const std::string& path, membership::FaultKind kind, const std::string& code = {}, int status = 500);

    std::string m_folder;
    std::string m_previousFolder;
    std::unique_ptr<CLog> m_log;
    os::FakeClock m_clock{os::LocalTime{2016, 8, 24, 13, 5, 9, 0, 3}};
    std::unique_ptr<membership::Server> m_server;
    CStoreParam m_store;
    CMemberParam m_member;
    CHistoryParam m_history;
    std::unique_ptr<CReceiptList> m_receipts;
    std::unique_ptr<CHTTPClient> m_client;
};

}  // namespace apitest
