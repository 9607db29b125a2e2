/*
 * Exercises inet::Fetch, which hands the body to a caller's sink in pieces, and inet::RedactUrl.
 * Most tests go through the Get helper, which collects the pieces into one string and counts them,
 * so that both the result and the data the sink saw can be checked. The fixture serves good,
 * redirected, failing and broken answers from a loopback server; the HTTPS test starts a server of
 * its own with a self-signed certificate.
 */
#include "platform/inet/Fetch.h"
#include "platform/inet/tests/LocalServer.h"
#include "platform/inet/tests/TestCertificate.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using inet::FetchFailure;
using inet::test::LocalServer;

// Keeps the result beside what the sink received, because the two can differ: an error status may
// come with a page that must not be delivered.
struct Fetched {
    inet::FetchResult result;
    std::string body;
    size_t chunks = 0;
};

// The sink accepts everything, so a failure seen through this helper comes from the transfer
// itself. The chunk limit is checked on every call, in whichever test uses it.
Fetched Get(const std::string& url, const inet::Context& context = {}) {
    Fetched fetched;
    inet::FetchRequest request;
    request.url = url;
    fetched.result = inet::Fetch(request, context, [&](const char* data, size_t size) {
        EXPECT_LE(size, inet::kMaxFetchChunk);
        fetched.body.append(data, size);
        ++fetched.chunks;
        return true;
    });
    return fetched;
}

class InetFetch : public ::testing::Test {
protected:
    void SetUp() override {
        m_payload.resize(500000);
        for (size_t i = 0; i < m_payload.size(); ++i) m_payload[i] = static_cast<char>(i * 13);
        m_server->Get("/file", [this](const httplib::Request& request, httplib::Response& res) {
            // Kept for the test to compare after the transfer; every request that reaches this
            // route overwrites it, including one redirected from /moved.
            m_accept = request.get_header_value("Accept");
            res.set_content(m_payload, "application/octet-stream");
        });
        m_server->Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/file"); });
        m_server->Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("an error page", "text/html");
        });
        // A success status other than 200, which Fetch is expected to report as a Status failure.
        m_server->Get("/created", [](const httplib::Request&, httplib::Response& res) {
            res.status = 201;
            res.set_content("not a 200", "text/plain");
        });
        m_server->Get("/cut", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(m_payload.size(), "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         // Announces 500000 bytes but delivers 100000: the second
                                         // call arrives with a non-zero offset and returns false,
                                         // which breaks the answer off.
                                         if (offset > 0) return false;
                                         return sink.write(m_payload.data(), 100000);
                                     });
        });
        m_port = m_server.Start();
    }
    std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    LocalServer<> m_server;
    int m_port = 0;
    std::string m_payload;
    std::string m_accept;
};

TEST_F(InetFetch, StreamsTheBodyInBoundedChunks) {
    const Fetched fetched = Get(Url("/file"));
    ASSERT_TRUE(fetched.result.Ok()) << fetched.result.error;
    EXPECT_EQ(fetched.body, m_payload);
    EXPECT_EQ(fetched.result.bytes, static_cast<std::int64_t>(m_payload.size()));
    // Without this the test would not show streaming, as a body delivered in one piece would match
    // as well.
    EXPECT_GT(fetched.chunks, 1u);
    EXPECT_EQ(m_accept, "*/*");
    EXPECT_EQ(Get(Url("/moved")).body, m_payload) << "redirects are followed";
}

TEST_F(InetFetch, EachFailureIsToldApartAndNoErrorPageReachesTheSink) {
    struct Case {
        std::string url;
        FetchFailure failure;
        long status;
    };
    // The status tells how far each case got: 0 when no answer arrived, and 200 for the cut
    // answer, whose status line came before the break.
    const Case cases[] = {
        {Url("/missing"), FetchFailure::Status, 404},
        {Url("/created"), FetchFailure::Status, 201},
        {Url("/cut"), FetchFailure::Read, 200},
        {"http://127.0.0.1:1/file", FetchFailure::Connect, 0},
        {"gopher://127.0.0.1/x", FetchFailure::BadUrl, 0},
        {"file:///etc/passwd", FetchFailure::BadUrl, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Fetched fetched = Get(c.url);
        EXPECT_EQ(fetched.result.failure, c.failure) << fetched.result.error;
        EXPECT_EQ(fetched.result.status, c.status);
        // A broken transfer keeps the bytes delivered before the break, here the first 100000. In
        // all the other cases the sink must have received nothing.
        if (c.failure == FetchFailure::Read)
            EXPECT_EQ(fetched.body, m_payload.substr(0, 100000));
        else
            EXPECT_TRUE(fetched.body.empty());
    }
}

TEST_F(InetFetch, ASinkThatRefusesStopsTheTransfer) {
    inet::FetchRequest request;
    request.url = Url("/file");
    size_t seen = 0;
    // The refused chunk is not counted in result.bytes, which stays 0 although the sink saw data.
    // The bound on seen shows that the sink got no more than one chunk's worth.
    const inet::FetchResult result = inet::Fetch(request, {}, [&](const char*, size_t size) {
        seen += size;
        return false;
    });
    EXPECT_EQ(result.failure, FetchFailure::Sink);
    EXPECT_EQ(result.bytes, 0);
    EXPECT_LE(seen, inet::kMaxFetchChunk);
}

TEST(InetFetchHttps, TheCertificateIsChecked) {
    inet::test::TempDir dir;
    const inet::test::CertificateFiles files = inet::test::MakeSelfSignedCertificate(dir.Path(), "DNS:localhost");
    LocalServer<httplib::SSLServer> server(files.certificate.c_str(), files.key.c_str());
    server->Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
    const std::string url = "https://localhost:" + std::to_string(server.Start()) + "/x";

    EXPECT_EQ(Get(url).result.failure, FetchFailure::Connect) << "an unknown certificate is refused";
    inet::Context trusted;
    // The same server and URL now succeed, so the refusal above was due to the unknown issuer
    // alone.
    trusted.caFile = files.certificate;
    EXPECT_EQ(Get(url, trusted).body, "secret");
}

TEST(InetRedactUrl, DropsCredentialsOnly) {
    EXPECT_EQ(inet::RedactUrl("ftp://user:pw@host:21/a/b"), "ftp://host:21/a/b");
    // The credentials end at the last "@" before the path, so "a:b@c" goes as a whole, while the
    // "@" in the query stays.
    EXPECT_EQ(inet::RedactUrl("http://a:b@c@host/x?y=z@w"), "http://host/x?y=z@w");
    EXPECT_EQ(inet::RedactUrl("http://host/x@y"), "http://host/x@y");
    // Text without a scheme comes back unchanged.
    EXPECT_EQ(inet::RedactUrl("no scheme"), "no scheme");
}

}  // namespace
