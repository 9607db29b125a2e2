/*
 * Turns a face name, weight and cell height into a font file, opens it with FreeType and serves
 * its glyphs as coverage masks. CFont::Create asks FindFontFile for the file, which tries a short
 * table of known paths before fontconfig and remembers the answer, then takes a FontFace from
 * SharedFace, so that equal requests share one face and one glyph cache. The caches and the face
 * table each have a lock of their own, and the FreeType lock is taken inside them, so code that
 * holds the FreeType lock must not ask for a glyph or a face.
 */
#include "platform/ui/Font.h"

#include "platform/text/Text.h"
#include "platform/ui/FontFace.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <sys/stat.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

namespace ui {

namespace {

// FreeType's library object is not thread-safe; every call into FreeType holds this lock.
std::mutex& FreeTypeLock() {
    static std::mutex lock;
    return lock;
}

// Set up on the first call, which Open makes with the FreeType lock held. A failure is remembered
// as null, and Open then gives null for the rest of the run.
FT_Library Library() {
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
        return lib;
    }();
    return library;
}

// An empty file means that nothing was found. CFont reports the opposite of exact as IsSubstitute.
struct Match {
    std::string file;
    int index = 0;
    std::string family;
    bool exact = false;
};

// The files of the faces the programs ask for, as the system's font package installs them and
// fontconfig matches them: where the file is there, it is taken without starting fontconfig,
// whose configuration and caches cost a good part of a program's start.
struct KnownFace {
    const char* family;
    bool bold;
    const char* file;
    const char* firstFamily;  // the family fontconfig names first for the file
};
constexpr KnownFace kKnownFaces[] = {
    {"나눔바른고딕", false, "/usr/share/fonts/truetype/nanum/NanumBarunGothic.ttf", "NanumBarunGothic"},
    {"나눔바른고딕", true, "/usr/share/fonts/truetype/nanum/NanumBarunGothicBold.ttf", "NanumBarunGothic"},
};

// Name and weight must both equal a table entry. A missing file gives nullopt, which sends
// FindFontFile on to fontconfig. The family handed back is the entry's firstFamily, not the name
// asked for, and it still counts as exact.
std::optional<Match> KnownFontFile(const std::string& family, bool bold) {
    for (const KnownFace& known : kKnownFaces) {
        if (family != known.family || bold != known.bold) continue;
        struct stat info {};
        if (::stat(known.file, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
        return Match{known.file, 0, known.firstFamily, true};
    }
    return std::nullopt;
}

// fontconfig's best match for a family and weight; an empty file when there is none.
Match FontconfigMatch(const std::string& family, bool bold) {
    Match match;
    static const bool ready = [] {
        if (!FcInit()) return false;
        std::atexit(FcFini);  // frees fontconfig's caches, which leak checkers would report
        return true;
    }();
    if (ready) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        // FcFontMatch expects a pattern that has been through both substitutions: first the
        // configuration's rules, then defaults for what is still unset.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* found = FcFontMatch(nullptr, pattern, &result)) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
                // The strings belong to the found pattern, so they are copied before
                // FcPatternDestroy frees them.
                match.file = reinterpret_cast<const char*>(file);
                int index = 0;
                if (FcPatternGetInteger(found, FC_INDEX, 0, &index) == FcResultMatch) match.index = index;
                FcChar8* name = nullptr;
                // A font can carry several family names, for instance one for each language. The
                // first is the one reported, but a request equal to any of them makes the match
                // exact; the loop ends at the first index that has no name.
                for (int n = 0; FcPatternGetString(found, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
                    if (n == 0) match.family = reinterpret_cast<const char*>(name);
                    if (family == reinterpret_cast<const char*>(name)) match.exact = true;
                }
            }
            FcPatternDestroy(found);
        }
        FcPatternDestroy(pattern);
    }
    return match;
}

Match FindFontFile(const std::string& family, bool bold) {
    static std::mutex lock;
    static std::map<std::pair<std::string, bool>, Match> cache;
    // Held through the fontconfig lookup too, so two threads asking for the same face do not both
    // pay for it. Empty answers are kept as well: a font installed later is not noticed for a
    // family and weight already asked for.
    std::lock_guard guard(lock);
    if (auto it = cache.find({family, bold}); it != cache.end()) return it->second;
    if (std::optional<Match> known = KnownFontFile(family, bold)) {
        cache[{family, bold}] = *known;
        return *known;
    }
    return cache[{family, bold}] = FontconfigMatch(family, bold);
}

// Faces are shared between fonts of the same file and height.
std::shared_ptr<FontFace> SharedFace(const std::string& file, int index, int height) {
    static std::mutex lock;
    // Weak pointers, so the table does not keep a face open after its last font lets go of it. An
    // expired slot, or one left null by a failed Open, is simply opened again.
    static std::map<std::tuple<std::string, int, int>, std::weak_ptr<FontFace>> faces;
    std::lock_guard guard(lock);
    auto& slot = faces[{file, index, height}];
    if (auto face = slot.lock()) return face;
    auto face = FontFace::Open(file, index, height);
    slot = face;
    return face;
}

}  // namespace

struct FontFace::Impl {
    FT_Face face = nullptr;
};

std::shared_ptr<FontFace> FontFace::Open(const std::string& file, int index, int height) {
    if (height <= 0) return nullptr;
    std::lock_guard guard(FreeTypeLock());
    FT_Library lib = Library();
    if (!lib) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, file.c_str(), index, &face) != 0) return nullptr;

    // The constructor is private, so make_shared cannot reach it.
    std::shared_ptr<FontFace> result(new FontFace);
    result->m_impl = std::make_unique<Impl>();
    result->m_impl->face = face;

    // GDI sizes a font by its cell: the Windows ascent plus descent of the OS/2 table.
    int unitsAscent = face->ascender, unitsDescent = -face->descender;
    // Without a usable OS/2 table the face's own ascender and descender stand. FreeType's
    // descender is negative below the baseline, hence the sign change above, while usWinDescent is
    // already positive.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->usWinAscent > 0) {
        unitsAscent = os2->usWinAscent;
        unitsDescent = os2->usWinDescent;
    }
    // At least 1, as it divides below. With 2048 units per em, ascent 1900, descent 500 and height
    // 24, units is 2400 and em is 20.48 pixels; the ascent becomes 19 and the descent 5.
    const int units = std::max(1, unitsAscent + unitsDescent);
    const double em = static_cast<double>(height) * face->units_per_EM / units;
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72) != 0) return nullptr;
    result->m_metrics.ascent = static_cast<int>(std::lround(static_cast<double>(height) * unitsAscent / units));
    // Taken as the remainder, not rounded by itself, so that the two always add up to height.
    result->m_metrics.descent = height - result->m_metrics.ascent;
    result->m_metrics.height = height;
    return result;
}

FontFace::~FontFace() {
    if (m_impl && m_impl->face) {
        std::lock_guard guard(FreeTypeLock());
        FT_Done_Face(m_impl->face);
    }
}

// The reference stays good after the lock is released: entries are not erased while the face
// lives, and an unordered_map keeps its elements in place when it grows.
const Glyph& FontFace::GetGlyph(char32_t ch) {
    std::lock_guard guard(m_lock);
    if (auto it = m_glyphs.find(ch); it != m_glyphs.end()) return it->second;
    Glyph glyph;
    {
        std::lock_guard ft(FreeTypeLock());
        FT_Face face = m_impl->face;
        // When loading fails, the empty glyph with no advance is cached like any other, so the
        // character is not tried again.
        if (FT_Load_Char(face, ch, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
            const FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bm = slot->bitmap;
            glyph.left = slot->bitmap_left;
            glyph.top = slot->bitmap_top;
            glyph.width = static_cast<int>(bm.width);
            glyph.height = static_cast<int>(bm.rows);
            // The advance is in 64ths of a pixel; adding 32 rounds to the nearest: 680 (10.6
            // pixels) gives 712 >> 6 = 11.
            glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
            glyph.mask.resize(static_cast<std::size_t>(glyph.width) * glyph.height);
            for (int y = 0; y < glyph.height; ++y) {
                // FreeType's rows lie pitch bytes apart, which can be more than the width; the
                // mask is packed without gaps.
                const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
                std::copy(row, row + glyph.width, glyph.mask.begin() + static_cast<std::ptrdiff_t>(y) * glyph.width);
            }
        }
    }
    return m_glyphs.emplace(ch, std::move(glyph)).first->second;
}

// Adds up whole-pixel advances without kerning, and renders glyphs that are not cached yet. Each
// wchar_t counts as one character.
int FontFace::TextWidth(std::wstring_view text) {
    int width = 0;
    for (wchar_t ch : text) width += Advance(static_cast<char32_t>(ch));
    return width;
}

namespace fonts {

// Goes past FindFontFile's cache and table, so the answer is fontconfig's own.
std::string FontconfigFile(const std::string& family, bool bold) { return FontconfigMatch(family, bold).file; }

std::string KnownFile(const std::string& family, bool bold) {
    const std::optional<Match> known = KnownFontFile(family, bold);
    return known ? known->file : std::string();
}

std::vector<std::pair<std::string, bool>> KnownFaces() {
    std::vector<std::pair<std::string, bool>> faces;
    for (const KnownFace& known : kKnownFaces) faces.emplace_back(known.family, known.bold);
    return faces;
}

std::string FontconfigFirstFamily(const std::string& family, bool bold) { return FontconfigMatch(family, bold).family; }
std::string KnownFirstFamily(const std::string& family, bool bold) {
    const std::optional<Match> known = KnownFontFile(family, bold);
    return known ? known->family : std::string();
}

}  // namespace fonts

CFont::CFont() = default;
CFont::~CFont() = default;

BOOL CFont::CreateFont(int nHeight, int, int, int, int nWeight, BYTE, BYTE, BYTE, BYTE, BYTE, BYTE, BYTE, BYTE,
                       const wchar_t* lpszFacename) {
    return Create(nHeight, nWeight, lpszFacename ? lpszFacename : L"");
}

// The members change only once a face is open, so a failed call leaves the font as it was. A
// height of -16 opens the same face as 16, and 0 fails.
BOOL CFont::Create(int height, int weight, const std::wstring& face) {
    // A negative height is the em size in GDI; the system only uses cell heights.
    const int cell = std::abs(height);
    const Match match = FindFontFile(text::WideToUtf8(face), weight >= 600);
    if (match.file.empty() || cell == 0) return 0;
    auto opened = SharedFace(match.file, match.index, cell);
    if (!opened) return 0;
    m_face = std::move(opened);
    m_height = cell;
    m_weight = weight;
    m_family = match.family;
    m_substitute = !match.exact;
    return 1;
}

TextMetrics CFont::Metrics() const { return m_face ? m_face->Metrics() : TextMetrics{}; }

}  // namespace ui
