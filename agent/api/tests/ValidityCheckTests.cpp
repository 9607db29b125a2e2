// ValidityCheck's messages and the online and offline switching, as a table.

#include "agent/api/ValidityCheck.h"
#include "agent/api/tests/ApiTestFixture.h"
#include "agent/core/Messages.h"

#include <vector>

namespace apitest {
namespace {

using membership::FaultKind;

// The main window as ValidityCheck sees it: its offline switch acts only while online.
class FakeHost : public IValidityHost {
public:
    bool IsOffLine() const override { return offline; }
    void SwitchOffLineMode(int nRet, const std::wstring& message) override {
        switches.push_back({nRet, message});
        if (!offline) posted.push_back(RV_OFFLINEMODE);
    }
    void PostToMainWindow(unsigned int message, std::uintptr_t wParam, std::intptr_t) override {
        EXPECT_EQ(message, WM_COMMANDEX);
        posted.push_back(static_cast<int>(wParam));
    }
    bool offline = false;
    std::vector<std::pair<int, std::wstring>> switches;
    std::vector<int> posted;
};

const std::wstring kCallers = L"호출한 곳의 문구";
const std::wstring kContactE1001 = L"에러가 발생했습니다.\n고객센터로 문의해주세요.\n(에러코드 : E1001)";
const std::wstring kOffline =
    L"인터넷이 연결되지 않았거나\n네트워크 문제일 수 있습니다.\n\n오프라인 모드로 전환합니다.";
const std::wstring kNoPoints = L"사용할 수 있는 포인트가 부족합니다.\n확인 후 다시 입력해주세요.";
const std::wstring kCancelRefused = L"해당 적립내역이 현재 보유 중인\n포인트/스탬프보다 많으므로\n취소가 불가능합니다.";

class ValidityCheckTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        g_pValidityHost = &m_host;
        Login();
    }
    void TearDown() override {
        g_pValidityHost = nullptr;
        ApiTest::TearDown();
    }
    FakeHost m_host;
};

TEST_F(ValidityCheckTest, ResultsBecomeMessagesAndSwitchTheOnlineState) {
    struct Case {
        const char* what;
        FaultKind kind;  // how the server answers CmdPointInfo; Slow: as usual, or silent with status 1
        const char* code;
        int status;
        bool offline;
        int nRet;
        BOOL result;
        std::wstring message;
        std::vector<int> posted;
        size_t switches;
        const wchar_t* callers = nullptr;  // the caller's text; null: kCallers
    } cases[] = {
        {"good answer, online", FaultKind::Slow, "", 0, false, 1, 1, kCallers, {}, 0},
        {"good answer, offline", FaultKind::Slow, "", 0, true, 1, 1, kCallers, {RV_ONLINEMODE}, 0},
        // No answer: the server stays silent past the client's time limit (below).
        {"no answer, online", FaultKind::Slow, "", 1, false, 0, 0, kOffline, {RV_OFFLINEMODE}, 1},
        {"no answer, offline", FaultKind::Slow, "", 1, true, 0, 0, kOffline, {}, 1},
        // An answer cut off after its status is an answer: its 200 and broken body make it
        // "not JSON", so the caller's text stands and nothing switches offline.
        {"answer broken off midway", FaultKind::Drop, "", 0, false, -1, 0, kCallers, {}, 0},
        {"cancel refused, offline", FaultKind::Code, "E8010", 0, true, -2, 0, kCancelRefused, {RV_ONLINEMODE}, 0},
        {"E8006 has E8005's text", FaultKind::Code, "E8006", 0, false, -2, 0, kNoPoints, {}, 0},
        {"server error status",
         FaultKind::Status,
         "",
         503,
         false,
         0,
         0,
         L"에러가 발생했습니다.\n고객센터로 문의해주세요.\n(에러코드 : E9999)",
         {},
         0},
        {"code without a text", FaultKind::Code, "E7777", 0, false, -2, 0, kCallers, {}, 0},
        {"argument code", FaultKind::Code, "E1001", 0, false, -2, 0, kContactE1001, {}, 0},
        // An empty answer after a good one: no code of its own, so the good one's G0000 stands:
        // the caller's text stays, and the server, which did answer, ends the offline state.
        {"empty answer, offline", FaultKind::Empty, "", 0, true, 0, 0, kCallers, {RV_ONLINEMODE}, 0},
        {"not JSON", FaultKind::Garbage, "", 0, false, -1, 0, kCallers, {}, 0},
        // A failure is never an empty box, even when the caller has no text of its own.
        {"not JSON, no text of the caller", FaultKind::Garbage, "", 0, false, -1, 0, kCommandFailedText, {}, 0, L""},
        {"code without a text, no text of the caller",
         FaultKind::Code,
         "E7777",
         0,
         false,
         -2,
         0,
         kCommandFailedText,
         {},
         0,
         L""},
        {"good answer, no text of the caller", FaultKind::Slow, "", 0, false, 1, 1, L"", {}, 0, L""},
    };
    inet::Limits quick;
    quick.transfer = std::chrono::milliseconds(300);
    m_client->SetLimits(quick);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case follows a good answer: a command that sets no code leaves its G0000.
        ASSERT_EQ(m_client->CmdPointInfo(), 1);
        if (c.kind == FaultKind::Slow && c.status != 0) {
            membership::Fault silent;
            silent.kind = FaultKind::Slow;
            silent.delay = std::chrono::seconds(5);
            m_server->InjectFault("/api/json/point/info", silent);
        } else if (c.kind != FaultKind::Slow) {
            FailNext("/api/json/point/info", c.kind, c.code, c.status);
        }
        ASSERT_EQ(m_client->CmdPointInfo(), c.nRet);
        m_host = FakeHost{};
        m_host.offline = c.offline;
        std::wstring message = c.callers != nullptr ? c.callers : kCallers, title;
        EXPECT_EQ(ValidityCheck(message, c.nRet, title), c.result);
        EXPECT_EQ(title, L"알림");
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(m_host.posted, c.posted);
        EXPECT_EQ(m_host.switches.size(), c.switches);
        if (c.switches > 0) {
            EXPECT_EQ(m_host.switches[0].first, c.nRet);
        }
    }

    // After a 503 an empty answer leaves E9999, and the cashier is told of that.
    FailNext("/api/json/point/info", FaultKind::Status, "", 503);
    ASSERT_EQ(m_client->CmdPointInfo(), 0);
    FailNext("/api/json/point/info", FaultKind::Empty);
    ASSERT_EQ(m_client->CmdPointInfo(), 0);
    m_host = FakeHost{};
    std::wstring message = kCallers, title;
    EXPECT_EQ(ValidityCheck(message, 0, title), 0);
    EXPECT_EQ(message, L"에러가 발생했습니다.\n고객센터로 문의해주세요.\n(에러코드 : E9999)");
    EXPECT_TRUE(m_host.posted.empty());
}

TEST_F(ValidityCheckTest, EveryCodeHasItsOwnText) {
    struct Case {
        const char* code;
        std::wstring message;
    } cases[] = {
        {"E8002",
         L"다른 기기에서 동일한 아이디로 접속했습니다.\n계속 사용을 원하시면,\n프로그램 종료 후 다시 "
         L"시작해주세요.\n(에러코드 : E8002)"},
        {"E8998",
         L"입력하신 아이디 또는 비밀번호가\n일치하지 않습니다.\n확인 후 다시 입력해주세요.\n(에러코드 : E8998)"},
        {"E8801", L"현재 서비스 사용이 불가합니다.\n고객센터로 문의해주세요.\n(에러코드 : E8801)"},
        {"E8995", L"현재 서비스 사용이 불가합니다.\n고객센터로 문의해주세요.\n(에러코드 : E8995)"},
        {"E8005", kNoPoints},
        {"E8999", L"에러가 발생했습니다.\n고객센터로 문의해주세요.\n(에러코드 : E8999)"},
        {"e8005", kCallers},  // the compare is exact
        {"G0000", kCallers},
    };
    for (const Case& c : cases) {
        FailNext("/api/json/point/info", FaultKind::Code, c.code);
        const int nRet = m_client->CmdPointInfo();
        std::wstring message = kCallers, title;
        ValidityCheck(message, nRet, title);
        EXPECT_EQ(message, c.message) << c.code;
    }
}

TEST_F(ApiTest, ValidityCheckWithoutAClientTouchesNothing) {
    g_pHTTPClient = nullptr;
    std::wstring message = L"m", title = L"t";
    EXPECT_EQ(ValidityCheck(message, 1, title), 0);
    EXPECT_EQ(message, L"m");
    EXPECT_EQ(title, L"t");
}

}  // namespace
}  // namespace apitest
