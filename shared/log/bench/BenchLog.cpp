// The main log's cost per line, written to a real file in a fresh temporary folder: a short
// line, the 4.6 KB answer line of a member look-up, the twelve lines a logged look-up writes,
// and a line whose format is a UTF-8 literal with Korean in it.
//
//   bench_log [--benchmark_min_time=2]

#include "shared/log/Log.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

// A log open in a fresh folder; the file starts again now and then so a long run does not fill
// the disk.
class BenchLog {
public:
    BenchLog() {
        char pattern[] = "/tmp/bench_log.XXXXXX";
        if (mkdtemp(pattern) == nullptr || getcwd(m_previous, sizeof m_previous) == nullptr || chdir(pattern) != 0)
            throw std::runtime_error("cannot make a folder for the log");
        m_folder = pattern;
        Restart();
        g_pLog = &m_log;
    }
    ~BenchLog() {
        g_pLog = nullptr;
        Remove();
        if (chdir(m_previous) != 0) std::perror("chdir");
        rmdir(m_folder.c_str());
    }
    BenchLog(const BenchLog&) = delete;
    BenchLog& operator=(const BenchLog&) = delete;

    // Every 4,096 lines the file is removed and opened anew, outside the timing.
    void Pace(benchmark::State& state) {
        if (++m_lines % 4096 != 0) return;
        state.PauseTiming();
        Restart();
        state.ResumeTiming();
    }

private:
    void Remove() {
        const std::string file = m_log.FileName();
        m_log.Close();
        if (!file.empty()) std::remove(file.c_str());
    }
    void Restart() {
        Remove();
        if (!m_log.Open("bench")) throw std::runtime_error("cannot open the log");
    }

    CLog m_log;
    std::string m_folder;
    char m_previous[4096] = {};
    long m_lines = 0;
};

// The member look-up's answer line as the client writes it: about 4.6 KB of styled JSON.
std::string AnswerText() {
    std::string text = "{\n   \"code\" : \"G0000\",\n   \"data\" : {\n      \"coupon_list\" : [\n";
    while (text.size() < 4600)
        text += "         {\n            \"insert_id\" : \"store01\",\n            \"point_key\" : 21\n         },\n";
    return text + "      ]\n   }\n}\n";
}

void BM_ShortLine(benchmark::State& state) {
    BenchLog log;
    for (auto _ : state) {
        LogWrite("JsonPost(TCHAR*, char*, char*)");
        log.Pace(state);
    }
}

void BM_AnswerLine(benchmark::State& state) {
    BenchLog log;
    const std::string answer = AnswerText();
    for (auto _ : state) {
        LogWrite("%s%s", "Json answer: ", answer.c_str());
        log.Pace(state);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(answer.size()));
}

// The twelve lines of a logged member look-up, in their order and of about their sizes; with
// the argument 0, only the five that the wire codec does not write.
void BM_LookUpLines(benchmark::State& state) {
    const bool codec = state.range(0) != 0;
    BenchLog log;
    const std::string answer = AnswerText();
    const std::string param =
        "{\n   \"data\" : {\n      \"point_key\" : 11,\n      \"pos_payment_datetime\" : "
        "\"20261219002140\",\n      \"visit_key\" : \"V1\"\n   }\n}\n";
    std::string escaped;
    for (char c : param) escaped += c == ' ' ? std::string("%20") : std::string(1, c);
    for (auto _ : state) {
        LogWrite("%.*s", 21, "CmdMemberInfo(char*)");
        if (codec) {
            LogWrite("URI Encode");
            LogWrite("Src: %s", "*******5678");
            LogWrite("Dest: %s", "%2A%2A%2A%2A%2A%2A%2A5678");
        }
        LogWrite("Json Param: %s", param.c_str());
        if (codec) {
            LogWrite("URI Encode");
            LogWrite("Src: %s", param.c_str());
            LogWrite("Dest: %s", escaped.c_str());
        }
        LogWrite("JsonPost(TCHAR*, char*, char*)");
        LogWrite("Query: %d, Response size: %zu", 1, static_cast<size_t>(6196));
        if (codec) LogWrite("URI Decode");
        LogWrite("%s%s", "Json answer: ", answer.c_str());
        log.Pace(state);
    }
}

void BM_KoreanFormatLine(benchmark::State& state) {
    BenchLog log;
    for (auto _ : state) {
        LogWriteUtf8("결제금액: %d", 10000);
        log.Pace(state);
    }
}

BENCHMARK(BM_ShortLine);
BENCHMARK(BM_AnswerLine);
BENCHMARK(BM_LookUpLines)->Arg(1)->Arg(0);
BENCHMARK(BM_KoreanFormatLine);

}  // namespace

BENCHMARK_MAIN();
