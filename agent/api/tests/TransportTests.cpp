// The request primitives and the command pattern, through CmdPointInfo (a GET) and CmdMemo (a
// POST), against the local membership server.

#include "agent/api/tests/ApiTestFixture.h"

#include "peers/common/Wire.h"
#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/WindowTable.h"
#include "platform/ui/tests/Watchdog.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace apitest {
namespace {

using membership::FaultKind;

const std::string kInfo = "/api/json/point/info";

TEST_F(ApiTest, MappedStatusesFailWithTheTransportsCode) {
    Login();
    struct Case {
        int status;
        const char* code;
    } cases[] = {{400, "E4400"}, {403, "E4404"}, {404, "E4404"}, {408, "E4408"},
                 {414, "E4414"}, {500, "E9999"}, {503, "E9999"}};
    for (const Case& c : cases) {
        FailNext(kInfo, FaultKind::Status, "G0000", c.status);  // a body that would parse does not count
        EXPECT_EQ(m_client->CmdPointInfo(), HTTP_ERROR_FUNCTION) << c.status;
        EXPECT_EQ(m_client->GetLastError(), c.code) << c.status;
    }
}

TEST_F(ApiTest, AnswersThatAreNotAGoodResultAreToldApart) {
    Login();
    // Before each case a 503 leaves E9999; an answer that sets no code of its own leaves it.
    struct Case {
        const char* what;
        FaultKind kind;
        const char* code;
        int status;
        int result;
        const char* lastCode;
    } cases[] = {
        {"401 with a JSON code", FaultKind::Status, "E8001", 401, HTTP_ERROR_RETURNCODE, "E8001"},
        {"a refusal code", FaultKind::Code, "E8995", 200, HTTP_ERROR_RETURNCODE, "E8995"},
        {"HTML error page", FaultKind::Garbage, "", 200, HTTP_ERROR_JASON, "E9999"},
        {"wire text that is not JSON", FaultKind::NotJson, "", 200, HTTP_ERROR_JASON, "E9999"},
        {"empty 200", FaultKind::Empty, "", 200, HTTP_ERROR_FUNCTION, "E9999"},
        {"unmapped status without a body", FaultKind::Status, "", 502, HTTP_ERROR_FUNCTION, "E9999"},
        // Its status arrived: a cut 200 is an answer whose body is not JSON, not "no answer".
        {"answer broken off midway", FaultKind::Drop, "", 200, HTTP_ERROR_JASON, "E9999"},
    };
    for (const Case& c : cases) {
        FailNext(kInfo, FaultKind::Status, "", 503);
        ASSERT_EQ(m_client->CmdPointInfo(), HTTP_ERROR_FUNCTION) << c.what;
        FailNext(kInfo, c.kind, c.code, c.status);
        EXPECT_EQ(m_client->CmdPointInfo(), c.result) << c.what;
        EXPECT_EQ(m_client->GetLastError(), c.lastCode) << c.what;
        EXPECT_FALSE(IsBusy()) << c.what;
    }
    EXPECT_EQ(m_store.point_key, 11) << "a failed answer changed the store record";

    // An empty 200 after a good answer leaves G0000: the result alone tells the failure.
    ASSERT_EQ(m_client->CmdPointInfo(), 1);
    FailNext(kInfo, FaultKind::Empty);
    EXPECT_EQ(m_client->CmdPointInfo(), HTTP_ERROR_FUNCTION);
    EXPECT_EQ(m_client->GetLastError(), "G0000");
}

TEST_F(ApiTest, AServerThatLeavesOutTheBase64PaddingIsUnderstood) {
    membership::Fault unpadded;
    unpadded.kind = FaultKind::Unpadded;
    unpadded.count = -1;
    m_server->InjectFault("/api", unpadded);
    Login();
    EXPECT_EQ(m_store.point_key, 11);
    EXPECT_EQ(m_store.point_name, text::Ansi("메르베인 포인트"));
    ASSERT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), 1) << m_client->GetLastError();
    EXPECT_EQ(m_member.phone, kAnsweredPhone);
    EXPECT_FALSE(m_member.coupon_list.empty());
    ASSERT_EQ(m_client->CmdHistory(1, "", "", "", ""), 1) << m_client->GetLastError();
    EXPECT_EQ(m_client->GetLastError(), "G0000");
}

TEST_F(ApiTest, DeadOrSilentServerGivesE0000) {
    Login();
    membership::Fault slow;
    slow.kind = FaultKind::Slow;
    slow.delay = std::chrono::seconds(30);
    m_server->InjectFault(kInfo, slow);
    inet::Limits quick;
    quick.transfer = std::chrono::milliseconds(300);
    m_client->SetLimits(quick);
    EXPECT_EQ(m_client->CmdPointInfo(), HTTP_ERROR_FUNCTION);
    EXPECT_EQ(m_client->GetLastError(), "E0000");

    m_server->Stop();
    EXPECT_EQ(m_client->CmdPointInfo(), HTTP_ERROR_FUNCTION);
    EXPECT_EQ(m_client->GetLastError(), "E0000");
}

TEST_F(ApiTest, RequestsCarryTheAgentNamesAndTheTokenOnlyAfterLogin) {
    EXPECT_EQ(m_client->CmdPointInfo(), HTTP_ERROR_RETURNCODE);
    EXPECT_EQ(m_client->GetLastError(), "E8001");
    Login();
    ASSERT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), 1);
    const auto requests = m_server->Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].token, "") << "a token before login";
    EXPECT_EQ(requests[0].userAgent, "JsonGet");
    EXPECT_EQ(requests[1].token, "") << "the login carried a token";
    EXPECT_EQ(requests[1].userAgent, "JsonPost");
    for (size_t i = 2; i < requests.size(); ++i) {
        EXPECT_FALSE(requests[i].token.empty()) << requests[i].path;
        EXPECT_EQ(requests[i].token, requests[2].token);
    }
}

TEST_F(ApiTest, HostThatWouldChangeTheUrlIsNeverAskedFor) {
    for (const wchar_t* host : {L"127.0.0.1/evil", L"user@127.0.0.1", L"127.0.0.1#x", L""}) {
        m_client->SetServerName(host);
        EXPECT_EQ(m_client->CmdPointInfo(), HTTP_ERROR_FUNCTION);
        EXPECT_EQ(m_client->GetLastError(), "E0000");
    }
    EXPECT_TRUE(m_server->Requests().empty());
    EXPECT_NE(LogText().find(text::Ansi("서버 주소가 올바르지 않습니다")), std::string::npos);
}

TEST_F(ApiTest, CommandStartedWhileAnotherWaitsIsRefusedAndChangesNothing) {
    Login();
    int nestedResult = 1;
    int busyDuring = 0;
    bool once = false;
    m_client->SetIdleHook([&] {
        busyDuring = BusyHolds(BusyOwner::Command);
        if (once) return;
        once = true;
        nestedResult = m_client->CmdMemberInfo(kPhone.c_str());  // e.g. a tablet event handled meanwhile
    });
    m_member.user_name = "before";
    EXPECT_EQ(m_client->CmdPointInfo(), 1);
    EXPECT_EQ(nestedResult, HTTP_ERROR_BUSY);
    EXPECT_EQ(busyDuring, 1) << "the refused command took a hold, or the running one none";
    EXPECT_FALSE(IsBusy());
    EXPECT_EQ(m_client->GetLastError(), "G0000");
    EXPECT_EQ(m_member.user_name, "before");
    EXPECT_EQ(m_server->Requests().size(), 3u) << "the refused command sent a request";
}

TEST_F(ApiTest, FailedArgumentCheckLeavesTheBusyStateAlone) {
    HoldBusy(BusyOwner::ModalBox);  // a modal dialog is open
    EXPECT_EQ(m_client->CmdMemberInfo(nullptr), HTTP_ERROR_FUNCTION);
    EXPECT_EQ(m_client->CmdCancel(-1, L"x"), HTTP_ERROR_FUNCTION);
    EXPECT_EQ(BusyHolds(BusyOwner::Command), 0);
    EXPECT_TRUE(IsBusy());
    ReleaseBusy(BusyOwner::ModalBox);
    EXPECT_FALSE(IsBusy());
}

TEST_F(ApiTest, CommandsOnTwoThreadsTakeTurns) {
    // The UI thread and the offline replay's thread share one client.
    Login();
    auto run = [&] {
        for (int i = 0; i < 10; ++i) EXPECT_EQ(m_client->CmdPointInfo(), 1);
    };
    std::thread other(run);
    run();
    other.join();
    EXPECT_EQ(RequestsTo(kInfo), 21);
    EXPECT_FALSE(IsBusy());
}

TEST_F(ApiTest, CancelAtShutdownEndsARunningRequest) {
    Login();
    membership::Fault slow;
    slow.kind = FaultKind::Slow;
    slow.delay = std::chrono::seconds(30);
    m_server->InjectFault(kInfo, slow);
    inet::Limits patient;
    patient.transfer = std::chrono::seconds(60);
    m_client->SetLimits(patient);
    std::promise<void> started;
    bool signalled = false;
    m_client->SetIdleHook([&] {
        if (!signalled) started.set_value();
        signalled = true;
    });
    std::thread shutdown([&] {
        started.get_future().wait_for(std::chrono::seconds(10));  // watchdog: cancel anyway
        m_client->CancelTransfers();
    });
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(m_client->CmdPointInfo(), HTTP_ERROR_FUNCTION);
    shutdown.join();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    EXPECT_EQ(m_client->CmdPointInfo(), HTTP_ERROR_FUNCTION) << "a request after the cancel was sent";
}

TEST_F(ApiTest, ReplayOnAnotherThreadLeavesTheUiThreadsCode) {
    Login();
    FailNext(kInfo, FaultKind::Code, "E8005");
    ASSERT_EQ(m_client->CmdPointInfo(), HTTP_ERROR_RETURNCODE);
    std::string replayCode;
    std::thread thread1([&] {
        m_client->CmdOffLineModeSave("not a stored save");  // the server answers E9999
        replayCode = m_client->GetLastError();
    });
    thread1.join();
    EXPECT_EQ(replayCode, "E9999");
    EXPECT_EQ(m_client->GetLastError(), "E8005") << "the cashier would see the replay's error";
}

// A window of the test thread that notes whether a command was running when a message came.
class BusyProbe : public ui::MessageTarget {
public:
    BusyProbe() : hwnd(ui::RegisterWindow(this)) {}
    ~BusyProbe() override { ui::DestroyWindowHandle(hwnd); }
    ui::LRESULT HandleMessage(ui::HWND, ui::UINT message, ui::WPARAM, ui::LPARAM) override {
        seen.push_back({message, BusyHolds(BusyOwner::Command)});
        return 0;
    }
    ui::HWND hwnd;
    std::vector<std::pair<ui::UINT, int>> seen;
};

constexpr ui::UINT kTabletEvent = ui::WM_APP + 10;  // input: the program registers it
constexpr ui::UINT kSocketNotice = ui::WM_APP + 1;  // not input

// While a request waits, the thread's windows get what keeps them alive, but a customer's event
// waits for the command's end: delivered inside it, it would start a second command there.
TEST_F(ApiTest, ARequestDeliversTheThreadsMessagesButHoldsInputUntilItEnds) {
    ui::HoldDuringWaits(kTabletEvent);
    Login();
    BusyProbe window;
    ui::PostMessage(window.hwnd, kTabletEvent, 1);
    ui::PostMessage(window.hwnd, kSocketNotice, 2);
    ASSERT_EQ(m_client->CmdPointInfo(), 1);  // the client's own hook: the message core's delivery
    using Seen = std::vector<std::pair<ui::UINT, int>>;
    EXPECT_EQ(window.seen, (Seen{{kSocketNotice, 1}})) << "delivered inside the command, the event held";
    EXPECT_EQ(ui::DeliverWaitingMessages(), ui::Delivery::Done);
    EXPECT_EQ(window.seen, (Seen{{kSocketNotice, 1}, {kTabletEvent, 0}})) << "the event comes after the command";
}

// The offline replay holds the client's lock on Thread1 while its server is slow; a command
// of the UI thread waits for it, its windows still answering. A tablet event that would look a
// member up waits for the end of that command and then runs its own, in its order.
TEST_F(ApiTest, ACommandWaitingBehindAReplayHoldsTheEventsThatWouldStartAnother) {
    ui::test::Watchdog watchdog("a command waiting behind the replay");
    ui::HoldDuringWaits(kTabletEvent);
    ui::HoldDuringWaits(kTabletEvent + 1);
    Login();
    membership::Fault slow;
    slow.kind = FaultKind::Slow;
    slow.delay = std::chrono::milliseconds(1500);
    m_server->InjectFault("/api/json/point/save", slow);

    std::thread thread1([&] { m_client->CmdOffLineModeSave("c2F2ZQ=="); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (BusyHolds(BusyOwner::Command) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(BusyHolds(BusyOwner::Command), 1) << "the replay never started";

    struct Window : ui::MessageTarget {
        CHTTPClient* client = nullptr;
        std::vector<ui::UINT> seen;
        int nested = 0;
        ui::LRESULT HandleMessage(ui::HWND, ui::UINT message, ui::WPARAM, ui::LPARAM) override {
            seen.push_back(message);
            if (message == kTabletEvent + 1) nested = client->CmdMemberInfo(kPhone.c_str());
            return 0;
        }
    } window;
    window.client = m_client.get();
    const ui::HWND hwnd = ui::RegisterWindow(&window);
    ui::PostMessage(hwnd, kTabletEvent);
    ui::PostMessage(hwnd, kTabletEvent + 1);  // a tablet event that looks a member up
    ui::PostMessage(hwnd, kSocketNotice);
    const std::string lookUp = "/api/json/member/pos/" + peers::WireEncode(kPhone);
    const int before = RequestsTo(lookUp);

    EXPECT_EQ(m_client->CmdPointInfo(), 1);
    thread1.join();
    EXPECT_EQ(window.seen, (std::vector<ui::UINT>{kSocketNotice})) << "an event ran inside the command";
    EXPECT_EQ(RequestsTo(lookUp), before);
    EXPECT_EQ(ui::DeliverWaitingMessages(), ui::Delivery::Done);
    ui::DestroyWindowHandle(hwnd);
    EXPECT_EQ(window.seen, (std::vector<ui::UINT>{kSocketNotice, kTabletEvent, kTabletEvent + 1}));
    EXPECT_EQ(window.nested, 1) << "the held event's own command was refused";
    EXPECT_EQ(RequestsTo(lookUp), before + 1);
    EXPECT_FALSE(IsBusy());
}

// While a command waits for the server, the file already holds every line it made before its
// request (a hung server shows where the command stands) and takes a line of the wait at once;
// the answer's lines follow in the order they were made, with or without an answer.
TEST_F(ApiTest, ACommandsLinesAreInTheFileBeforeItsRequestWaitsAndAllOfThemWhenItEnds) {
    Login();
    auto texts = [this] { return LogLines(); };
    const std::string kLookUp = "/api/json/member/pos/";
    for (const FaultKind kind : {FaultKind::Slow, FaultKind::Reset}) {
        SCOPED_TRACE(static_cast<int>(kind));
        membership::Fault fault;
        fault.kind = kind;
        fault.delay = std::chrono::milliseconds(200);
        m_server->InjectFault(kLookUp, fault);
        std::vector<std::string> inTheWait;
        bool waitLineSeen = false;
        m_client->SetIdleHook([&] {
            if (!inTheWait.empty()) return;
            inTheWait = texts();
            LogWrite("a line of the wait");
            waitLineSeen = texts().back() == "a line of the wait";
        });
        const int result = m_client->CmdMemberInfo(kPhone.c_str());
        m_client->SetIdleHook({});
        EXPECT_EQ(result, kind == FaultKind::Slow ? 1 : HTTP_ERROR_FUNCTION);
        ASSERT_FALSE(inTheWait.empty()) << "the request never waited";
        EXPECT_EQ(inTheWait.back(), "JsonPost(TCHAR*, char*, char*)");
        EXPECT_TRUE(waitLineSeen) << "a line made during the wait is not in the file";

        const std::vector<std::string> after = texts();
        const auto entry = std::find(after.rbegin(), after.rend(), "CmdMemberInfo(char*)");
        ASSERT_NE(entry, after.rend());
        const std::vector<std::string> command(entry.base() - 1, after.end());
        const auto wait = std::find(command.begin(), command.end(), "a line of the wait");
        ASSERT_NE(wait, command.end());
        EXPECT_EQ(*(wait - 1), "JsonPost(TCHAR*, char*, char*)");
        if (kind == FaultKind::Slow) {
            ASSERT_EQ(command.end() - wait, 4);  // the wait's line and the answer's three
            EXPECT_EQ(wait[1].rfind("Query: 1, Response size: ", 0), 0u) << wait[1];
            EXPECT_EQ(wait[2], "URI Decode");
            EXPECT_EQ(wait[3].rfind(text::Ansi("Json 응답: "), 0), 0u) << wait[3];
        } else {
            EXPECT_EQ(command.back().rfind("[Error] HTTP_ERROR_CONNECT: ", 0), 0u) << command.back();
        }
    }
}

// A command that waits for another thread's command to end has its entry line in the file while
// it waits, and its lines go on after the wait.
TEST_F(ApiTest, ACommandWaitingForItsTurnHasItsEntryLineInTheFile) {
    Login();
    membership::Fault slow;
    slow.kind = FaultKind::Slow;
    slow.delay = std::chrono::milliseconds(300);
    m_server->InjectFault(kInfo, slow);
    const int before = RequestsTo(kInfo);
    std::thread replay([&] { EXPECT_EQ(m_client->CmdPointInfo(), 1); });
    for (int i = 0; i < 500 && RequestsTo(kInfo) == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::thread::id self = std::this_thread::get_id();
    std::vector<std::string> inTheWait;
    m_client->SetIdleHook([&] {
        if (std::this_thread::get_id() == self && inTheWait.empty()) inTheWait = LogLines();
    });
    EXPECT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), 1);
    replay.join();
    m_client->SetIdleHook({});
    ASSERT_FALSE(inTheWait.empty()) << "the look-up never waited for the other command";
    EXPECT_EQ(inTheWait.back(), "CmdMemberInfo(char*)");
    const std::vector<std::string> after = LogLines();
    const auto entry = std::find(after.begin(), after.end(), "CmdMemberInfo(char*)");
    ASSERT_NE(entry, after.end());
    EXPECT_NE(std::find(entry, after.end(), "JsonPost(TCHAR*, char*, char*)"), after.end());
}

// A quit ends the agent: the request it finds waiting ends at once as the transport failure it
// would have met at its limit, the quit stays for the loops above, and nothing behind it is
// delivered. The quit comes from another thread, as a signal's does, while the server is silent.
TEST_F(ApiTest, AQuitEndsTheWaitingRequestAtOnceAndStaysForTheLoopsAbove) {
    Login();
    membership::Fault silent;
    silent.kind = FaultKind::Slow;
    silent.delay = std::chrono::seconds(30);
    m_server->InjectFault(kInfo, silent);
    inet::Limits patient;
    patient.transfer = std::chrono::seconds(60);
    m_client->SetLimits(patient);
    BusyProbe window;
    auto queue = ui::MessageQueue::ForCurrentThread();
    std::thread signal([&] {
        for (int i = 0; i < 500 && RequestsTo(kInfo) < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        queue->PostQuit(0);
        ui::PostMessage(window.hwnd, kTabletEvent, 2);
    });
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(m_client->CmdPointInfo(), HTTP_ERROR_FUNCTION);
    signal.join();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5)) << "the request waited for its limit";
    EXPECT_EQ(m_client->GetLastError(), "E0000");
    EXPECT_NE(LogText().find(text::Ansi("종료 요청")), std::string::npos);
    EXPECT_TRUE(window.seen.empty()) << "a message behind the quit was delivered";
    EXPECT_EQ(m_client->CmdPointInfo(), HTTP_ERROR_FUNCTION) << "a request was sent after the quit";
    EXPECT_EQ(RequestsTo(kInfo), 2);
    EXPECT_TRUE(queue->RemoveQuit()) << "the quit was swallowed";
    ui::DeliverWaitingMessages();
}

}  // namespace
}  // namespace apitest
