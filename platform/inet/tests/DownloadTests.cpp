/*
 * Runs inet::Download against an HTTP server on the loopback address and then looks at the result
 * and at what is left on disk. The fixture registers one route per server behaviour, starts the
 * server and keeps the port from which Url builds addresses. Every test downloads into a temporary
 * folder, and most list that folder afterwards, so a forgotten partial file fails them as surely
 * as a wrong result. Routes have to be registered and the server started before a test asks for a
 * URL.
 */
#include "platform/inet/Http.h"
#include "platform/inet/tests/LocalServer.h"
#include "platform/inet/tests/TestCertificate.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using inet::test::LocalServer;

// Reads in binary so the bytes compare exactly with the payload. A file that can't be opened gives
// an empty string, so a missing target shows up as a content mismatch.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary that closes at the end of the statement, so the data is on disk before
// the download under test starts. Existing content is truncated.
void WriteAll(const fs::path& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// What lies in the folder besides the named files: a leftover temporary file shows here.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting makes the list comparable with a fixed vector.
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest builds a new fixture for each test, so a changed limit in m_context or a file in
// m_dir does not carry over to the next one.
class InetDownload : public ::testing::Test {
protected:
    void SetUp() override {
        m_payload.resize(300000);
        // A pattern rather than one repeated byte, so lost or shifted data shows in the
        // comparison. As 7 is odd, it runs through all 256 byte values before repeating.
        for (size_t i = 0; i < m_payload.size(); ++i) m_payload[i] = static_cast<char>(i * 7);
        m_server->Get("/file.png", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(m_payload, "image/png");
        });
        m_server->Get("/moved.png",
                      [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/file.png"); });
        m_server->Get("/to-file-scheme",
                      [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
        m_server->Get("/missing.png", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        // Announces the whole length, sends half of it and drops the connection.
        m_server->Get("/cut.apk", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(m_payload.size(), "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The first call, at offset 0, sends 150000 of the 300000
                                         // announced bytes. The second comes with offset 150000
                                         // and returns false, which makes the server give up the
                                         // answer.
                                         if (offset >= m_payload.size() / 2) return false;
                                         sink.write(m_payload.data(), m_payload.size() / 2);
                                         return true;
                                     });
        });
        // No length announced: the body comes in chunks of 64 KiB until the size asked for.
        m_server->Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const size_t total = std::stoul(req.matches[1]);
            // The lambda is mutable because it carries its own count of bytes sent; each request
            // gets a new provider and so starts from 0. For 150000 the blocks are 65536, 65536 and
            // 18928 bytes, and the next call ends the body with done().
            res.set_chunked_content_provider("application/octet-stream",
                                             [total, sent = size_t{0}](size_t, httplib::DataSink& sink) mutable {
                                                 if (sent >= total) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 const std::string block(std::min<size_t>(65536, total - sent), 'c');
                                                 sent += block.size();
                                                 return sink.write(block.data(), block.size());
                                             });
        });
        // Url reads m_port, which stays 0 until this call.
        m_port = m_server.Start();
    }
    std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    fs::path Target(const char* name) const { return fs::path(m_dir.Path()) / name; }

    inet::test::TempDir m_dir;
    LocalServer<> m_server;
    std::string m_payload;
    int m_port = 0;
    inet::Context m_context;
};

TEST_F(InetDownload, CompleteFileReplacesTheTarget) {
    WriteAll(Target("a.png"), "old");
    const inet::DownloadResult result = inet::Download(Url("/file.png"), Target("a.png"), m_context);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(ReadAll(Target("a.png")), m_payload);
    EXPECT_EQ(Entries(m_dir.Path()), std::vector<std::string>{"a.png"});
}

TEST_F(InetDownload, RedirectWithinHttpIsFollowed) {
    const inet::DownloadResult result = inet::Download(Url("/moved.png"), Target("b.png"), m_context);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(ReadAll(Target("b.png")), m_payload);
}

// One target name serves all the cases, since each must leave the folder empty for the next.
// fileError must stay false: these failures come from the URL or the remote side, not from the
// local disk.
TEST_F(InetDownload, FailedDownloadsLeaveNoFileBehind) {
    struct Case {
        const char* what;
        std::string url;
    } cases[] = {
        {"cut off midway", Url("/cut.apk")},
        {"not found", Url("/missing.png")},
        {"redirect to a local file", Url("/to-file-scheme")},
        {"file scheme", "file:///etc/hostname"},
        {"nothing listens", "http://127.0.0.1:1/x"},
    };
    for (const Case& c : cases) {
        const inet::DownloadResult result = inet::Download(c.url, Target("new.apk"), m_context);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_FALSE(result.fileError) << c.what;
        EXPECT_FALSE(result.error.empty()) << c.what;
        EXPECT_TRUE(Entries(m_dir.Path()).empty()) << c.what;
    }
}

// The transfer breaks after half the body, so this shows that the partial data went somewhere
// other than the target and was removed.
TEST_F(InetDownload, FailedDownloadKeepsTheOldFile) {
    WriteAll(Target("app.apk"), "previous release");
    EXPECT_FALSE(inet::Download(Url("/cut.apk"), Target("app.apk"), m_context).ok);
    EXPECT_EQ(ReadAll(Target("app.apk")), "previous release");
    EXPECT_EQ(Entries(m_dir.Path()), std::vector<std::string>{"app.apk"});
}

TEST_F(InetDownload, TheSizeCapHoldsWithOrWithoutAnAnnouncedLength) {
    // Below the 300000 bytes of /file.png, so that route exceeds the cap by its announced length,
    // while the chunked routes can only be caught by counting.
    m_context.limits.maxDownload = 200000;
    struct Case {
        const char* what;
        std::string url;
        bool ok;
    } cases[] = {
        {"chunked, under the cap", Url("/chunked/150000"), true},
        {"chunked, exactly the cap", Url("/chunked/200000"), true},
        {"chunked, one byte over", Url("/chunked/200001"), false},
        {"chunked, far over", Url("/chunked/3000000"), false},
        {"announced length over the cap", Url("/file.png"), false},  // 300,000 bytes
    };
    for (const Case& c : cases) {
        // A case that succeeds leaves big.apk behind, which would spoil the empty-folder check of
        // the next failing case. Removing a file that does not exist is no error here.
        fs::remove(Target("big.apk"));
        const inet::DownloadResult result = inet::Download(c.url, Target("big.apk"), m_context);
        EXPECT_EQ(result.ok, c.ok) << c.what << ": " << result.error;
        EXPECT_FALSE(result.fileError) << c.what;
        if (c.ok) {
            EXPECT_EQ(Entries(m_dir.Path()), std::vector<std::string>{"big.apk"}) << c.what;
        } else {
            // The message has to name the cap in force, which also proves that the size ended the
            // transfer and not some other failure.
            EXPECT_NE(result.error.find("larger than 200000 bytes"), std::string::npos)
                << c.what << ": " << result.error;
            EXPECT_TRUE(Entries(m_dir.Path()).empty()) << c.what;
        }
    }
}

// The folder "no" does not exist, so the file can't be created and the failure counts as local.
// The empty listing also shows that Download does not create the missing folder, which would
// appear as an entry.
TEST_F(InetDownload, MissingFolderFailsCleanly) {
    const inet::DownloadResult result =
        inet::Download(Url("/file.png"), (fs::path(m_dir.Path()) / "no" / "a.png").string(), m_context);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.fileError);
    EXPECT_TRUE(Entries(m_dir.Path()).empty());
}

}  // namespace
