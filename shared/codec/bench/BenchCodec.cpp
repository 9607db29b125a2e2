// Speed of the wire codec: encode and decode of API bodies (plain and with Korean, percent form
// on and off) beside plain Base64 of the same bytes, the codec's baseline.
//
//   bench_codec [--benchmark_filter=UriDecode|Base64DecodeStrict]

#include "platform/text/Text.h"
#include "shared/codec/UriCodec.h"

#include <string>

#include <benchmark/benchmark.h>

namespace {

// A text shaped like an API body: JSON punctuation, numbers and some Korean.
std::string BodyText(std::size_t size, bool korean) {
    const std::string piece = korean ? "{\"user_name\":\"" + text::Ansi("홍길동 고객님") + "\",\"remain_point\":12345},"
                                     : "{\"user_name\":\"Hong Gildong\",\"remain_point\":12345},";
    std::string text;
    while (text.size() < size) {
        text += piece;
    }
    text.resize(size);
    if (korean && (static_cast<unsigned char>(text.back()) >= 0x80)) {
        text.back() = ' ';  // never end on half a character
    }
    return text;
}

// The baselines of the codec: plain Base64 of the same bytes, each way. Args: size, korean.
void BM_Base64EncodeReference(benchmark::State& state) {
    const std::string text = BodyText(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Base64Encode(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Base64DecodeReference(benchmark::State& state) {
    const std::string base64 = Base64Encode(BodyText(static_cast<std::size_t>(state.range(0)), state.range(1) != 0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Base64Decode(base64));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The codec's own strict decode of the same Base64 (the check a stored save line passes).
void BM_Base64DecodeStrictReference(benchmark::State& state) {
    const std::string base64 = Base64Encode(BodyText(static_cast<std::size_t>(state.range(0)), state.range(1) != 0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(IsWireBase64(base64));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_UriEncode(benchmark::State& state) {
    const std::string text = BodyText(static_cast<std::size_t>(state.range(0)), state.range(2) != 0);
    const UriPercent percent = state.range(1) != 0 ? UriPercent::On : UriPercent::Off;
    std::string wire;
    for (auto _ : state) {
        UriEncode(text.c_str(), wire, percent, UriLog::On);
        benchmark::DoNotOptimize(wire.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_UriDecode(benchmark::State& state) {
    const std::string text = BodyText(static_cast<std::size_t>(state.range(0)), state.range(2) != 0);
    const UriPercent percent = state.range(1) != 0 ? UriPercent::On : UriPercent::Off;
    std::string wire;
    UriEncode(text.c_str(), wire, percent, UriLog::Off);
    std::string back;
    for (auto _ : state) {
        UriDecode(wire.c_str(), back, percent, UriLog::On);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Args: size, percent, korean.
void CodecArgs(benchmark::internal::Benchmark* b) {
    for (int size : {1024, 64 * 1024}) {
        for (int percent : {0, 1}) {
            b->Args({size, percent, 0});
        }
        b->Args({size, 1, 1});
    }
}

BENCHMARK(BM_Base64EncodeReference)->ArgsProduct({{1024, 64 * 1024}, {0, 1}});
BENCHMARK(BM_Base64DecodeReference)->ArgsProduct({{1024, 64 * 1024}, {0, 1}});
BENCHMARK(BM_Base64DecodeStrictReference)->ArgsProduct({{1024, 64 * 1024}, {0, 1}});
BENCHMARK(BM_UriEncode)->Apply(CodecArgs);
BENCHMARK(BM_UriDecode)->Apply(CodecArgs);

}  // namespace

BENCHMARK_MAIN();
