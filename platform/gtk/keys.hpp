#pragma once
// The keyboard and pointer-button state of the X display, read by Windows
// virtual-key code: what GetAsyncKeyState gives on Windows, for the desktop
// program running under X. libX11 is loaded when first needed, so processes
// that never ask do not depend on it.

namespace platform::gtk {

// Called by the desktop shell once it has a display: from then on the program
// reads the display's keys and buttons (platform::key_down) before the
// machine folder's, where the display gives no answer (no display can be
// opened, or the code has no X counterpart), and the hot key's poll waits for
// the display's key events (where the input extension follows them).
void use_x11_keyboard();

} // namespace platform::gtk
