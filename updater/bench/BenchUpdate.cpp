// bench_update: a release download (20 files, 50 MB in all) over HTTP on loopback, through the
// updater's own transfer path (CMainDlg::DoDownload: temporary file, size check, replacement),
// beside the same files fetched by the curl command-line tool in the same run.
//
//   bench_update [--benchmark_repetitions=5]
//
// Each reports bytes per second. The updater flushes each file and its folder to the disk before
// it goes on, which curl does not: BM_CurlThenSync is curl followed by sync over its files and
// their folder, the same work on the disk. With digests in the info file (every file checked
// against its SHA-256, hashed beside the transfer) the updater should reach at least 90% of
// BM_CurlThenSync's rate.

#include "peers/update/UpdateServer.h"
#include "updater/MainDlg.h"
#include "updater/Sha256.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 20;
constexpr std::size_t kFileBytes = 50u * 1024 * 1024 / kFiles;

struct Release {
    Release() {
        char serverPattern[] = "/tmp/mervane-bench-srv-XXXXXX";
        char root[] = "/tmp/mervane-bench-root-XXXXXX";
        serverFolder = ::mkdtemp(serverPattern);
        rootFolder = ::mkdtemp(root);
        ::setenv("MERVANE_ROOT", rootFolder.c_str(), 1);
        fs::create_directories(serverFolder + "/release");
        std::string data(kFileBytes, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 2654435761u >> 13);
        for (int i = 0; i < kFiles; ++i)
            std::ofstream(serverFolder + "/release/f" + std::to_string(i) + ".bin", std::ios::binary) << data;
        CSha256 digest;
        digest.Update(data.data(), data.size());
        sha256 = digest.HexDigest();
        server = std::make_unique<update_peer::UpdateServer>(serverFolder);
        port = server->StartHttp();
        base = "http://127.0.0.1:" + std::to_string(port) + "/release/";
    }
    ~Release() {
        server->Stop();
        std::error_code error;
        fs::remove_all(serverFolder, error);
        fs::remove_all(rootFolder, error);
    }
    std::string serverFolder;
    std::string rootFolder;
    std::unique_ptr<update_peer::UpdateServer> server;
    int port = -1;
    std::string base;
    std::string sha256;  // of every file (they are alike)
};

Release& TheRelease() {
    static Release release;
    return release;
}

void UpdaterDownload(benchmark::State& state, bool withDigests) {
    Release& release = TheRelease();
    CMainDlg dialog;  // no window: the posts to its controls go nowhere
    std::vector<FILEINFO> files(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        files[i].name = L"f" + std::to_wstring(i) + L".bin";
        files[i].sourcesize = static_cast<std::int32_t>(kFileBytes);
        files[i].path = L"C:/Mervane/bench/" + files[i].name;
        if (withDigests) files[i].sha256 = CString(release.sha256.begin(), release.sha256.end());
    }
    const CString base(release.base.begin(), release.base.end());
    for (auto _ : state) {
        for (FILEINFO& file : files)
            if (dialog.DoDownload(base + file.name, &file) != 1) state.SkipWithError("a file failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kFileBytes));
}
void BM_UpdaterDownload(benchmark::State& state) { UpdaterDownload(state, false); }
void BM_UpdaterDownloadDigests(benchmark::State& state) { UpdaterDownload(state, true); }
BENCHMARK(BM_UpdaterDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdaterDownloadDigests)->Unit(benchmark::kMillisecond)->UseRealTime();

bool RunTool(const char* tool, std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);  // sha256sum's lines
    pid_t pid = -1;
    int status = 0;
    const bool started = ::posix_spawnp(&pid, tool, &actions, nullptr, argv.data(), environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    return started && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What curl is compared with: the files alone, the files then their digests, or the files then
// flushed to the disk with their folder (the updater flushes each file it received and the folder
// of its new name before it goes on, so that a crash leaves either the old file or the new one).
enum class AfterCurl { Nothing, Sha256sum, Sync };

void RunCurl(benchmark::State& state, bool http10, AfterCurl after = AfterCurl::Nothing) {
    Release& release = TheRelease();
    const std::string out = release.rootFolder + "/curl";
    fs::create_directories(out);
    std::vector<std::string> args{"curl", "-s", "-f"};
    if (http10) args.push_back("--http1.0");
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        args.insert(args.end(), {"-o", out + "/" + name, release.base + name});
    }
    std::vector<std::string> then{after == AfterCurl::Sync ? "sync" : "sha256sum"};
    for (int i = 0; i < kFiles; ++i) then.push_back(out + "/f" + std::to_string(i) + ".bin");
    if (after == AfterCurl::Sync) then.push_back(out);
    for (auto _ : state) {
        if (!RunTool("curl", args)) state.SkipWithError("curl failed");
        if (after != AfterCurl::Nothing && !RunTool(then.front().c_str(), then)) state.SkipWithError("the tool failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kFileBytes));
}

void BM_CurlTool(benchmark::State& state) { RunCurl(state, false); }
void BM_CurlToolHttp10(benchmark::State& state) { RunCurl(state, true); }
BENCHMARK(BM_CurlTool)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_CurlThenSha256sum(benchmark::State& state) { RunCurl(state, false, AfterCurl::Sha256sum); }
void BM_CurlThenSync(benchmark::State& state) { RunCurl(state, false, AfterCurl::Sync); }
BENCHMARK(BM_CurlToolHttp10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlThenSha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlThenSync)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
