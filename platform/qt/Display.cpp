// Kept apart from the Qt sources: Xlib's headers define macros (None, Bool,
// Status) that clash with Qt's.
#include "platform/qt/Display.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace platform::qt {
namespace {

const char* Setting(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

std::optional<std::string> MissingDisplay() {
    if (Setting("QT_QPA_PLATFORM") || Setting("WAYLAND_DISPLAY")) return std::nullopt;
    const char* x11 = Setting("DISPLAY");
    if (!x11) return "no display to show windows on (DISPLAY and WAYLAND_DISPLAY are not set)";
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::string("cannot open the display ") + x11;
    XCloseDisplay(display);
    return std::nullopt;
}

} // namespace platform::qt
