#include "platform/ui/Backend.h"

#include <memory>

namespace ui {

// Built without the X11 back-end: every process runs headless.
std::unique_ptr<Backend> MakeX11Backend() { return nullptr; }

}  // namespace ui
