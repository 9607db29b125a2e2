// How long the checks that run every second (the watchdog's and Thread1's process test) and
// the settings reads at start take.

#include "platform/system/Process.h"
#include "platform/system/Profile.h"
#include "platform/system/Registry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

void IsProcessRunning(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(os::IsProcessRunning("no-such-program.exe"));
    }
    // The count is taken once, after the timed loop, so that listing does not add to the measured
    // time.
    state.counters["processes"] = static_cast<double>(os::ListProcesses()->size());
}
BENCHMARK(IsProcessRunning);

std::string MakeRoot() {
    // mkdtemp writes the folder's name over the six X characters, so the pattern must be a
    // writable array and not a literal.
    char pattern[] = "/tmp/mervane-bench-XXXXXX";
    std::string root = mkdtemp(pattern);
    setenv("MERVANE_ROOT", root.c_str(), 1);
    return root;
}

void ProfileRead(benchmark::State& state) {
    std::string path = MakeRoot() + "/server.ini";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the first read.
    std::ofstream(path, std::ios::binary) << "[Agent]\r\nIP=10.0.0.5\r\nPORT=8080\r\nHTTPS=1\r\n"
                                          << "[Update]\r\nURL=http://u/\r\nPORT=21\r\nFOLDER=f\r\nREVISION=r\r\n";
    std::wstring out;
    for (auto _ : state) {
        // The key is the last one of the last section, so a scan from the top has to pass all the
        // lines before it.
        benchmark::DoNotOptimize(os::GetProfileString(path, L"Update", L"REVISION", L"", out, 260));
    }
}
BENCHMARK(ProfileRead);

void RegistryReadAndWrite(benchmark::State& state) {
    MakeRoot();
    auto key = os::RegistryKey::Create(os::RootKey::LocalMachine, L"SOFTWARE\\Brellix");
    uint32_t i = 0;
    for (auto _ : state) {
        // The counter gives each round a new value (1, 2, 3 and so on), so no write repeats the
        // one before.
        key->SetDword(L"PosX", ++i);
        benchmark::DoNotOptimize(key->QueryDword(L"PosX"));
    }
}
BENCHMARK(RegistryReadAndWrite);

}  // namespace

BENCHMARK_MAIN();
