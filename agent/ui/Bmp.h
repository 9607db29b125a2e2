#pragma once

// CBmp: a bitmap that loads itself from a resource id, as a plain bitmap or as a PNG, and
// knows its size. LoadBitmaps gives a control its array of four state bitmaps.

#include "agent/ui/UiTypes.h"

#include "platform/ui/Dc.h"

#include <memory>

class CBmp : public ui::CBitmap {
public:
    CBmp() = default;
    ~CBmp() override = default;

    // 1 loaded; -1 the id is neither a loadable bitmap nor a PNG that decodes and attaches;
    // -2 the size cannot be read. On any failure neither the loader nor a bitmap is kept and
    // the rectangle stays (-1, -1, -1, -1).
    int Load(UINT nID);

    int Width() const { return m_rect.right - m_rect.left; }
    int Height() const { return m_rect.bottom - m_rect.top; }
    bool IsLoaded() const { return GetSafeHandle() != nullptr; }

    std::unique_ptr<ui::CPngImage> m_pPngImage;  // the PNG loader, null for a plain bitmap
    RECT m_rect{-1, -1, -1, -1};
};

// Makes the four state bitmaps of a control and loads each non-zero id into its slot
// (slot i from nIDBitmap[i]; an id of 0 leaves the slot empty). FALSE for a null id array
// or when a non-zero id fails; the array is made in every case but the first.
BOOL LoadBitmaps(const UINT nIDBitmap[4], std::unique_ptr<CBmp[]>& bitmaps);
