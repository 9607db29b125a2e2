// bench_update: a release download (20 files, 50 MB in all) over HTTP on loopback, through the
// updater's own transfer path (CMainDlg::DoDownload: temporary file, size check, replacement),
// beside the same files fetched by the curl command-line tool in the same run.
//
//   bench_update [--benchmark_repetitions=5]
//
// Both report bytes per second; the updater should reach at least 80% of curl's rate.

#include "peers/update/UpdateServer.h"
#include "updater/MainDlg.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
};

Release& TheRelease() {
    static Release release;
    return release;
}

void BM_UpdaterDownload(benchmark::State& state) {
    Release& release = TheRelease();
    CMainDlg dialog;  // no window: the posts to its controls go nowhere
    std::vector<FILEINFO> files(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        files[i].name = L"f" + std::to_wstring(i) + L".bin";
        files[i].sourcesize = static_cast<std::int32_t>(kFileBytes);
        files[i].path = L"C:/Mervane/bench/" + files[i].name;
    }
    const CString base(release.base.begin(), release.base.end());
    for (auto _ : state) {
        for (FILEINFO& file : files)
            if (dialog.DoDownload(base + file.name, &file) != 1) state.SkipWithError("a file failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kFileBytes));
}
BENCHMARK(BM_UpdaterDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

void RunCurl(benchmark::State& state, bool http10) {
    Release& release = TheRelease();
    const std::string out = release.rootFolder + "/curl";
    fs::create_directories(out);
    std::vector<std::string> args{"curl", "-s", "-f"};
    if (http10) args.push_back("--http1.0");
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        args.insert(args.end(), {"-o", out + "/" + name, release.base + name});
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = -1;
        int status = 0;
        if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0 || ::waitpid(pid, &status, 0) != pid ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kFileBytes));
}

void BM_CurlTool(benchmark::State& state) { RunCurl(state, false); }
void BM_CurlToolHttp10(benchmark::State& state) { RunCurl(state, true); }
BENCHMARK(BM_CurlTool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlToolHttp10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
