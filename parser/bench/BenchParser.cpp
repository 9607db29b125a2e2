// parsePacket on realistic receipts of each POS type (1 to 4 KB) and on a 512 KB text,
// beside a baseline that only copies the same bytes and splits them into lines with memchr,
// its line list kept from one iteration to the next. Goal: parsePacket within 3 times the
// baseline's time; after the usual table, one line per sample gives that ratio (from the
// medians when the run has repetitions, which a machine shared with other work needs:
// --benchmark_repetitions=9).

#include "parser/Trevolin.h"
#include "platform/text/Text.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

// The text is held as the receipt's bytes with no NUL counted in its size, so a benchmark that
// hands it on as a C string has to copy size() + 1 bytes.
struct Sample {
    std::string posType;
    std::string text;  // code page 949
};

// The receipt builders pick a name with i % 10, so the list must keep ten entries. They are UTF-8,
// and each starts with at least two Hangul syllables of three bytes, which the builders that cut a
// name to six bytes rely on. Some names hold a blank, so a name can be more than one word of its
// line.
const char* const kMenuNames[] = {"아메리카노",      "카페라떼",  "바닐라 라떼", "카라멜 마키아또", "아이스티 복숭아",
                                  "녹차 프라푸치노", "초코 머핀", "치즈 케이크", "허니 브레드",     "자몽 에이드"};

// 12345 as "12,345".
std::string Price(int won) {
    const std::string digits = std::to_string(won);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, that one included, are a multiple of
        // three: in 12345 this is true at i = 2, with three left. The test i > 0 keeps 123456 from
        // starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// The lines every POS prints around the menu: shop, business number, time, card slip.
std::string Header() {
    return "카페 메르베인 강남역점\r\n서울특별시 강남구 테헤란로 123, 1층\r\n사업자번호: 123-45-67890  대표: "
           "홍길동\r\n"
           "TEL: 02-1234-5678\r\n판매일: 2025-03-14 12:34:56  POS: 01\r\n";
}
std::string Footer() {
    return "카드종류: 국민카드\r\n카드번호: 9410-12**-****-3456\r\n승인번호: 30012345  할부: 일시불\r\n"
           "가맹점번호: 00123456789\r\n*** 감사합니다. 또 오세요 ***\r\n";
}

// One line per item: name, amount and the price of the whole line, with no unit price. Amounts run
// through 1 to 3 and unit prices through 4,000 to 8,000, so item 4 is 2 x 8,000 = 16,000.
std::string QaposReceipt(int items) {
    std::string text = Header() +
                       "[영수증]\r\n   메 뉴              수 량        금 "
                       "액\r\n------------------------------------------\r\n";
    int sum = 0;
    for (int i = 0; i < items; ++i) {
        const int amount = i % 3 + 1, price = (4 + i % 5) * 1000 * amount;
        sum += price;
        text += std::string(kMenuNames[i % 10]) + " ICE          " + std::to_string(amount) + "        " +
                Price(price) + "\r\n";
    }
    // The total is split into 10/11 and 1/11, each rounded down, so the parts can fall one short:
    // eight items sum to 84,000 and give 76,363 and 7,636.
    text += "------------------------------------------\r\n합    계 :              " + Price(sum) +
            "\r\n과세물품가액            " + Price(sum * 10 / 11) + "\r\n부  가  세              " + Price(sum / 11) +
            "\r\n받 은 금 액             " + Price(sum) + "\r\n";
    return text + Footer();
}

// Two lines per item: the name alone, then unit price, amount and line price.
std::string EsposReceipt(int items) {
    std::string text = Header() + "==========================================\r\n";
    int sum = 0;
    for (int i = 0; i < items; ++i) {
        const int amount = i % 3 + 1, unit = (4 + i % 5) * 1000;
        sum += unit * amount;
        text += std::string(kMenuNames[i % 10]) + "\r\n        " + Price(unit) + "    " + std::to_string(amount) +
                "  " + Price(unit * amount) + "\r\n";
    }
    text += "------------------------------------------\r\n합계금액                     " + Price(sum) +
            "\r\n받은금액              " + Price(sum) + "\r\n";
    return text + Footer();
}

std::string OkposReceipt(int items) {
    std::string text =
        Header() +
        "[영 수 증]\r\n상품명       단가     수량     금액\r\n------------------------------------------\r\n";
    int sum = 0;
    for (int i = 0; i < items; ++i) {
        const int amount = i % 3 + 1, unit = (4 + i % 5) * 1000;
        sum += unit * amount;
        // Six bytes are two whole Hangul syllables in UTF-8; another length could cut a syllable
        // apart before the conversion to code page 949. The item's second line carries four
        // numbers, the unit price twice.
        text += std::string(kMenuNames[i % 10]).substr(0, 6) + "     A0" + std::to_string(i % 10) + "\r\n          " +
                Price(unit) + "   " + Price(unit) + "   " + std::to_string(amount) + "   " + Price(unit * amount) +
                "\r\n";
    }
    text += "------------------------------------------\r\n합계금액                     " + Price(sum) + "\r\n";
    return text + Footer();
}

// One line per item with all four columns, and a rule of box-drawing characters instead of hyphens
// before the total.
std::string PosbankOrPopsReceipt(int items) {
    std::string text =
        Header() + "영수증\r\n메뉴          단가    수량      금액\r\n------------------------------------------\r\n";
    int sum = 0;
    for (int i = 0; i < items; ++i) {
        const int amount = i % 3 + 1, unit = (4 + i % 5) * 1000;
        sum += unit * amount;
        text += std::string(kMenuNames[i % 10]).substr(0, 6) + "      " + Price(unit) + "    " +
                std::to_string(amount) + "     " + Price(unit * amount) + "\r\n";
    }
    text += "━━━━━━━━━━━━━━━━━━━━━\r\n합계                         " + Price(sum) + "\r\n";
    return text + Footer();
}

std::string ArumnetReceipt(int items) {
    std::string text = Header() + "영수증\r\n주문번호: 0042\r\n------------------------------------------\r\n";
    int sum = 0;
    for (int i = 0; i < items; ++i) {
        const int amount = i % 3 + 1, unit = (4 + i % 5) * 1000;
        sum += unit * amount;
        // The item number and a dot are joined to the name, as in "1.아메리카노", and a blank stands
        // before the line end.
        text += std::to_string(i + 1) + "." + kMenuNames[i % 10] + "    " + Price(unit) + " " + std::to_string(amount) +
                " " + Price(unit * amount) + " \r\n";
    }
    text += "------------------------------------------\r\n합계 :                       " + Price(sum) + "\r\n";
    return text + Footer();
}

// Built on the first call, which comes from AllSamples while the benchmarks are being registered,
// before main runs. A position in this list is the benchmark argument and also the key under which
// RatioReporter pairs the two times.
const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = [] {
        std::vector<Sample> all = {
            {"qapos", QaposReceipt(8)},      {"qapos", QaposReceipt(70)},        {"espos", EsposReceipt(60)},
            {"okpos", OkposReceipt(50)},     {"netpos", OkposReceipt(10)},       {"posbank", PosbankOrPopsReceipt(70)},
            {"arumnet", ArumnetReceipt(60)}, {"pops", PosbankOrPopsReceipt(20)},
        };
        // Must run before the big text is put together, which repeats an already converted receipt
        // and is not converted again.
        for (Sample& sample : all) sample.text = text::Utf8ToCp949(sample.text);
        // Receipts one after the other: the first is read, the rest is searched.
        const std::string receipt = all[1].text;
        std::string big;
        while (big.size() < 512 * 1024) big += receipt;
        all.push_back({"qapos", big});
        return all;
    }();
    return samples;
}

void ParsePacket(benchmark::State& state) {
    const Sample& sample = Samples()[state.range(0)];
    std::vector<char> buffer(sample.text.size() + 1);
    for (auto _ : state) {
        // parsePacket splits the text in place, so each iteration needs a fresh copy, NUL
        // included. The copy is timed here and in the baseline alike.
        std::memcpy(buffer.data(), sample.text.c_str(), buffer.size());
        std::string out;
        parsePacket(sample.posType, 0, buffer.data(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample.text.size()));
    state.SetLabel(sample.posType + " " + std::to_string(sample.text.size()) + " B");
}

void CopyAndSplitBaseline(benchmark::State& state) {
    const Sample& sample = Samples()[state.range(0)];
    std::vector<char> buffer(sample.text.size() + 1);
    // Kept across iterations, as a caller that parses receipt after receipt would keep it:
    // a vector that regrows every time would make the baseline slower than the work it
    // stands for.
    std::vector<std::string_view> lines;
    for (auto _ : state) {
        std::memcpy(buffer.data(), sample.text.c_str(), buffer.size());
        lines.clear();
        const char* p = buffer.data();
        const char* const end = p + sample.text.size();
        while (p < end) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
            // A last line without a line feed runs to the end of the text.
            if (lf == nullptr) lf = end;
            lines.emplace_back(p, lf - p);
            // After such a last line p is end + 1, still a valid pointer because the buffer has
            // one byte more than the text.
            p = lf + 1;
        }
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample.text.size()));
    state.SetLabel(sample.posType + " " + std::to_string(sample.text.size()) + " B");
}

// Both benchmarks must be registered through this function, so that equal arguments mean the same
// sample.
void AllSamples(benchmark::internal::Benchmark* benchmark) {
    for (size_t i = 0; i < Samples().size(); ++i) benchmark->Arg(static_cast<int64_t>(i));
}

BENCHMARK(ParsePacket)->Apply(AllSamples);
BENCHMARK(CopyAndSplitBaseline)->Apply(AllSamples);

// The console table, then parsePacket's time over the baseline's for each sample.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours on a terminal only, as the default reporter has them.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Other aggregates, such as the mean or the deviation, are not times to compare and
            // are passed over.
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            // This is the reporter's own Sample, which hides the outer one. The argument text, "3"
            // for ParsePacket/3, is the sample number.
            Sample& sample = m_samples[std::stoi(run.run_name.args)];
            Time& time = run.run_name.function_name == "ParsePacket" ? sample.parse : sample.baseline;
            // A median replaces the single runs it sums up.
            if (median || !time.median) time = {run.GetAdjustedRealTime(), median};
            sample.label = run.report_label;
        }
    }

    // A sample gets a ratio only when both its times are known, so a run filtered to one benchmark
    // prints just the heading.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nparsePacket / baseline\n");
        for (const auto& [number, sample] : m_samples)
            if (sample.parse.ns > 0 && sample.baseline.ns > 0)
                std::printf("  %-18s %9.0f / %7.0f ns = %4.1fx\n", sample.label.c_str(), sample.parse.ns,
                            sample.baseline.ns, sample.parse.ns / sample.baseline.ns);
    }

private:
    struct Time {
        // Time per iteration, in nanoseconds as long as no benchmark sets another unit.
        double ns = 0;
        bool median = false;
    };
    struct Sample {
        Time parse;
        Time baseline;
        std::string label;
    };
    std::map<int, Sample> m_samples;  // by sample number
};

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the run can be given the ratio reporter.
// Initialize takes the library's own options out of argv; whatever is left ends the program with
// 1.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
