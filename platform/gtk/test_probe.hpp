#pragma once
// The end-to-end tests' view into the shell: with AURVIK_SHELL_PROBE naming a
// socket path, the shell answers one-line JSON requests there (tray clicks and
// menu choices where no tray host runs, the window's and the tray's state).
// Only processes of the same user are served.
namespace platform::gtk {
void start_test_probe_if_asked();
}
