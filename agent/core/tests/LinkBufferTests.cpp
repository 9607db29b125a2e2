/*
 * Exercises the path from raw link bytes to payloads, and the queue of outgoing records beside it.
 * Bytes are appended to a CByteBuffer, CPacketQueue::ParseFrame takes at most one frame per call
 * off its front, and PopBack hands out the newest payload first, so arrival order holds only when
 * the caller pops after each parse. A frame is a start byte 0x01, a four-byte length with the
 * lowest byte first that counts the header too, then the payload. The buffer is shared between the
 * receiving and the parsing thread; the record queue is tested on its own.
 */
#include "agent/core/ByteBuffer.h"
#include "agent/core/PacketQueue.h"
#include "agent/core/RecordQueue.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Passes the size explicitly, so bytes after a NUL are appended too. An empty string comes back
// false, because the buffer refuses a count of 0.
bool Append(CByteBuffer& buffer, const std::string& bytes) {
    return buffer.Append(static_cast<int>(bytes.size()), bytes.data());
}

// Copies pointer and length under the buffer's own lock, so both belong to the same state even if
// another thread appends.
std::string Content(CByteBuffer& buffer) {
    std::lock_guard lock(buffer.Lock());
    return std::string(buffer.Data(), static_cast<std::size_t>(buffer.Length()));
}

// A frame header with any declared length, for frames the encoder would never make.
std::string Header(std::uint32_t total) {
    // The length goes out lowest byte first: Header(4097) is 01 01 10 00 00, since 4097 is 0x1001.
    // The result is five bytes, the same as kFrameHeader, with no payload behind it.
    std::string h(1, '\x01');
    for (int shift = 0; shift < 32; shift += 8) {
        h.push_back(static_cast<char>((total >> shift) & 0xFF));
    }
    return h;
}

TEST(CByteBuffer, AppendStopsOneByteBeforeCapacity) {
    auto buffer = std::make_unique<CByteBuffer>();
    const std::string full(CByteBuffer::kMaxLength, 'a');
    EXPECT_TRUE(Append(*buffer, full));
    EXPECT_FALSE(buffer->Append(1, "b"));
    EXPECT_EQ(buffer->Length(), CByteBuffer::kMaxLength);
    // The byte behind a full buffer is still readable and zero, which is why kMaxLength stops one
    // short of the capacity: Data() can be read as a C string even at the limit.
    EXPECT_EQ(buffer->Data()[CByteBuffer::kMaxLength], '\0');
    EXPECT_EQ(std::strlen(buffer->Data()), static_cast<std::size_t>(CByteBuffer::kMaxLength));
}

TEST(CByteBuffer, RefusesBadCountsAndChangesNothing) {
    CByteBuffer buffer;
    ASSERT_TRUE(Append(buffer, "hello"));
    EXPECT_FALSE(buffer.Append(0, "x"));
    EXPECT_FALSE(buffer.Append(-1, "x"));
    EXPECT_FALSE(buffer.Append(3, nullptr));
    EXPECT_FALSE(buffer.Consume(-1));
    // Five bytes are held, so 6 is the first count too large. The refusal takes nothing, rather
    // than clamping to what is there.
    EXPECT_FALSE(buffer.Consume(6));
    EXPECT_EQ(Content(buffer), "hello");
}

TEST(CByteBuffer, ConsumeMovesTheRestAndZeroesTheTail) {
    CByteBuffer buffer;
    ASSERT_TRUE(Append(buffer, "abcdefgh"));
    EXPECT_TRUE(buffer.Consume(3));
    EXPECT_EQ(Content(buffer), "defgh");
    // After the move "defgh" fills indexes 0 to 4, while 5 to 7 held "fgh" before. They must be
    // zeroed, or old bytes would follow the new end of the text.
    for (int i = 5; i < 16; ++i) {
        EXPECT_EQ(buffer.Data()[i], '\0') << i;
    }
    // Zero is a valid count here, unlike in Append: consuming nothing succeeds and leaves the five
    // bytes for the next call.
    EXPECT_TRUE(buffer.Consume(0));
    EXPECT_TRUE(buffer.Consume(5));
    EXPECT_EQ(buffer.Length(), 0);
    EXPECT_EQ(buffer.Data()[0], '\0');
}

TEST(CByteBuffer, TruncateKeepsTheFrontAndZeroesTheRest) {
    CByteBuffer buffer;
    ASSERT_TRUE(Append(buffer, "abcdefgh"));
    EXPECT_FALSE(buffer.Truncate(9));
    EXPECT_FALSE(buffer.Truncate(-1));
    EXPECT_EQ(Content(buffer), "abcdefgh");
    EXPECT_TRUE(buffer.Truncate(3));
    EXPECT_EQ(Content(buffer), "abc");
    // Indexes 3 to 7 held "defgh" before the cut; the length alone would hide them, but the
    // terminator rule needs them zero.
    for (int i = 3; i < 16; ++i) {
        EXPECT_EQ(buffer.Data()[i], '\0') << i;
    }
    EXPECT_TRUE(buffer.Truncate(0));
    EXPECT_EQ(buffer.Length(), 0);
}

TEST(CPacketQueue, SettledLengthEndsWhereAFrameStillWaitsForItsEnd) {
    const std::string whole = MakeFrame("QUJD");  // 9 bytes
    // The settled length counts the bytes up to the start of a frame that may still be completed.
    // Stray bytes and headers with an impossible length count as settled, since no later byte can
    // complete them: 5 header bytes and "zz" give 7 before the cut frame, and 5 plus the whole
    // 9-byte frame give 14.
    struct Case {
        const char* name;
        std::string bytes;
        int settled;
    } cases[] = {
        {"empty", "", 0},
        {"two whole frames", whole + whole, 18},
        {"garbage and a whole frame", "xy" + whole, 11},
        {"a frame cut in its payload", whole + whole.substr(0, 7), 9},
        {"a frame cut in its header", whole + whole.substr(0, 3), 9},
        {"a start byte alone", whole + "\x01", 9},
        {"an impossible length, then a cut frame", Header(4097) + "zz" + whole.substr(0, 6), 7},
        {"an impossible length, then a whole frame", Header(3) + whole, 14},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CPacketQueue::SettledLength(c.bytes.data(), static_cast<int>(c.bytes.size())), c.settled) << c.name;
    }
}

// Result codes of ParseFrame: 0 for a frame taken or an empty buffer, 1 for a header not yet
// whole, 2 for a payload not yet whole, -1 for a wrong start byte or a null buffer, -2 for a
// declared length outside 5 to 4096. Because 0 has two meanings, callers need PopBack or the
// buffer's length to tell them apart.
struct ParseCase {
    const char* name;
    std::string bytes;
    int result;
    std::string left;  // the buffer afterwards
};

TEST(CPacketQueue, ParseFrameTable) {
    const std::string frame10 = MakeFrame("ABCDE");
    // frame10 is 5 header bytes plus "ABCDE", so its length field is 0A 00 00 00. Codes 1, 2 and
    // -2 leave the buffer as it was; -1 removes the stray byte, so the next call can find the
    // frame behind it.
    const ParseCase cases[] = {
        {"empty buffer", "", 0, ""},
        {"empty payload", MakeFrame(""), 0, ""},
        {"short header", std::string("\x01\x0A\x00", 3), 1, std::string("\x01\x0A\x00", 3)},
        {"incomplete frame", frame10.substr(0, 7), 2, frame10.substr(0, 7)},
        {"bad start byte", std::string(1, '\0') + frame10, -1, frame10},
        {"length above 4096", Header(4097) + "xxxx", -2, Header(4097) + "xxxx"},
        {"length below 5", Header(4) + "xxxx", -2, Header(4) + "xxxx"},
        {"length of 2^32 - 1", Header(0xFFFFFFFF), -2, Header(0xFFFFFFFF)},
        {"two frames", frame10 + MakeFrame("Z"), 0, MakeFrame("Z")},
    };
    for (const ParseCase& c : cases) {
        CByteBuffer buffer;
        // Append refuses a count of 0, so the empty case starts from an untouched buffer.
        if (!c.bytes.empty()) {
            ASSERT_TRUE(Append(buffer, c.bytes));
        }
        CPacketQueue queue;
        EXPECT_EQ(queue.ParseFrame(&buffer), c.result) << c.name;
        EXPECT_EQ(Content(buffer), c.left) << c.name;
    }
    CPacketQueue queue;
    EXPECT_EQ(queue.ParseFrame(nullptr), -1);
}

TEST(CPacketQueue, IncompleteFrameCompletesAndBadLengthStaysPut) {
    CByteBuffer buffer;
    CPacketQueue queue;
    const std::string frame = MakeFrame("ABCDE");
    // Seven of the ten bytes arrive first: the header and two payload bytes. ParseFrame must leave
    // them in place, or the last three could not complete the frame.
    ASSERT_TRUE(Append(buffer, frame.substr(0, 7)));
    EXPECT_EQ(queue.ParseFrame(&buffer), 2);
    ASSERT_TRUE(Append(buffer, frame.substr(7)));
    EXPECT_EQ(queue.ParseFrame(&buffer), 0);
    std::string payload;
    EXPECT_EQ(queue.PopBack(&payload), 0);
    EXPECT_EQ(payload, "ABCDE");

    // A bad length keeps answering -2 and never reads past the buffer's content.
    ASSERT_TRUE(Append(buffer, Header(4097)));
    // Unlike a wrong start byte, a bad length is not skipped. The caller has to clear it, because
    // a loop that simply parses again would get -2 forever.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(queue.ParseFrame(&buffer), -2);
    }
    EXPECT_EQ(buffer.Length(), kFrameHeader);
}

TEST(CPacketQueue, PayloadEndsAtItsFirstNulAndNewestComesFirst) {
    CByteBuffer buffer;
    CPacketQueue queue;
    // The first frame declares all five payload bytes, so the parser must step over "CD" as well,
    // though the payload ends at "AB". Otherwise the second parse would start inside the first
    // frame.
    ASSERT_TRUE(Append(buffer, MakeFrame(std::string("AB\0CD", 5)) + MakeFrame("second")));
    EXPECT_EQ(queue.ParseFrame(&buffer), 0);
    EXPECT_EQ(queue.ParseFrame(&buffer), 0);
    std::string payload;
    EXPECT_EQ(queue.PopBack(&payload), 0);
    EXPECT_EQ(payload, "second");
    EXPECT_EQ(queue.PopBack(&payload), 0);
    EXPECT_EQ(payload, "AB");
    payload = "kept";
    EXPECT_EQ(queue.PopBack(&payload), 1);
    EXPECT_EQ(payload, "kept");
    // The queue is empty here too, so the -1 shows that a null output is reported ahead of
    // emptiness.
    EXPECT_EQ(queue.PopBack(nullptr), -1);
}

TEST(CPacketQueue, LongestFrameFitsAndLongerPayloadMakesNoFrame) {
    // With a 4096-byte limit and a 5-byte header the longest payload is 4091 bytes. One byte more
    // gives an empty string from MakeFrame, not a shortened frame.
    const std::string longest(kMaxFrame - kFrameHeader, 'x');
    EXPECT_EQ(MakeFrame(longest).size(), static_cast<std::size_t>(kMaxFrame));
    EXPECT_EQ(MakeFrame(longest + "x"), "");
    CByteBuffer buffer;
    CPacketQueue queue;
    ASSERT_TRUE(Append(buffer, MakeFrame(longest)));
    EXPECT_EQ(queue.ParseFrame(&buffer), 0);
    std::string payload;
    EXPECT_EQ(queue.PopBack(&payload), 0);
    EXPECT_EQ(payload, longest);
}

// Frames mixed with stray bytes arrive in pieces of random size; every payload comes out once,
// in order, whatever the cut.
TEST(CPacketQueue, FramesCutFromAStreamInArbitraryPieces) {
    // The fixed seed makes frames, stray bytes and cuts the same on each run, so a failure can be
    // repeated.
    std::mt19937 random(20240305);
    std::vector<std::string> sent;
    std::string stream;
    for (int i = 0; i < 300; ++i) {
        if (random() % 4 == 0) {
            const int garbage = 1 + static_cast<int>(random() % 6);
            for (int g = 0; g < garbage; ++g) {
                stream.push_back(static_cast<char>(0x02 + random() % 200));  // never a start byte
            }
        }
        // About a third of the payloads may reach the full 4091 bytes, the others stay below 40.
        // Length 0 occurs in both ranges, so empty payloads must come out as well.
        const std::size_t length = random() % 3 == 0 ? random() % (kMaxFrame - kFrameHeader + 1) : random() % 40;
        std::string payload;
        for (std::size_t k = 0; k < length; ++k) {
            payload.push_back(static_cast<char>('A' + random() % 26));
        }
        sent.push_back(payload);
        stream += MakeFrame(payload);
    }

    CByteBuffer buffer;
    CPacketQueue queue;
    std::vector<std::string> received;
    int badMarkers = 0;
    std::size_t at = 0;
    while (at < stream.size()) {
        const std::size_t piece = std::min<std::size_t>(1 + random() % 700, stream.size() - at);
        ASSERT_TRUE(Append(buffer, stream.substr(at, piece)));
        at += piece;
        // Parses until the rest needs more bytes (1 or 2) or the buffer is empty. After -1 it must
        // try again at once, since a whole frame may already stand behind the stray bytes.
        for (;;) {
            const int result = queue.ParseFrame(&buffer);
            ASSERT_NE(result, -2);
            if (result == -1) {
                ++badMarkers;
                continue;
            }
            // One frame at most per parse, so popping after each keeps the order.
            std::string payload;
            while (queue.PopBack(&payload) == 0) {
                received.push_back(payload);
            }
            // Checking the length as well is needed because an empty buffer also answers 0 and
            // would keep the loop going.
            if (result != 0 || buffer.Length() == 0) {
                break;
            }
        }
    }
    EXPECT_EQ(buffer.Length(), 0);
    EXPECT_GT(badMarkers, 0);
    EXPECT_EQ(received, sent);
}

// The receive path fills the buffer on one thread while the worker parses on another.
TEST(CPacketQueue, ParsesWhileAnotherThreadAppends) {
    CByteBuffer buffer;
    CPacketQueue queue;
    constexpr int kFrames = 5000;
    std::thread producer([&buffer] {
        std::string stream;
        for (int i = 0; i < kFrames; ++i) {
            stream += MakeFrame(std::to_string(i));
        }
        std::size_t at = 0;
        while (at < stream.size()) {
            // Pieces run from 1 to 97 bytes while these frames have 6 to 9, so one append may hold
            // part of a frame or many. A refused append does not advance the position, and the
            // same bytes are offered again.
            const std::size_t piece = std::min<std::size_t>(1 + at % 97, stream.size() - at);
            if (buffer.Append(static_cast<int>(piece), stream.data() + at)) {
                at += piece;
            }
        }
    });
    std::vector<std::string> received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received.size() < kFrames && std::chrono::steady_clock::now() < deadline) {
        if (queue.ParseFrame(&buffer) == 0) {
            std::string payload;
            // A parse result of 0 may only mean that the producer has not delivered yet, so a
            // payload counts only when PopBack returns one.
            if (queue.PopBack(&payload) == 0) {
                received.push_back(payload);
            }
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kFrames)) << "watchdog: frames missing";
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(received[static_cast<std::size_t>(i)], std::to_string(i));
    }
}

// The frame must fit into record.data, as nothing is checked here; the longest one passed is
// kMaxFrame bytes. The length is stored beside the bytes because records are not NUL-terminated
// text.
SENDRECORD Record(const std::string& frame) {
    SENDRECORD record;
    std::memcpy(record.data, frame.data(), frame.size());
    record.length = static_cast<int>(frame.size());
    return record;
}

std::string Text(const SENDRECORD& record) { return std::string(record.data, static_cast<std::size_t>(record.length)); }

TEST(CRecordQueue, KeepsOrderAndCopiesWholeRecords) {
    CRecordQueue queue;
    EXPECT_EQ(queue.PushBack(Record("second")), 0);
    EXPECT_EQ(queue.PushBack(Record("third")), 0);
    // Pushed last of the three but sent first: PushFront goes ahead of records already waiting.
    EXPECT_EQ(queue.PushFront(Record("first")), 0);
    const std::string full(kMaxFrame, '\x7F');
    EXPECT_EQ(queue.PushBack(Record(full)), 0);

    SENDRECORD out;
    for (const std::string& expected : {std::string("first"), std::string("second"), std::string("third"), full}) {
        ASSERT_EQ(queue.PopFront(&out), 1);
        EXPECT_EQ(Text(out), expected);
    }
    // Gives the output a known content, so that a pop from the empty queue can be seen to leave it
    // alone.
    out = Record("untouched");
    EXPECT_EQ(queue.PopFront(&out), 0);
    EXPECT_EQ(Text(out), "untouched");
    EXPECT_EQ(queue.PopFront(nullptr), 0);

    queue.PushBack(Record("a"));
    queue.PushBack(Record("b"));
    queue.Clear();
    EXPECT_EQ(queue.PopFront(&out), 0);
}

}  // namespace
