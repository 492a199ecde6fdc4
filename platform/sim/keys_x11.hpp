#pragma once
// The keyboard and pointer-button state of the X display, read by Windows
// virtual-key code: what GetAsyncKeyState gives on Windows, for the desktop
// program running under X. libX11 is loaded when first needed, so processes
// that never ask do not depend on it.
#include <cstdint>
#include <optional>

namespace sim {

// Switched on by the desktop shell once it has a display.
void use_x11_keyboard(bool on);
// Whether the key is held now; none when X keys are not in use, no display
// can be opened, or the code has no X counterpart.
std::optional<bool> x11_key_down(int virtual_key);
// Waits until a key or button event has come since the previous call returned
// (at once when one has), at most `longest_ms`; false without the event
// follower (no display, no input extension), having waited for nothing.
bool x11_wait_key_event(uint64_t longest_ms);

} // namespace sim
