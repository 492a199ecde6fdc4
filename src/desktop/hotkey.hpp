#pragma once
// The global hot key: the text the interface sends ("Ctrl + Alt + S") packed
// into one code, and the thread that watches the key system-wide.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/app.hpp"
#include "platform/result.hpp"

namespace aurvik {

// Packed hot-key code: the low 16 bits a Windows virtual-key code, plus the
// modifiers that must be held. 0 is no hot key.
inline constexpr uint32_t HOTKEY_CTRL = 0x10000;
inline constexpr uint32_t HOTKEY_ALT = 0x20000;
inline constexpr uint32_t HOTKEY_SHIFT = 0x40000;

// The modifiers' Windows virtual-key codes, under names of their own:
// <windows.h> defines VK_SHIFT and its like as macros, and a file that
// includes it may come before this header in the same translation unit.
inline constexpr int HOTKEY_VK_SHIFT = 0x10;
inline constexpr int HOTKEY_VK_CONTROL = 0x11;
inline constexpr int HOTKEY_VK_MENU = 0x12;

inline constexpr uint64_t HOTKEY_POLL_MS = 15;
inline constexpr uint64_t HOTKEY_IDLE_POLL_MS = 250;

// The code the watcher reads at every poll; written only by apply_app_prefs.
extern std::atomic<uint32_t> ACTIVE_HOTKEY;

// The packed code of the text (0 when it names no key), or a failure.
platform::Result<uint32_t, std::monostate> parse_hotkey(const std::string& text);

// One poll of the watcher for a non-zero code: whether to emit "aurvik-toggle"
// now; `down_seen` carries the press from poll to poll.
bool hotkey_poll(uint32_t code, bool& down_seen, const std::function<bool(int vk)>& key_down);

// The hot-key thread's body; never returns.
[[noreturn]] void hotkey_watch_loop(const platform::AppHandle& app);

} // namespace aurvik
