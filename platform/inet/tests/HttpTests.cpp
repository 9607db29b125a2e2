/*
 * Sends requests through inet::Send to servers on loopback and checks both what reaches the
 * handler and what comes back; inet::IsValidHost is checked without a server. A typical test
 * registers handlers, calls Start for the port, takes a request from Get and a context from
 * QuickContext, and changes just the part under test. Handlers run on server threads and hand what
 * they saw to the test through captured variables, with gates ordering the two sides where timing
 * matters. A transport failure is expected as status 0 with a text in error, while an HTTP answer
 * keeps its own status.
 */
#include "platform/inet/Http.h"
#include "platform/inet/tests/LocalServer.h"
#include "platform/inet/tests/TestCertificate.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using inet::test::Gate;
using inet::test::LocalServer;

// Short limits keep the failure tests quick; no test waits for one unless it is about it.
inet::Context QuickContext() {
    inet::Context context;
    context.limits.connect = std::chrono::milliseconds(2000);
    context.limits.transfer = std::chrono::milliseconds(5000);
    return context;
}

// Leaves method and scheme at the defaults of inet::Request and takes the path as given, so an
// empty path stays empty for the test that needs one.
inet::Request Get(int port, std::string path) {
    inet::Request request;
    request.host = "127.0.0.1";
    request.port = static_cast<std::uint16_t>(port);
    request.path = std::move(path);
    request.userAgent = "JsonGet";
    return request;
}

// A port on which nothing listens: bound once to learn a free number, then closed.
int DeadPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which makes bind choose a free one; getsockname then writes the chosen
    // number into this same struct, in network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(InetHttp, PostSendsHttp10RequestLineHeadersAndBodyAsGiven) {
    LocalServer<> server;
    std::string version, method, path, agent, accept, type, token, body;
    server->Post(R"(/api/json/member/pos/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        version = req.version;
        method = req.method;
        path = req.path;
        agent = req.get_header_value("User-Agent");
        accept = req.get_header_value("Accept");
        type = req.get_header_value("Content-Type");
        token = req.get_header_value("token");
        body = req.body;
        res.set_content("{\"code\":\"G0000\"}", "application/json");
    });
    const int port = server.Start();

    // The plus and equals signs must arrive unchanged: a client that escaped the path twice or
    // rewrote the plus as a space would fail the comparison below.
    inet::Request request = Get(port, "/api/json/member/pos/ab+c/d==");
    request.method = inet::Method::Post;
    request.userAgent = "JsonPost";
    request.headers = {"Accept: application/json", "Content-Type: application/json", "token:t0k"};
    // Five raw bytes: 'x', '=', 0x01, 0xB8, 0xDE. 0xB8 cannot begin a UTF-8 character, so a body
    // treated as text and converted on the way would no longer match.
    request.body = std::string("x=\x01\xB8\xDE", 5);
    const inet::Response response = inet::Send(request, QuickContext());

    EXPECT_EQ(response.status, 200) << response.error;
    EXPECT_EQ(response.body, "{\"code\":\"G0000\"}");
    EXPECT_EQ(version, "HTTP/1.0");
    EXPECT_EQ(method, "POST");
    EXPECT_EQ(path, "/api/json/member/pos/ab+c/d==");
    EXPECT_EQ(agent, "JsonPost");
    EXPECT_EQ(accept, "application/json");
    EXPECT_EQ(type, "application/json");
    EXPECT_EQ(token, "t0k");
    EXPECT_EQ(body, std::string("x=\x01\xB8\xDE", 5));
}

TEST(InetHttp, StatusAndBodyOfEveryAnswerArePassedOn) {
    LocalServer<> server;
    server->Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        // The route matches the path without its query: "/status/401?body=e" gives the group "401"
        // and the parameter "e". Without the parameter the answer has no body.
        res.status = std::stoi(req.matches[1]);
        if (req.has_param("body")) res.set_content(req.get_param_value("body"), "text/plain");
    });
    const int port = server.Start();
    struct Case {
        std::string path;
        long status;
        std::string body;
    } cases[] = {
        {"/status/200", 200, ""}, {"/status/200?body=x", 200, "x"},
        {"/status/404", 404, ""}, {"/status/401?body=e", 401, "e"},
        {"/status/503", 503, ""}, {"/status/302", 302, ""},  // redirects of API requests are not followed
    };
    for (const Case& c : cases) {
        const inet::Response response = inet::Send(Get(port, c.path), QuickContext());
        EXPECT_EQ(response.status, c.status) << c.path << " " << response.error;
        EXPECT_EQ(response.body, c.body) << c.path;
    }
}

TEST(InetHttp, BodyIsCutAtTheCapButReadToItsEnd) {
    LocalServer<> server;
    server->Get(R"(/size/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::string(std::stoul(req.matches[1]), 'a'), "text/plain");
    });
    const int port = server.Start();
    // The sizes lie at the cap, one byte over it and at three times the cap. None is below it, so
    // the kept body has the cap's length in each case, while bodyBytes must still count what the
    // server sent: one byte more than was kept in the second case.
    for (size_t size : {inet::kMaxBody, inet::kMaxBody + 1, inet::kMaxBody * 3}) {
        const inet::Response response = inet::Send(Get(port, "/size/" + std::to_string(size)), QuickContext());
        EXPECT_EQ(response.status, 200) << size << " " << response.error;
        EXPECT_EQ(response.body.size(), inet::kMaxBody) << size;
        EXPECT_EQ(response.bodyBytes, size);
    }
}

TEST(InetHttp, TransportFailuresGiveStatusZero) {
    LocalServer<> server;
    // Counted on the server's thread and read on the test's, hence atomic.
    std::atomic<int> served{0};
    server->Get("/", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content("x", "text/plain");
    });
    const int port = server.Start();
    struct Case {
        const char* what;
        inet::Request request;
    };
    inet::Request badHost = Get(port, "/");
    // Pasted into a URL, this host would end at the slash, and the port and path after it would
    // become part of the query, so the request would go somewhere else than its fields say.
    badHost.host = "127.0.0.1/evil?";
    inet::Request atHost = Get(port, "/");
    atHost.host = "user@127.0.0.1";
    inet::Request crlfHeader = Get(port, "/");
    // Written out as it is, the line break would end the token header and make a second header of
    // the rest.
    crlfHeader.headers = {"token:abc\r\nX-Injected: 1"};
    // Must be refused, not completed to "/": that route exists here and would raise the count.
    inet::Request noSlash = Get(port, "");
    const Case cases[] = {
        {"nothing listens", Get(DeadPort(), "/")}, {"host with a path", badHost},     {"host with user info", atHost},
        {"header with a line break", crlfHeader},  {"path without a slash", noSlash},
    };
    for (const Case& c : cases) {
        const inet::Response response = inet::Send(c.request, QuickContext());
        EXPECT_EQ(response.status, 0) << c.what;
        EXPECT_TRUE(response.body.empty()) << c.what;
        EXPECT_FALSE(response.error.empty()) << c.what;
    }
    // The four malformed requests carry the live server's port, so the count shows that they were
    // stopped before sending and did not merely fail afterwards.
    EXPECT_EQ(served.load(), 0) << "a refused request reached the server";
}

// A server that answers each connection with fixed bytes and then closes it: answers that
// break off anywhere, which no HTTP library would send.
class RawServer {
public:
    // Binds and listens before the thread starts, so the port is known when the constructor
    // returns and a client can connect at once: its connection waits in the backlog until accept
    // takes it.
    explicit RawServer(std::string answer) : m_answer(std::move(answer)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 4) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("raw server");
        m_port = ntohs(address.sin_port);
        // Started last, because the thread reads m_listen and m_answer. It takes one connection
        // and ends, so a further request needs a further RawServer.
        m_thread = std::thread([this] {
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char chunk[1024];
            // Reads up to the blank line that ends the headers before answering: closing a socket
            // with unread input can reset the connection and lose the answer. The search covers
            // all the text so far, so a blank line split between two reads is found too.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                request.append(chunk, static_cast<size_t>(n));
            }
            // An empty answer means closing without a byte. MSG_NOSIGNAL turns a write to a client
            // that has gone into an error return, where SIGPIPE would end the test process.
            if (!m_answer.empty() && ::send(client, m_answer.data(), m_answer.size(), MSG_NOSIGNAL) < 0)
                ADD_FAILURE() << "raw server could not answer";
            ::close(client);
        });
    }
    // The order matters: the thread must have ended before the descriptor closes, or its number
    // could be reused while accept still refers to it.
    ~RawServer() {
        ::shutdown(m_listen, SHUT_RDWR);  // wakes an accept that never got its connection
        m_thread.join();
        ::close(m_listen);
    }
    int Port() const { return m_port; }

private:
    std::string m_answer;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

TEST(InetHttp, AnswerThatBreaksOffKeepsItsStatusOnceOneArrived) {
    // Status, body and byte count are what arrived before the break. "cut 200" announces 100 bytes
    // and delivers 11, so 200 and 11 bytes are expected; "cut chunked 200" lacks the zero-length
    // chunk that ends such a body. A status line cut after "20" must give 0, not 20.
    struct Case {
        const char* what;
        std::string answer;
        long status;
        std::string body;
    } cases[] = {
        {"closed before any answer", "", 0, ""},
        {"cut inside the status line", "HTTP/1.0 20", 0, ""},
        {"cut 200", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n{\"code\":\"G0", 200, "{\"code\":\"G0"},
        {"cut 503", "HTTP/1.0 503 Busy\r\nContent-Length: 50\r\n\r\nbusy", 503, "busy"},
        {"cut chunked 200", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", 200, "hello"},
    };
    for (const Case& c : cases) {
        // Made anew for each case, since it serves a single connection.
        RawServer server(c.answer);
        const inet::Response response = inet::Send(Get(server.Port(), "/"), QuickContext());
        EXPECT_EQ(response.status, c.status) << c.what << ": " << response.error;
        EXPECT_EQ(response.body, c.body) << c.what;
        EXPECT_EQ(response.bodyBytes, c.body.size()) << c.what;
        // For a cut answer with status 200 this text is what tells the caller that the body is
        // incomplete.
        EXPECT_FALSE(response.error.empty()) << c.what;
    }
}

TEST(InetHttp, SilentServerTimesOutWithStatusZero) {
    LocalServer<> server;
    Gate release;
    server->Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        release.Wait();
        res.set_content("late", "text/plain");
    });
    const int port = server.Start();
    inet::Context context = QuickContext();
    context.limits.transfer = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    const inet::Response response = inet::Send(Get(port, "/slow"), context);
    const auto took = std::chrono::steady_clock::now() - start;
    // Lets the handler finish, since the server's destructor joins its thread and would otherwise
    // wait for the gate's 10 second watchdog.
    release.Open();
    EXPECT_EQ(response.status, 0);
    EXPECT_TRUE(response.body.empty());
    // Five seconds is far more than the 300 ms limit but less than the gate's watchdog, so a Send
    // that returned only once the handler gave up would fail here.
    EXPECT_LT(took, std::chrono::seconds(5)) << "the time-out did not end the request";
}

// A thread's requests one after the other take what the one before set on its handle with
// them nowhere: each has its own method, body, headers and limits.
TEST(InetHttp, EachRequestOfAThreadIsSentAsItsOwn) {
    LocalServer<> server;
    struct Seen {
        std::string method, body, token;
    };
    std::vector<Seen> seen;
    std::mutex lock;
    // Serves both methods on "/x". The requests are sent one after the other, so the index in seen
    // is the order of sending.
    const auto record = [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard guard(lock);
        seen.push_back({req.method, req.body, req.get_header_value("token")});
        res.set_content("ok", "text/plain");
    };
    server->Post("/x", record);
    server->Get("/x", record);
    server->Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        // Lies between the two limits used below: 600 ms is too long for the 300 ms request and
        // short enough for the 5000 ms one after it.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        res.set_content("late", "text/plain");
    });
    const int port = server.Start();

    inet::Request post = Get(port, "/x");
    post.method = inet::Method::Post;
    post.headers = {"token:abc"};
    post.body = "first body";
    ASSERT_EQ(inet::Send(post, QuickContext()).status, 200);
    ASSERT_EQ(inet::Send(Get(port, "/x"), QuickContext()).status, 200);
    // The third request is a POST with nothing in it, so a body or token kept from the first POST
    // would show up in seen[2].
    post.headers.clear();
    post.body.clear();
    ASSERT_EQ(inet::Send(post, QuickContext()).status, 200);
    inet::Context quick = QuickContext();
    quick.limits.transfer = std::chrono::milliseconds(300);
    EXPECT_EQ(inet::Send(Get(port, "/slow"), quick).status, 0);
    const inet::Response late = inet::Send(Get(port, "/slow"), QuickContext());
    EXPECT_EQ(late.status, 200) << "the short limit of the request before stayed: " << late.error;

    std::lock_guard guard(lock);
    // The two "/slow" requests have their own handler and are not recorded. The assertion also
    // guards the indexing below.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "first body");
    EXPECT_EQ(seen[0].token, "abc");
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].body, "");
    EXPECT_EQ(seen[1].token, "");
    EXPECT_EQ(seen[2].method, "POST");
    EXPECT_EQ(seen[2].body, "");
    EXPECT_EQ(seen[2].token, "");
}

TEST(InetHttp, IdleHookRunsWhileTheRequestWaits) {
    LocalServer<> server;
    Gate idleSeen;
    server->Get("/wait", [&](const httplib::Request&, httplib::Response& res) {
        // Answers only once the client's thread has shown it is not frozen.
        res.status = idleSeen.Wait() ? 200 : 500;
    });
    const int port = server.Start();
    inet::Context context = QuickContext();
    const std::thread::id caller = std::this_thread::get_id();
    // Plain variables are enough because the hook is expected on this very thread, which onCaller
    // verifies; once false it stays false.
    int calls = 0;
    bool onCaller = true;
    context.idle = [&] {
        ++calls;
        onCaller = onCaller && std::this_thread::get_id() == caller;
        // Runs at each idle call; opening an open gate changes nothing.
        idleSeen.Open();
    };
    const inet::Response response = inet::Send(Get(port, "/wait"), context);
    EXPECT_EQ(response.status, 200) << response.error;
    EXPECT_GT(calls, 0);
    EXPECT_TRUE(onCaller);
}

TEST(InetHttp, CancelEndsARunningRequestAndRefusesLaterOnes) {
    LocalServer<> server;
    Gate entered, release;
    server->Get("/hang", [&](const httplib::Request&, httplib::Response& res) {
        entered.Open();
        release.Wait();
        res.status = 200;
    });
    const int port = server.Start();
    inet::Canceller canceller;
    inet::Context context = QuickContext();
    // Long enough that the time-out cannot be what ends the request within the 5 seconds checked
    // below.
    context.limits.transfer = std::chrono::seconds(60);
    context.canceller = &canceller;
    // Cancels only after the handler was entered, so the request is known to be running. A Cancel
    // before Send would test the refusal instead.
    std::thread owner([&] {
        if (entered.Wait()) canceller.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    const inet::Response running = inet::Send(Get(port, "/hang"), context);
    const auto took = std::chrono::steady_clock::now() - start;
    // Joined before the canceller is used again, so Cancel cannot arrive after Reset.
    owner.join();
    release.Open();
    EXPECT_EQ(running.status, 0);
    EXPECT_EQ(running.error, "cancelled");
    EXPECT_LT(took, std::chrono::seconds(5));

    // The release gate is open by now, so a request that got through would be answered with 200;
    // status 0 shows that the cancelled state lasts until Reset.
    EXPECT_EQ(inet::Send(Get(port, "/hang"), context).status, 0);
    canceller.Reset();
    release.Open();
    EXPECT_EQ(inet::Send(Get(port, "/hang"), context).status, 200);
}

// Gives each test its own HTTPS server with a new certificate for "localhost". Members die in
// reverse order, so the server stops before the folder with its files is removed.
class InetHttps : public ::testing::Test {
protected:
    void SetUp() override {
        // The files must exist before the server is built from their paths, which is why m_server
        // is a pointer filled here.
        m_files = inet::test::MakeSelfSignedCertificate(m_dir.Path(), "DNS:localhost");
        m_server = std::make_unique<LocalServer<httplib::SSLServer>>(m_files.certificate.c_str(), m_files.key.c_str());
        (*m_server)->Get("/", [this](const httplib::Request&, httplib::Response& res) {
            ++m_served;
            res.set_content("secure", "text/plain");
        });
        m_port = m_server->Start();
    }
    inet::Request Request(const char* host) {
        inet::Request request = Get(m_port, "/");
        request.scheme = inet::Scheme::Https;
        request.host = host;
        return request;
    }

    inet::test::TempDir m_dir;
    inet::test::CertificateFiles m_files;
    std::unique_ptr<LocalServer<httplib::SSLServer>> m_server;
    std::atomic<int> m_served{0};
    int m_port = 0;
};

TEST_F(InetHttps, TrustedCertificateForTheHostIsAccepted) {
    inet::Context context = QuickContext();
    // The certificate is its own issuer, so naming it as the CA file is enough to complete the
    // chain.
    context.caFile = m_files.certificate;
    const inet::Response response = inet::Send(Request("localhost"), context);
    EXPECT_EQ(response.status, 200) << response.error;
    EXPECT_EQ(response.body, "secure");
}

TEST_F(InetHttps, UntrustedOrMisnamedCertificateIsRefusedBeforeTheRequest) {
    inet::Context untrusted = QuickContext();
    inet::Context trusted = QuickContext();
    trusted.caFile = m_files.certificate;
    // Self-signed and not in the store; then trusted, but issued for another name.
    EXPECT_EQ(inet::Send(Request("localhost"), untrusted).status, 0);
    EXPECT_EQ(inet::Send(Request("127.0.0.1"), trusted).status, 0);
    // Zero shows that both attempts ended in the handshake, before an HTTP request was handed
    // over.
    EXPECT_EQ(m_served.load(), 0);
}

// The certificates one request trusts are not trusted by the next one of the thread.
TEST_F(InetHttps, TrustGivenToOneRequestStaysWithIt) {
    inet::Context trusted = QuickContext();
    trusted.caFile = m_files.certificate;
    ASSERT_EQ(inet::Send(Request("localhost"), trusted).status, 200);
    // Must fail although the same host was just accepted: neither the earlier CA file nor a
    // connection opened with it may carry over.
    EXPECT_EQ(inet::Send(Request("localhost"), QuickContext()).status, 0);
    EXPECT_EQ(inet::Send(Request("localhost"), trusted).status, 200);
    // The first and the third request; the refused one in between never reached the handler.
    EXPECT_EQ(m_served.load(), 2);
}

// The refused hosts include empty labels ("a..b"), labels with a hyphen at either end, characters
// that would start another part of a URL, and IPv6 text without both brackets or with a non-hex
// digit ("[::g]").
TEST(InetHost, ValidHostsAreNamesAndLiteralsOnly) {
    struct Case {
        const char* host;
        bool valid;
    } cases[] = {
        {"localhost", true},   {"api.example-shop.co.kr", true},
        {"127.0.0.1", true},   {"[::1]", true},
        {"[fe80::1:2]", true}, {"", false},
        {"a..b", false},       {".a", false},
        {"-a.b", false},       {"a-.b", false},
        {"host:80", false},    {"host/path", false},
        {"user@host", false},  {"host?q", false},
        {"host#f", false},     {"ho st", false},
        {"host\r\n", false},   {"::1", false},
        {"[::1", false},       {"[::g]", false},
    };
    for (const Case& c : cases) EXPECT_EQ(inet::IsValidHost(c.host), c.valid) << c.host;
}

}  // namespace
