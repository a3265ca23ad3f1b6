#pragma once

#include <optional>
#include <string>

namespace platform::qt {

// Why the program has nowhere to show its windows, or nothing when it has: a
// platform named in QT_QPA_PLATFORM, a Wayland display, or an X display that
// answers. Qt itself would abort while starting without one.
std::optional<std::string> MissingDisplay();

} // namespace platform::qt
