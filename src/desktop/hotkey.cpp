/*
 * Packs hot-key text into a code and polls the keyboard to emit one toggle event per press. The
 * parser and the watching loop meet only in the atomic code, so a new key takes effect at a later
 * poll without restarting the thread. The loop keeps the press state and lends it to the poll
 * function, which sees keys only through a callback and so works without a real keyboard.
 */
#include "desktop/hotkey.hpp"

#include <cstring>
#include <vector>

#include "common/ascii.hpp"
#include "common/unicode_space.hpp"
#include "platform/system.hpp"
#include "platform/time.hpp"

namespace aurvik {

// Starting at 0 keeps the watcher idle until a key is stored. Relaxed access is enough because the
// code is complete in itself and announces no other data.
std::atomic<uint32_t> ACTIVE_HOTKEY{0};

namespace {

struct KeyName {
  const char* name;
  uint32_t code;
};

// Names besides letters, digits, F1..F24 and NUMPAD0..NUMPAD9, in upper case.
constexpr KeyName HOTKEY_KEY_NAMES[] = {
    {"TAB", 9},
    {"END", 35},
    {"HOME", 36},
    {"SPACE", 32},
    {"ENTER", 13},
    {"PAUSE", 19},
    {"MINUS", 189},
    {"EQUAL", 187},
    {"QUOTE", 222},
    {"COMMA", 188},
    {"SLASH", 191},
    {"PERIOD", 190},
    {"INSERT", 45},
    {"DELETE", 46},
    {"PAGEUP", 33},
    {"PAGEDOWN", 34},
    {"MOUSE3", 4},
    {"MOUSE4", 5},
    {"MOUSE5", 6},
    {"ARROWUP", 38},
    {"ARROWDOWN", 40},
    {"ARROWLEFT", 37},
    {"ARROWRIGHT", 39},
    {"CAPSLOCK", 20},
    {"SCROLLLOCK", 145},
    {"PRINTSCREEN", 44},
    {"BACKQUOTE", 192},
    {"BACKSLASH", 220},
    {"SEMICOLON", 186},
    {"BRACKETLEFT", 219},
    {"BRACKETRIGHT", 221},
    {"NUMPADADD", 107},
    {"NUMPADSUBTRACT", 109},
    {"NUMPADMULTIPLY", 106},
    {"NUMPADDIVIDE", 111},
    {"NUMPADDECIMAL", 110},
    {"NUMPADENTER", 13},
};

// A decimal number in [lo, hi] after `prefix`, leading zeros allowed.
std::optional<uint32_t> numbered(const std::string& key, const char* prefix, uint32_t lo,
                                 uint32_t hi) {
  const size_t n = std::strlen(prefix);
  if (key.size() <= n || key.compare(0, n, prefix) != 0)
    return std::nullopt;
  uint64_t v = 0;
  for (size_t i = n; i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9')
      return std::nullopt;
    v = v * 10 + uint64_t(key[i] - '0');
    // Checking after each digit stops long input before it can overflow: F25 ends as soon as 25
    // exceeds 24, while F05 passes as 5.
    if (v > hi)
      return std::nullopt;
  }
  if (v < lo)
    return std::nullopt;
  return uint32_t(v);
}

std::optional<uint32_t> key_code(const std::string& piece) {
  const std::string key = common::ascii_upper(piece);
  // Letters and digits have virtual-key codes equal to their upper-case ASCII values, so "s" gives
  // 83. A lone "F" is settled here as a letter, before the function keys.
  if (key.size() == 1) {
    const char c = key[0];
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      return uint32_t(uint8_t(c));
    return std::nullopt;
  }
  // F1 is 112 and F24 is 135, hence the base of 111.
  if (auto n = numbered(key, "F", 1, 24))
    return 111 + *n;
  // NUMPAD0 is 96. Names such as NUMPADADD fail at their first non-digit and fall through to the
  // table.
  if (auto n = numbered(key, "NUMPAD", 0, 9))
    return 96 + *n;
  for (const auto& k : HOTKEY_KEY_NAMES)
    if (key == k.name)
      return k.code;
  return std::nullopt;
}

} // namespace

platform::Result<uint32_t, std::monostate> parse_hotkey(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t plus = text.find('+', start);
    // White space as everywhere else in the program: a no-break or an
    // ideographic space around a piece is white space like a blank.
    std::string piece(common::trim_unicode_space(std::string_view(text).substr(
        start, plus == std::string::npos ? std::string::npos : plus - start)));
    // Empty pieces are dropped, so "Ctrl ++ S" equals "Ctrl+S".
    if (!piece.empty())
      pieces.push_back(std::move(piece));
    if (plus == std::string::npos)
      break;
    start = plus + 1;
  }
  // Blank text, or nothing but plus signs, is a success with code 0, which means no hot key.
  if (pieces.empty())
    return uint32_t(0);
  uint32_t code = 0;
  // Every piece but the last must be a modifier, in any order, and repeats are harmless. "A+B"
  // fails here; "Ctrl" alone is tried as the key and fails below.
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    const std::string m = common::ascii_lower(pieces[i]);
    if (m == "ctrl" || m == "control")
      code |= HOTKEY_CTRL;
    else if (m == "alt")
      code |= HOTKEY_ALT;
    else if (m == "shift")
      code |= HOTKEY_SHIFT;
    else
      return platform::fail(std::monostate{});
  }
  auto key = key_code(pieces.back());
  if (!key)
    return platform::fail(std::monostate{});
  // Key codes stay below 0x10000, so they never touch the modifier bits: "Ctrl + Alt + S" gives
  // 0x30053.
  return code | *key;
}

bool hotkey_poll(uint32_t code, bool& down_seen, const std::function<bool(int vk)>& key_down) {
  // Only the modifiers in the code are checked, so additional held ones do not stop the hot key.
  const bool mods_held = (!(code & HOTKEY_CTRL) || key_down(HOTKEY_VK_CONTROL)) &&
                         (!(code & HOTKEY_ALT) || key_down(HOTKEY_VK_MENU)) &&
                         (!(code & HOTKEY_SHIFT) || key_down(HOTKEY_VK_SHIFT));
  const int vk = int(code & 0xFFFF);
  if (mods_held) {
    const bool held = key_down(vk);
    const bool fire = held && !down_seen;
    // Remembering the state makes a held key fire once: polls of held, held, up, held return true,
    // false, false, true.
    down_seen = held;
    return fire;
  }
  // The key has to be released before it counts again, even when a modifier
  // was let go in between.
  down_seen = down_seen && key_down(vk);
  return false;
}

void hotkey_watch_loop(const platform::AppHandle& app) {
  bool down_seen = false;
  const std::function<bool(int)> key_down = [](int vk) { return platform::key_down(vk); };
  for (;;) {
    // Loaded once per round, so the zero test and the poll judge the same code even if the
    // settings change in between.
    const uint32_t code = ACTIVE_HOTKEY.load(std::memory_order_relaxed);
    if (code == 0) {
      // Forgets the old press, so a key set later starts afresh.
      down_seen = false;
      platform::sleep_ms(HOTKEY_IDLE_POLL_MS);
      continue;
    }
    if (hotkey_poll(code, down_seen, key_down))
      (void)app->emit("aurvik-toggle", nullptr);
    platform::key_poll_pause(HOTKEY_POLL_MS);
  }
}

} // namespace aurvik
