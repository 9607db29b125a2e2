/*
 * Turns a resource id into a bitmap of known size, trying a plain bitmap first and a PNG second,
 * and fills the four-slot arrays that the controls draw from.
 */
#include "agent/ui/Bmp.h"

int CBmp::Load(UINT nID) {
    if (LoadBitmap(nID)) {
        m_pPngImage.reset();
    } else {
        m_pPngImage = std::make_unique<ui::CPngImage>();
        // Detach gives up the decoded handle, so this object owns the bitmap and the loader does
        // not.
        if (!m_pPngImage->Load(nID) || !Attach(m_pPngImage->Detach())) {
            m_pPngImage.reset();
            return -1;
        }
    }
    ui::BITMAP info;
    if (!GetBitmap(&info)) {
        // A bitmap without a readable size is no bitmap: nothing stays attached.
        m_pPngImage.reset();
        DeleteObject();
        m_rect = RECT{-1, -1, -1, -1};
        return -2;
    }
    m_rect = RECT{0, 0, info.bmWidth, info.bmHeight};
    return 1;
}

BOOL LoadBitmaps(const UINT nIDBitmap[4], std::unique_ptr<CBmp[]>& bitmaps) {
    if (!nIDBitmap) return 0;
    bitmaps = std::make_unique<CBmp[]>(4);
    for (int i = 0; i < 4; ++i)
        if (nIDBitmap[i] != 0 && bitmaps[i].Load(nIDBitmap[i]) != 1) return 0;
    return 1;
}
