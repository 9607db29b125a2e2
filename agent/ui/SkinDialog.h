#pragma once

// The common frame of the agent's skinned dialogs: a borderless popup whose face is one
// background bitmap, whose buttons are CButtonEx controls, whose texts its own paint draws,
// whose corners a window region rounds and which the cashier drags by its top band.
//
// A dialog class gives its frame (corner, drag band, whether Enter and Escape keep their
// standard meaning), calls CreateSkin from its Create with its background and buttons, and
// draws its extra bitmaps and texts in PaintContent. It reports its result with PostResult
// to the main window and never destroys itself.

#include "agent/ui/Bmp.h"
#include "agent/ui/ButtonEx.h"
#include "agent/ui/DrawKit.h"
#include "agent/ui/UiTypes.h"

#include "platform/ui/Dialog.h"

#include <memory>

struct SkinFrame {
    int corner;         // the rounding of the region: 4 or 11; 0 leaves the window square
    int dragBand;       // the height of the band that drags the window: 50, 60 or 0
    bool standardKeys;  // Enter and Escape mean OK and Cancel (the modal boxes)
};
inline constexpr SkinFrame kModelessFrame{4, 50, false};
inline constexpr SkinFrame kModalFrame{11, 60, true};
inline constexpr SkinFrame kPanelFrame{4, 0, false};

// One CButtonEx of a dialog: its id, its four bitmaps, its place, and a caption (null for
// none) with the caption's top.
struct SkinButton {
    UINT id;
    UINT bitmaps[4];
    POINT position;
    BOOL toggle = 0;
    const wchar_t* caption = nullptr;
    int captionTop = 0;
};

// The close button of the 360-pixel-wide dialogs.
inline constexpr UINT kCloseButtonId = 8001;
inline constexpr SkinButton kCloseButton{kCloseButtonId, {267, 267, 267, 267}, POINT{308, 0}};

class CSkinDialog : public ui::CDialog {
public:
    explicit CSkinDialog(const SkinFrame& frame) : m_frame(frame) {}
    ~CSkinDialog() override = default;

    RECT m_rect{-1, -1, -1, -1};   // the background's rectangle after Create
    std::unique_ptr<CBmp> m_pBmp;  // the background
    std::unique_ptr<CButtonEx[]> m_pButton;
    int m_nButtons = 0;
    ui::CWnd* m_pMainWnd = nullptr;  // not owned: receives the results

    CButtonEx* Button(UINT id);

protected:
    // Steps of every skinned Create: the dialog window from nIDTemplate under pParent; the
    // background nBackground (0 for none: the window keeps its template size); the buttons,
    // with their captions and places; the size of the background; the title. FALSE as soon
    // as one step fails.
    BOOL CreateSkin(UINT nIDTemplate, ui::CWnd* pParent, UINT nBackground, const SkinButton* buttons, int count,
                    const wchar_t* title);
    // The same steps for a dialog already made (a modal box inside its OnInitDialog).
    BOOL BuildSkin(UINT nBackground, const SkinButton* buttons, int count);

    // Posts WM_DIALOGLINK (nDialogId, nResult) to the main window while it is a window.
    void PostResult(int nDialogId, int nResult);

    // Draws what lies over the background; the memory context's background mode is
    // transparent and source is for bitmaps.
    virtual void PaintContent(ui::CDC* pMem, ui::CDC* pSource);
    // WM_BUTTONUP from one of the buttons.
    virtual LRESULT OnButtonUp(WPARAM nID, LPARAM lParam);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaint() override;
    void OnSize(UINT nType, int cx, int cy) override;
    LRESULT OnNcHitTest(POINT screenPoint) override;
    BOOL OnEraseBkgnd(ui::CDC*) override { return 1; }
    void OnOK() override;
    void OnCancel() override;

    // The dialog's window rectangle from its size, the region rounded by the frame's corner.
    void ApplyRoundRegion();

private:
    SkinFrame m_frame;
};

// Frees the background and the buttons of a dialog whose skin is exactly those two.
void ReleaseDialogSkin(CSkinDialog* pDialog);
