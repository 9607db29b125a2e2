/*
 * Gives each test a client joined to a membership server that the fixture owns, with ways to read
 * back what was logged and sent and to choose what the server answers next. SetUp opens the log,
 * starts the server and then points the client at its port; the log, receipt list and client are
 * published through global pointers, which TearDown clears. Requests and log text pile up over a
 * whole test, and a fault has to be injected before the call that should meet it.
 */
#include "agent/api/tests/ApiTestFixture.h"

#include "peers/common/Wire.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <json/reader.h>
#include <unistd.h>

namespace apitest {

void ApiTest::SetUp() {
    char pattern[] = "/tmp/mervane-api-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
    m_previousFolder = std::filesystem::current_path().string();
    // Tests name paths such as "download" relative to this folder; the old one is saved first so
    // that TearDown can go back.
    std::filesystem::current_path(m_folder);
    setenv("MERVANE_ROOT", m_folder.c_str(), 1);
    m_log = std::make_unique<CLog>(CLog::Layout::Agent, m_clock);
    ASSERT_TRUE(m_log->Open("Brellix"));
    g_pLog = m_log.get();

    m_server = std::make_unique<membership::Server>(membership::Server::LoadSeed(MERVANE_MEMBERSHIP_SEED),
                                                    m_folder + "/served");
    const int port = m_server->Start();
    ASSERT_GT(port, 0);

    m_receipts = std::make_unique<CReceiptList>();
    g_pReceiptList = m_receipts.get();
    m_client = std::make_unique<CHTTPClient>(m_clock);
    m_client->SetServerName(L"127.0.0.1");
    m_client->m_nServerPort = port;
    m_client->SetData(&m_store, &m_member, &m_history);
    inet::Limits limits;
    limits.connect = std::chrono::milliseconds(2000);
    limits.transfer = std::chrono::milliseconds(5000);
    m_client->SetLimits(limits);
    g_pHTTPClient = m_client.get();
    // The busy marks are not fixture members, so a new fixture alone would not clear them.
    for (BusyOwner owner : {BusyOwner::Command, BusyOwner::ModalBox, BusyOwner::Reconnect, BusyOwner::MainWindow})
        ClearBusy(owner);
}

void ApiTest::TearDown() {
    // Each global is cleared before its object is destroyed, so it never points at a dead one.
    g_pHTTPClient = nullptr;
    m_client.reset();
    g_pReceiptList = nullptr;
    m_server.reset();
    g_pLog = nullptr;
    m_log.reset();
    // The folder is left before it is deleted; the error_code overload keeps a failed delete from
    // throwing.
    std::filesystem::current_path(m_previousFolder);
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

// A failed ASSERT here returns from Login only; the calling test goes on.
void ApiTest::Login(const char* id, const char* password) {
    ASSERT_EQ(m_client->CmdLogin(id, password), 1) << m_client->GetLastError();
    ASSERT_EQ(m_client->CmdPointInfo(), 1) << m_client->GetLastError();
}

std::string ApiTest::LogText() const {
    std::ifstream in(m_log->FileName(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> ApiTest::LogLines() const {
    std::vector<std::string> lines;
    const std::string log = LogText();
    // In "T :: abc\r\n" the mark is at 1 and the line end at 8, so 8 - 1 - 4 = 3 characters from 5
    // on give "abc".
    for (std::size_t at = 0; (at = log.find(" :: ", at)) != std::string::npos; at += 4)
        lines.push_back(log.substr(at + 4, log.find("\r\n", at) - at - 4));
    return lines;
}

Json::Value ApiTest::LastBody(const std::string& path) const {
    const auto requests = m_server->Requests();
    // Walks from the newest request back, so the first match is the last one sent to the path.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
        if (it->path != path) continue;
        Json::Value body;
        Json::Reader().parse(it->body, body);
        return body;
    }
    return {};
}

int ApiTest::RequestsTo(const std::string& path) const {
    int count = 0;
    for (const auto& request : m_server->Requests()) count += request.path == path ? 1 : 0;
    return count;
}

void ApiTest::AnswerNext(const std::string& path, const std::string& json, int count) {
    membership::Fault fault;
    fault.kind = membership::FaultKind::Body;
    fault.body = json;
    fault.count = count;
    m_server->InjectFault(path, fault);
}

void ApiTest::FailNext(const std::string& path, membership::FaultKind kind, const std::string& code, int status) {
    membership::Fault fault;
    fault.kind = kind;
    fault.code = code;
    fault.status = status;
    m_server->InjectFault(path, fault);
}

}  // namespace apitest
