// The digest computed beside a transfer: the same digest as one computed in line, however the
// stream is cut into pieces, stream after stream, and a stream that breaks off forgotten.

#include "updater/Sha256Thread.h"

#include "updater/Sha256.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr std::size_t kBuffer = CSha256Thread::kBufferBytes;

std::string Bytes(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 2654435761u >> 11);
    return data;
}

std::string InLine(const std::string& data) {
    CSha256 digest;
    digest.Update(data.data(), data.size());
    return digest.HexDigest();
}

std::string Beside(CSha256Thread& digest, const std::string& data, std::size_t piece) {
    for (std::size_t at = 0; at < data.size(); at += piece)
        digest.Update(data.data() + at, std::min(piece, data.size() - at));
    return digest.HexDigest();
}

int ThreadsOfThisProcess() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// The count once it has come to `count` (a joined thread leaves the process's list a moment
// after its join returns), or the last count read after two seconds.
int ThreadsComeTo(int count) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int now = ThreadsOfThisProcess();
    while (now != count && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        now = ThreadsOfThisProcess();
    }
    return now;
}

TEST(Sha256Thread, GivesTheInLineDigestHoweverTheStreamIsCut) {
    ASSERT_EQ(InLine("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    struct Case {
        std::size_t size;
        std::size_t piece;
    };
    const std::size_t many = CSha256Thread::kBuffers * kBuffer * 2;  // every buffer used, twice over
    for (const Case c :
         {Case{0, 1}, Case{3, 1}, Case{kBuffer - 1, 10240}, Case{kBuffer, kBuffer}, Case{kBuffer + 1, 10240},
          Case{many, 10240}, Case{many + 17, 256 * 1024}, Case{many + 5, 3 * kBuffer + 5}, Case{3 * kBuffer, 1}}) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes in pieces of " + std::to_string(c.piece));
        const std::string data = Bytes(c.size);
        CSha256Thread digest;
        EXPECT_EQ(Beside(digest, data, c.piece), InLine(data));
    }
}

// The last bytes sit in a buffer that is handed over only by HexDigest: a digest that did not
// wait for them would not see a change there.
TEST(Sha256Thread, SeesAChangeInTheLastOrFirstByte) {
    const std::string data = Bytes(5 * kBuffer + 1234);
    for (const std::size_t at : {data.size() - 1, data.size() - 1235, std::size_t{0}}) {
        SCOPED_TRACE(at);
        std::string altered = data;
        altered[at] ^= 0x01;
        CSha256Thread digest;
        const std::string seen = Beside(digest, altered, 10240);
        EXPECT_EQ(seen, InLine(altered));
        EXPECT_NE(seen, InLine(data));
    }
}

TEST(Sha256Thread, StartsOverAfterEachDigest) {
    const std::string first = Bytes(3 * kBuffer + 7);
    const std::string second = first.substr(1000);
    CSha256Thread digest;  // one thread for every stream
    EXPECT_EQ(Beside(digest, first, 65536), InLine(first));
    EXPECT_EQ(Beside(digest, second, 65536), InLine(second));
    EXPECT_EQ(Beside(digest, "abc", 1), InLine("abc"));
    EXPECT_EQ(Beside(digest, first, 65536), InLine(first));
}

// A transfer that breaks off never asks for its digest: its rest is dropped, the next stream
// starts clean, and the thread ends with its object, also in the middle of a stream.
TEST(Sha256Thread, ADroppedStreamIsForgottenAndTheThreadEndsWithItsObject) {
    const int alone = ThreadsOfThisProcess();
    std::thread([] {}).join();  // a sanitizer's own thread starts with the first thread made
    // The joined thread may still be counted for a moment; a sanitizer's thread stays.
    int before = ThreadsComeTo(alone);
    if (before != alone) before = ThreadsComeTo(alone + 1);
    ASSERT_GT(before, 0);
    const std::string data = Bytes(64 * kBuffer + 99);
    const std::string next = Bytes(3 * kBuffer + 1).substr(1);
    const auto start = std::chrono::steady_clock::now();
    {
        CSha256Thread digest;
        EXPECT_EQ(Beside(digest, "abc", 1), InLine("abc"));
        EXPECT_EQ(ThreadsOfThisProcess(), before) << "a stream of one buffer needs no thread";
        digest.Update(data.data(), data.size());
        EXPECT_EQ(ThreadsOfThisProcess(), before + 1) << "hashing beside the stream";
        digest.Drop();
        EXPECT_EQ(Beside(digest, next, 10240), InLine(next));
        digest.Update(data.data(), data.size() / 2);
        digest.Drop();
        digest.Update(data.data(), kBuffer / 2);
        digest.Drop();
        EXPECT_EQ(Beside(digest, "abc", 1), InLine("abc"));
        digest.Update(data.data(), data.size());  // and destroyed in the middle of it
    }
    EXPECT_EQ(ThreadsComeTo(before), before);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
