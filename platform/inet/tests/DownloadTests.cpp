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

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// What lies in the folder besides the named files: a leftover temporary file shows here.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class InetDownload : public ::testing::Test {
protected:
    void SetUp() override {
        m_payload.resize(300000);
        for (size_t i = 0; i < m_payload.size(); ++i) m_payload[i] = static_cast<char>(i * 7);
        m_server->Get("/file.png", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(m_payload, "image/png");
        });
        m_server->Get("/moved.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/file.png");
        });
        m_server->Get("/to-file-scheme", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        m_server->Get("/missing.png", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        // Announces the whole length, sends half of it and drops the connection.
        m_server->Get("/cut.apk", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(m_payload.size(), "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset >= m_payload.size() / 2) return false;
                                         sink.write(m_payload.data(), m_payload.size() / 2);
                                         return true;
                                     });
        });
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

TEST_F(InetDownload, FailedDownloadKeepsTheOldFile) {
    WriteAll(Target("app.apk"), "previous release");
    EXPECT_FALSE(inet::Download(Url("/cut.apk"), Target("app.apk"), m_context).ok);
    EXPECT_EQ(ReadAll(Target("app.apk")), "previous release");
    EXPECT_EQ(Entries(m_dir.Path()), std::vector<std::string>{"app.apk"});
}

TEST_F(InetDownload, MissingFolderFailsCleanly) {
    const inet::DownloadResult result =
        inet::Download(Url("/file.png"), (fs::path(m_dir.Path()) / "no" / "a.png").string(), m_context);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.fileError);
    EXPECT_TRUE(Entries(m_dir.Path()).empty());
}

}  // namespace
