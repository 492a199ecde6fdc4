#pragma once
// Under the desktop shell on a real display, the keys and pointer buttons the
// program reads are that display's, not the machine folder's: the shell hands
// the sim a reader of them once it has the display.
#include <cstdint>
#include <optional>

namespace sim {

struct DesktopKeys {
  // Whether the key (a Windows virtual-key code) is held now; none when the
  // display cannot be read or the code has no counterpart there.
  std::optional<bool> (*key_down)(int virtual_key);
  // Waits until a key or button event has come since the previous call
  // returned (at once when one has), at most `longest_ms`; false when events
  // cannot be followed, having waited for nothing.
  bool (*wait_key_event)(uint64_t longest_ms);
};

// From now on key_down and key_poll_pause ask `keys` first (null: the
// machine folder's settings alone). `keys` lives as long as the process.
void use_desktop_keys(const DesktopKeys* keys);

} // namespace sim
