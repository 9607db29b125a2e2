#include "platform/ui/Backend.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace ui {

namespace {

// No display: windows exist only in the layer, and pictures stay with the windows.
class HeadlessBackend : public Backend {
public:
    const char* Name() const override { return "headless"; }
    SIZE ScreenSize() const override { return SIZE{1920, 1080}; }
};

}  // namespace

std::unique_ptr<Backend> MakeX11Backend();  // BackendX11.cpp; null when no display opens

Backend& CurrentBackend() {
    static Backend* backend = [] {
        const char* mode = std::getenv("MERVANE_UI");
        const char* display = std::getenv("DISPLAY");
        const bool headless = (mode && std::strcmp(mode, "headless") == 0) || !display || !*display;
        std::unique_ptr<Backend> chosen;
        if (!headless) chosen = MakeX11Backend();
        if (!chosen) chosen = std::make_unique<HeadlessBackend>();
        return chosen.release();  // lives until exit: windows of every thread use it
    }();
    return *backend;
}

}  // namespace ui
