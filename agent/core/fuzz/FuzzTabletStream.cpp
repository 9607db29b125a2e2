// Bytes from the tablet link, as the agent's core takes them: cut into frames, each payload
// decoded by the wire codec and split into its fields. Nothing may read or write outside its
// buffers, whatever arrives.

#include "agent/core/ByteBuffer.h"
#include "agent/core/FieldText.h"
#include "agent/core/PacketQueue.h"
#include "shared/codec/UriCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One buffer for every run: making 512 KB zero-filled bytes per input would dominate.
    static CByteBuffer buffer;
    buffer.Consume(buffer.Length());
    CPacketQueue queue;
    // The first byte picks the size of the pieces the stream arrives in.
    const std::size_t piece = size > 0 ? 1 + data[0] % 64 : 1;
    for (std::size_t at = size > 0 ? 1 : 0; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        buffer.Append(static_cast<int>(n), data + at);
        for (int guard = 0; guard < 4096; ++guard) {
            const int result = queue.ParseFrame(&buffer);
            if (result == -2) {
                buffer.Consume(1);  // the link's own resynchronisation
                continue;
            }
            if (result != -1 && (result != 0 || buffer.Length() == 0)) {
                break;
            }
        }
        std::string payload;
        while (queue.PopBack(&payload) == 0) {
            std::string message;
            if (UriDecode(payload.c_str(), message, UriPercent::Off, UriLog::Off) != 1) {
                continue;
            }
            std::vector<char> text(message.begin(), message.end());
            text.push_back('\0');
            char field[kFieldBufferSize] = {};
            while (SplitField(field, text.data()) == 1) {
                std::memset(field, 0, sizeof field);
            }
        }
    }
    return 0;
}
