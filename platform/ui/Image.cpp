/*
 * Decodes BMP and PNG data into Surfaces, writes Surfaces back in both formats, and loads numbered
 * pictures from the resource folder. LoadResourceImage builds the path and sends a bitmap through
 * ReadWhole and DecodeBmp, and a PNG through LoadPng, which adds a cache around ReadWhole and
 * DecodePng. The folder name and the PNG cache are shared by all threads, each behind its own
 * lock, and no file is read or decoded while the cache lock is held. Pixels are held as
 * 0x00RRGGBB, so both decoders and both writers convert between that and the byte order of their
 * format.
 */
#include "platform/ui/Image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ui {

namespace {

// Builds the value byte by byte, so neither the host's byte order nor alignment matters. The cast
// to unsigned char comes first because a signed char of 0x80 or more would spread its sign bit
// over the upper bytes. The caller makes sure that at + 3 lies inside the data.
std::uint32_t Le32(std::string_view d, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 3])) << 24;
}
std::uint16_t Le16(std::string_view d, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) | static_cast<unsigned char>(d[at + 1]) << 8);
}
// Low byte first: 54 is written as 36 00 00 00 in hex.
void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// The longest side either decoder accepts. At 4 bytes a pixel the largest picture takes 16384 *
// 16384 * 4 bytes, which is 1 GiB, so the size products cannot overflow.
constexpr int kMaxSide = 16384;

struct PngReader {
    std::string_view data;
    // Never beyond data.size(), which keeps the subtraction in ReadFromMemory from wrapping.
    std::size_t at = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    // png_error does not return: it jumps back to the setjmp in DecodePng, so the copy below runs
    // only when enough bytes are left.
    if (reader->data.size() - reader->at < length) png_error(png, "truncated");
    std::memcpy(out, reader->data.data() + reader->at, length);
    reader->at += length;
}

std::mutex& FolderLock() {
    static std::mutex lock;
    return lock;
}
// The caller holds FolderLock for as long as it uses the reference.
std::string& Folder() {
    static std::string folder;
    return folder;
}

// Decoding a PNG costs far more than reading it (the status panel's background about half a
// millisecond, on the UI thread, each time a panel is made), and dialogs load the same few
// pictures again and again. So each decoded PNG is kept, with the size and time of change of
// its file: a file that changed is decoded anew. The BMPs are not kept: they decode in a
// plain copy loop, and together they would hold several megabytes.
struct DecodedFile {
    struct stat seen {};                     // the file when it was read
    std::shared_ptr<const Surface> picture;  // null when the file did not decode
};

std::mutex& DecodedLock() {
    static std::mutex lock;
    return lock;
}
std::map<std::string, DecodedFile>& Decoded() {
    static auto* decoded = new std::map<std::string, DecodedFile>;  // threads may still load at exit
    return *decoded;
}

// Compares size and time of change down to the nanosecond, not the contents.
bool SameVersion(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The file's bytes, read with the plain calls: a picture that is not there (a PNG asked for
// as a bitmap first, as every PNG is) costs one failed open, not a stream's set-up and
// tear-down.
std::string ReadWhole(const std::string& path, bool& opened) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Tells a missing file from an empty one, as both give no bytes.
    opened = fd >= 0;
    if (!opened) return {};
    std::string bytes;
    struct stat info {};
    // The size only saves reallocations; the loop below reads until the end of the file, whatever
    // its length turns out to be.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            bytes.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        // A signal may interrupt a read before any byte arrives, which is no reason to stop. Other
        // errors end the loop with the bytes so far, and the decoder judges those.
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(fd);
    return bytes;
}

// The PNG at path, decoded once for each version of the file; the caller gets a surface of
// its own, which shares the kept pixels until it is drawn into.
std::shared_ptr<Surface> LoadPng(const std::string& path) {
    // Taken before the read, so that comparing it with a second stat afterwards shows a change
    // made in between.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return nullptr;
    {
        // Released before reading and decoding, so a slow picture does not hold up other threads.
        // Two threads may then decode the same file at once, and the later one replaces the entry.
        std::lock_guard lock(DecodedLock());
        const auto kept = Decoded().find(path);
        if (kept != Decoded().end() && SameVersion(kept->second.seen, before))
            return kept->second.picture ? std::make_shared<Surface>(*kept->second.picture) : nullptr;
    }
    bool opened = false;
    const std::string data = ReadWhole(path, opened);
    if (!opened) return nullptr;
    std::shared_ptr<Surface> picture = DecodePng(data);
    // A file that changed while it was read is shown as read, but not kept.
    struct stat after {};
    if (::stat(path.c_str(), &after) == 0 && SameVersion(before, after)) {
        std::lock_guard lock(DecodedLock());
        // The cache gets a Surface object of its own, as the caller may draw into the returned
        // one. A failed decode is kept as null, so a damaged file is not decoded again until it
        // changes.
        Decoded()[path] = DecodedFile{before, picture ? std::make_shared<const Surface>(*picture) : nullptr};
    }
    return picture;
}

std::string ProgramFolder() {
    char path[4096];
    // readlink does not end the string with a zero, so the length comes from its result. For
    // /opt/app/tool this gives /opt/app.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string p(path, static_cast<std::size_t>(n));
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

std::shared_ptr<Surface> DecodeBmp(std::string_view d) {
    // 54 bytes are the 14-byte file header and the 40-byte info header, so every header field read
    // below lies inside the data.
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return nullptr;
    const std::uint32_t offset = Le32(d, 10), header = Le32(d, 14);
    if (header < 40) return nullptr;
    const std::int32_t width = static_cast<std::int32_t>(Le32(d, 18));
    const std::int32_t rawHeight = static_cast<std::int32_t>(Le32(d, 22));
    const int bits = Le16(d, 28);
    const std::uint32_t compression = Le32(d, 30);
    if ((bits != 24 && bits != 32) || (compression != 0 && !(compression == 3 && bits == 32))) return nullptr;
    // The range check comes before the sign change below, so the smallest 32-bit number, which has
    // no positive counterpart, is never negated.
    if (width <= 0 || width > kMaxSide || rawHeight == 0 || rawHeight < -kMaxSide || rawHeight > kMaxSide)
        return nullptr;
    const bool bottomUp = rawHeight > 0;
    const int height = bottomUp ? rawHeight : -rawHeight;
    // Rounded up to a multiple of 4: 5 pixels of 24 bits take 15 bytes and fill 16.
    const std::size_t stride = ((static_cast<std::size_t>(width) * bits / 8) + 3) & ~std::size_t{3};
    // The offset is checked first, since the unsigned subtraction would wrap if it were larger
    // than the data.
    if (offset > d.size() || d.size() - offset < stride * static_cast<std::size_t>(height)) return nullptr;
    auto surface = std::make_shared<Surface>(width, height);
    const int step = bits / 8;
    for (int y = 0; y < height; ++y) {
        // A positive height means that the bottom row is stored first: with 10 rows, row 0 of the
        // surface is stored row 9.
        const std::size_t row = offset + stride * static_cast<std::size_t>(bottomUp ? height - 1 - y : y);
        Pixel* to = surface->Row(y);
        for (int x = 0; x < width; ++x) {
            const std::size_t p = row + static_cast<std::size_t>(x) * step;
            // The file holds blue, green, red; the fourth byte of a 32-bit pixel is stepped over.
            const auto b = static_cast<unsigned char>(d[p]), g = static_cast<unsigned char>(d[p + 1]),
                       r = static_cast<unsigned char>(d[p + 2]);
            to[x] = static_cast<Pixel>(r) << 16 | static_cast<Pixel>(g) << 8 | b;
        }
    }
    return surface;
}

std::shared_ptr<Surface> DecodePng(std::string_view data) {
    if (data.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(data.data()), 0, 8) != 0) return nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return nullptr;
    png_infop info = png_create_info_struct(png);
    std::shared_ptr<Surface> surface;
    std::vector<png_bytep> rows;
    std::vector<unsigned char> buffer;
    PngReader reader{data, 0};
    // libpng reports errors by longjmp; nothing with a destructor is made after this point.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return nullptr;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) png_error(png, "size");
    // These calls bring each PNG type to 4 bytes a pixel: palettes and small depths are expanded,
    // 16-bit samples cut to 8, grey spread to RGB, and a filler byte added where there is no
    // alpha. png_read_update_info must follow them, so that the row size below is that of the
    // converted rows.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The buffer has room for exactly width * 4 bytes a row; a longer row would run over its end.
    if (png_get_rowbytes(png, info) != width * 4) png_error(png, "layout");
    buffer.resize(static_cast<std::size_t>(width) * height * 4);
    rows.resize(height);
    // The pointers lead into buffer, which must not be resized from here on.
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = buffer.data() + static_cast<std::size_t>(y) * width * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    surface = std::make_shared<Surface>(static_cast<int>(width), static_cast<int>(height));
    for (png_uint_32 y = 0; y < height; ++y) {
        Pixel* to = surface->Row(static_cast<int>(y));
        const unsigned char* from = rows[y];
        for (png_uint_32 x = 0; x < width; ++x, from += 4)
            to[x] = static_cast<Pixel>(from[0]) << 16 | static_cast<Pixel>(from[1]) << 8 | from[2];
    }
    return surface;
}

std::string EncodeBmp(const Surface& picture) {
    const int w = picture.Width(), h = picture.Height();
    // Three bytes a pixel, padded to a multiple of 4. A 5 x 2 picture has rows of 16 bytes and a
    // file of 54 + 32 = 86 bytes.
    const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
    std::string out;
    out.reserve(54 + stride * h);
    out += "BM";
    Put32(out, static_cast<std::uint32_t>(54 + stride * h));
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(w));
    Put32(out, static_cast<std::uint32_t>(h));
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);
    Put32(out, static_cast<std::uint32_t>(stride * h));
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    // The height above is written as a positive number, which promises the bottom row first.
    for (int y = h - 1; y >= 0; --y) {
        const Pixel* row = picture.Row(y);
        std::size_t written = 0;
        for (int x = 0; x < w; ++x) {
            out.push_back(static_cast<char>(row[x] & 0xFF));
            out.push_back(static_cast<char>((row[x] >> 8) & 0xFF));
            out.push_back(static_cast<char>((row[x] >> 16) & 0xFF));
            written += 3;
        }
        for (; written < stride; ++written) out.push_back('\0');
    }
    return out;
}

bool WritePng(const std::string& path, const Surface& picture, const Region* mask) {
    // Checked before fopen, which would already have emptied an existing file.
    if (picture.Empty()) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const int w = picture.Width(), h = picture.Height();
    // Made before setjmp, so that a jump out of libpng does not skip its destructor.
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 4);
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        const Pixel* from = picture.Row(y);
        for (int x = 0; x < w; ++x) {
            unsigned char* p = row.data() + static_cast<std::size_t>(x) * 4;
            p[0] = static_cast<unsigned char>((from[x] >> 16) & 0xFF);
            p[1] = static_cast<unsigned char>((from[x] >> 8) & 0xFF);
            p[2] = static_cast<unsigned char>(from[x] & 0xFF);
            // Only alpha follows the mask; pixels outside it keep their colours.
            p[3] = (!mask || mask->Contains(POINT{x, y})) ? 0xFF : 0x00;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // fclose writes out what is still buffered, so a full disk may show only here.
    return std::fclose(file) == 0;
}

void SetResourceFolder(const std::string& folder) {
    std::lock_guard lock(FolderLock());
    Folder() = folder;
}

std::string ResourceFolder() {
    std::lock_guard lock(FolderLock());
    // The default is worked out on first use and stored, so later calls skip the readlink. A
    // folder set to an empty name counts as not set.
    if (Folder().empty()) Folder() = ProgramFolder() + "/res";
    return Folder();
}

// Id 101 as a bitmap is read from 101.bmp in the resource folder.
std::shared_ptr<Surface> LoadResourceImage(unsigned id, ResourceKind kind) {
    const std::string path =
        ResourceFolder() + "/" + std::to_string(id) + (kind == ResourceKind::Bitmap ? ".bmp" : ".png");
    if (kind == ResourceKind::Png) return LoadPng(path);
    bool opened = false;
    const std::string data = ReadWhole(path, opened);
    return opened ? DecodeBmp(data) : nullptr;
}

}  // namespace ui
