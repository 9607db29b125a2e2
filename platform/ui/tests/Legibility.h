#pragma once

// The legibility check of the galleries: every text a window drew is measured against the
// pixels it was drawn over in the window's picture, by the contrast ratio of the relative
// luminances (the web's accessibility measure: 1 for equal colours, 21 for black on white).

#include "platform/ui/Dc.h"
#include "platform/ui/Surface.h"
#include "platform/ui/Win32Types.h"

#include <string>
#include <vector>

namespace ui::test {

// The relative luminance of a colour, 0 (black) to 1 (white).
double RelativeLuminance(ui::COLORREF colour);
// (lighter + 0.05) / (darker + 0.05), 1 to 21; symmetric.
double ContrastRatio(ui::COLORREF a, ui::COLORREF b);

// A text as drawn, with its rectangle moved into the picture's coordinates.
struct PlacedText {
    std::wstring window;  // the class of the window that drew it, for the report
    ui::DrawnText text;   // rect in picture coordinates
    ui::RECT clip{};      // the drawing window's own rectangle in the picture: nothing outside shows
};

// What a text was measured against.
struct Reading {
    std::wstring window;
    std::wstring text;
    ui::COLORREF colour = 0;  // the text's
    ui::COLORREF face = 0;    // the colour that covers most of its rectangle besides its own
    double ratio = 1;
};

// Measures each text against the picture. The face of a text is the most frequent colour
// in the part of its rectangle inside the picture other than the colours of the text and of
// its shadows (the glyphs' edges blend into the face), unless the text's own colour covers
// more of it than any such colour: then the text lies on a face of its own colour and reads 1. A text drawn before the
// same text within 2 pixels under another colour is that text's shadow and is not measured on its own: a white amount
// with a black shadow on a white box is as unreadable as without the shadow. Texts whose rectangle lies wholly outside
// the picture, and empty texts, are left out.
std::vector<Reading> Measure(const std::vector<PlacedText>& texts, const ui::Surface& picture);

// The texts of hwnd and of its shown descendants, placed into the picture of hwnd (the
// window's own rectangle on the screen, as the probe saves it). UI thread only.
std::vector<PlacedText> TextsInPicture(ui::HWND hwnd);

// "<window class>: "<text>" reads 2.41:1 (FFFFFF on F6F6F6, COLORREF)", for a test's message.
std::string Describe(const Reading& reading);

}  // namespace ui::test
