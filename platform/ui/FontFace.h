#pragma once

// Internal to the layer: a FreeType face at one size and its rendered glyphs.

#include "platform/ui/Font.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ui {

// For tests: the faces whose files are taken without fontconfig, and for a family and weight
// the file and first family name that fontconfig matches and that are taken without it (empty
// when the face is not a known one or its file is missing).
namespace fonts {
std::vector<std::pair<std::string, bool>> KnownFaces();
std::string FontconfigFile(const std::string& family, bool bold);
std::string KnownFile(const std::string& family, bool bold);
std::string FontconfigFirstFamily(const std::string& family, bool bold);
std::string KnownFirstFamily(const std::string& family, bool bold);
}  // namespace fonts

struct Glyph {
    int left = 0;  // from the pen position to the mask's left edge
    int top = 0;   // from the baseline up to the mask's top edge
    int width = 0;
    int height = 0;
    int advance = 0;                 // in pixels
    std::vector<std::uint8_t> mask;  // width x height coverage
};

class FontFace {
public:
    // Opens file (face index) so that ascent + descent is height pixels. Null on failure.
    static std::shared_ptr<FontFace> Open(const std::string& file, int index, int height);
    ~FontFace();

    TextMetrics Metrics() const { return m_metrics; }
    // The rendered glyph of ch; a character the face lacks gives its missing-glyph box.
    const Glyph& GetGlyph(char32_t ch);
    int Advance(char32_t ch) { return GetGlyph(ch).advance; }
    int TextWidth(std::wstring_view text);

private:
    FontFace() = default;

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    TextMetrics m_metrics;
    std::mutex m_lock;
    std::unordered_map<char32_t, Glyph> m_glyphs;
};

}  // namespace ui
