#pragma once
// The keyboard and pointer-button state of the X display, read by Windows
// virtual-key code: what GetAsyncKeyState gives on Windows, for the desktop
// program running under X. libX11 is loaded when first needed, so processes
// that never ask do not depend on it.
#include <optional>

namespace sim {

// Switched on by the desktop shell once it has a display.
void use_x11_keyboard(bool on);
// Whether the key is held now; none when X keys are not in use, no display
// can be opened, or the code has no X counterpart.
std::optional<bool> x11_key_down(int virtual_key);

} // namespace sim
