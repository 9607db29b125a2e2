// Speed of the tablet frame parser and the offline save store (whose lines are wire texts).

#include "agent/core/ByteBuffer.h"
#include "agent/core/PacketQueue.h"
#include "agent/core/StringQueue.h"
#include "agent/core/tests/StoredSave.h"
#include "platform/system/AtomicFile.h"
#include "platform/text/Text.h"
#include "shared/codec/UriCodec.h"
#include "shared/json/JsonWriter.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

// A stream of frames of mixed sizes (pings, short messages, full frames) fed in 1,500-byte
// pieces, as the socket delivers them; counts frames taken.
void BM_ParseFrame(benchmark::State& state) {
    std::mt19937 random(7);
    std::string stream;
    int frames = 0;
    while (stream.size() < 256 * 1024) {
        const std::size_t sizes[] = {8, 40, 300, static_cast<std::size_t>(kMaxFrame - kFrameHeader)};
        stream += MakeFrame(std::string(sizes[random() % 4], 'Q'));
        ++frames;
    }
    CByteBuffer buffer;
    CPacketQueue queue;
    std::string payload;
    for (auto _ : state) {
        for (std::size_t at = 0; at < stream.size(); at += 1500) {
            const std::size_t piece = std::min<std::size_t>(1500, stream.size() - at);
            buffer.Append(static_cast<int>(piece), stream.data() + at);
            while (queue.ParseFrame(&buffer) == 0 && buffer.Length() > 0) {
                queue.PopBack(&payload);
            }
            queue.PopBack(&payload);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_ParseFrame);

using coretest::StoredSave;

// A store in a fresh folder, loaded with `count` saves.
class StoreFixture {
public:
    explicit StoreFixture(int count) {
        const std::size_t heapBefore = HeapInUse();
        std::string pattern = (std::filesystem::temp_directory_path() / "mervane-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        m_folder = pattern;
        {
            std::ofstream file(m_folder / kOfflineFileName, std::ios::binary);
            for (int i = 0; i < count; ++i) {
                file << StoredSave(i) << "\r\n";
            }
        }
        m_queue = std::make_unique<CStringQueue>((m_folder / kOfflineFileName).string());
        m_queue->SetLoadPacing({});
        if (m_queue->LoadFile() != 1 || m_queue->GetCount() != count) {
            std::abort();
        }
        m_heap = HeapInUse() - heapBefore;
        m_fileBytes = std::filesystem::file_size(m_folder / kOfflineFileName);
    }
    // The heap the loaded store holds, per byte of its file.
    double HeapPerFileByte() const { return m_fileBytes ? static_cast<double>(m_heap) / m_fileBytes : 0; }
    std::filesystem::path File() const { return m_folder / kOfflineFileName; }
    ~StoreFixture() {
        m_queue.reset();
        std::filesystem::remove_all(m_folder);
    }
    CStringQueue& Queue() { return *m_queue; }

private:
    static std::size_t HeapInUse() { return mallinfo2().uordblks; }

    std::filesystem::path m_folder;
    std::unique_ptr<CStringQueue> m_queue;
    std::size_t m_heap = 0;
    std::uintmax_t m_fileBytes = 0;
};

// A save appended to a store of range(0) saves (the store grows by the iterations, a few
// per cent at most), with its heap per byte of file after the load.
void BM_OfflinePushBack(benchmark::State& state) {
    StoreFixture store(static_cast<int>(state.range(0)));
    const std::string save = StoredSave(-1);
    for (auto _ : state) {
        if (store.Queue().PushBack(save, true) != 1) {
            state.SkipWithError("push failed");
            break;
        }
    }
    state.counters["entries"] = static_cast<double>(state.range(0));
    state.counters["line_bytes"] = static_cast<double>(save.size() + 2);
    state.counters["heap_per_file_byte"] = store.HeapPerFileByte();
}

// The baseline: the whole file written again for one more save (temporary file, flushed,
// renamed), as a store that rewrites on every change does.
void BM_OfflineRewriteWholeFile(benchmark::State& state) {
    StoreFixture store(static_cast<int>(state.range(0)));
    std::string image;
    {
        std::ifstream in(store.File(), std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    image += StoredSave(-1) + "\r\n";
    for (auto _ : state) {
        if (!os::WriteFileAtomically(store.File().string(), image, 0600)) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.counters["entries"] = static_cast<double>(state.range(0));
}

void BM_OfflinePopFront(benchmark::State& state) {
    StoreFixture store(static_cast<int>(state.range(0)));
    const std::string save = StoredSave(-1);
    for (auto _ : state) {
        state.PauseTiming();
        store.Queue().PushBack(save, true);
        state.ResumeTiming();
        store.Queue().PopFront();
    }
    state.counters["entries"] = static_cast<double>(state.range(0));
}

BENCHMARK(BM_OfflinePushBack)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OfflineRewriteWholeFile)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OfflinePopFront)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
