// One full paint of a 1920 x 1080 window and of a typical dialog (background, buttons with
// captions, texts, keyed bitmaps), each composed as the display would receive it, beside a
// plain memcpy of the same pixel buffer. Counters: bytes of picture per second.
// BM_StatusPanelMade: the status panel made, filled, placed and shown as a receipt's payment
// announces it, up to where the tablet is told (its paint follows, served by the loop), and
// destroyed again.

#include "agent/core/Messages.h"
#include "agent/res/DialogTemplates.h"
#include "agent/ui/DrawKit.h"
#include "agent/ui/MessageBoxDlg.h"
#include "agent/ui/MessageDlg.h"
#include "agent/ui/SkinDialog.h"
#include "platform/ui/tests/Headless.h"

#include "platform/ui/MessageQueue.h"
#include "platform/ui/WindowSystem.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// A full-screen window painted through a memory context: a fill, a keyed bitmap row and texts.
class Screen : public ui::CWnd {
public:
    CFont font;
    CBmp keyed;
    void OnPaint() override {
        ui::CPaintDC dc(this);
        RECT r;
        GetClientRect(&r);
        CMemoryDC mem(r, &dc);
        mem.SetBkMode(ui::TRANSPARENT);
        ui::CDC source;
        source.CreateCompatibleDC(&dc);
        mem.FillSolidRect(r, 0x1C1E1C);
        for (int x = 0; x < r.right; x += 30) DrawTransparentBitmap(&source, &keyed, &mem, x, 500);
        mem.SetTextColor(0xFFFFFF);
        for (int y = 0; y < 10; ++y)
            DrawString(&font, &mem, RECT{0, 40 * y, 1920, 40 * y + 40},
                       L"결제가 감지되었습니다. 전화번호를 입력하여주세요.", ui::DT_CENTER | ui::DT_SINGLELINE);
    }
};

// A dialog of the agent: background 131, a close button, two captioned buttons, texts and a
// keyed check mark.
class Dialog : public CSkinDialog {
public:
    Dialog() : CSkinDialog(kModelessFrame) {}
    CFont* font = nullptr;
    CBmp check;
    BOOL Create() {
        const SkinButton buttons[] = {kCloseButton,
                                      {8002, {138, 139, 139, 138}, POINT{10, 448}, 0, L"취소", 16},
                                      {8003, {140, 141, 141, 140}, POINT{185, 448}, 0, L"적립", 16}};
        if (!CreateSkin(IDD_MEMBERINFO_DIALOG, nullptr, 131, buttons, 3, L"메르베인")) return 0;
        for (int i = 1; i < 3; ++i) {
            m_pButton[i].m_pFont = font;
            m_pButton[i].m_crNormalText = 0xFFFFFF;
        }
        return check.Load(250) == 1;
    }
    void PaintContent(ui::CDC* mem, ui::CDC* source) override {
        mem->SetTextColor(0xFFFFFF);
        DrawString(font, mem, RECT{20, 0, 300, 50}, L"회원 정보", ui::DT_VCENTER | ui::DT_SINGLELINE);
        mem->SetTextColor(0x1C1E1C);
        for (int i = 0; i < 8; ++i) {
            DrawString(font, mem, RECT{20, 80 + 40 * i, 340, 110 + 40 * i}, L"보유 포인트 12,345 P",
                       ui::DT_LEFT | ui::DT_VCENTER | ui::DT_SINGLELINE | ui::DT_END_ELLIPSIS);
            DrawTransparentBitmap(source, &check, mem, 300, 82 + 40 * i);
        }
    }
};

// Paints every invalid window of the tree and composes the picture, as one frame of the loop.
void PaintFrame(ui::CWnd& top) {
    top.Invalidate(0);
    for (ui::CWnd* child : top.Children()) child->Invalidate(0);
    ui::DeliverWaitingMessages();
}

void BM_FullScreenPaint(benchmark::State& state) {
    Screen screen;
    MakeFont(0, &screen.font, 22);
    screen.keyed.Load(249);
    screen.CreateEx(0, L"Screen", L"", ui::WS_POPUP | ui::WS_VISIBLE, RECT{0, 0, 1920, 1080}, nullptr, 0);
    PaintFrame(screen);
    for (auto _ : state) PaintFrame(screen);
    state.SetBytesProcessed(state.iterations() * 1920LL * 1080 * 4);
    screen.DestroyWindow();
}
BENCHMARK(BM_FullScreenPaint)->Unit(benchmark::kMillisecond);

void BM_DialogPaint(benchmark::State& state) {
    RegisterAgentDialogTemplates();
    CFont font;
    MakeFont(0, &font, 18);
    Dialog dialog;
    dialog.font = &font;
    if (!dialog.Create()) {
        state.SkipWithError("the dialog's bitmaps are missing");
        return;
    }
    PaintFrame(dialog);
    for (auto _ : state) PaintFrame(dialog);
    state.SetBytesProcessed(state.iterations() * 360LL * 510 * 4);
    dialog.DestroyWindow();
}
BENCHMARK(BM_DialogPaint)->Unit(benchmark::kMillisecond);

void BM_StatusPanelMade(benchmark::State& state) {
    RegisterAgentDialogTemplates();
    CFont large, medium, small;
    MakeFont(0, &large, 22);
    MakeFont(0, &medium, 18);
    MakeFont(0, &small, 14);
    for (auto _ : state) {
        auto* panel = new CMessageDlg;
        if (!panel->Create(IDD_MESSAGE_DIALOG, nullptr, nullptr, 0)) {
            state.SkipWithError("the panel's bitmap is missing");
            delete panel;
            break;
        }
        panel->m_pLargeFont = &large;
        panel->m_pMediumFont = &medium;
        panel->m_pSmallFont = &small;
        panel->SetMessage(PanelMode::PaymentDetected, L"", 0, 0, L"", L"");
        panel->SetWindowPos(ui::HWND_TOPMOST, 1500, 800, 0, 0, ui::SWP_NOSIZE | ui::SWP_SHOWWINDOW);
        panel->SetForegroundWindow();
        panel->SetFocus();
        ui::CWnd::DestroyAndDelete(panel);
    }
}
BENCHMARK(BM_StatusPanelMade)->Unit(benchmark::kMicrosecond);

void BM_MemcpyFullScreen(benchmark::State& state) {
    std::vector<std::uint32_t> from(1920 * 1080, 0x1C1E1C), to(1920 * 1080);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 1920LL * 1080 * 4);
}
BENCHMARK(BM_MemcpyFullScreen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
