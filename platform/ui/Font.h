#pragma once

// Fonts through fontconfig and FreeType, sized as GDI sizes them: a positive height is the
// full line (cell) height, ascent plus descent, not the em size. Glyphs are rendered once
// per font and kept.

#include "platform/ui/Win32Types.h"

#include <memory>
#include <string>

namespace ui {

class FontFace;  // FreeType face at one size with its glyph cache; hidden in Font.cpp

struct TextMetrics {
    int ascent = 0;
    int descent = 0;
    int height = 0;  // ascent + descent: the line height
};

class CFont {
public:
    CFont();
    ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // GDI's CreateFont; the width, angles, character set, precisions, quality and pitch are
    // accepted and have no visible effect. Weight 600 and above picks the bold face. FALSE
    // when no font file can be found or opened. UI thread of the caller; fonts may be shared
    // by the windows of that thread.
    BOOL CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                    BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision, BYTE nClipPrecision,
                    BYTE nQuality, BYTE nPitchAndFamily, const wchar_t* lpszFacename);
    // The same from a height, a weight and a face name.
    BOOL Create(int height, int weight, const std::wstring& face);

    void DeleteObject() { m_face.reset(); }
    bool IsCreated() const { return m_face != nullptr; }
    int Height() const { return m_height; }
    int Weight() const { return m_weight; }
    // The family fontconfig matched; it differs from the requested face on a substitute.
    const std::string& Family() const { return m_family; }
    bool IsSubstitute() const { return m_substitute; }

    TextMetrics Metrics() const;
    FontFace* Face() const { return m_face.get(); }

private:
    std::shared_ptr<FontFace> m_face;
    int m_height = 0;
    int m_weight = 0;
    std::string m_family;
    bool m_substitute = false;
};

}  // namespace ui
