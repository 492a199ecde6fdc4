#include "keys_x11.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <vector>

namespace sim {
namespace {

struct X11 {
  decltype(&XOpenDisplay) open_display = nullptr;
  decltype(&XQueryKeymap) query_keymap = nullptr;
  decltype(&XKeysymToKeycode) keysym_to_keycode = nullptr;
  decltype(&XQueryPointer) query_pointer = nullptr;
  decltype(&XDefaultRootWindow) default_root = nullptr;
  Display* display = nullptr;
};

std::atomic<bool> g_on{false};
std::mutex g_mutex;

X11* x11() {
  static X11* loaded = [] () -> X11* {
    if (!std::getenv("DISPLAY"))
      return nullptr;
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
      return nullptr;
    auto* x = new X11;
    x->open_display = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(lib, "XOpenDisplay"));
    x->query_keymap = reinterpret_cast<decltype(&XQueryKeymap)>(dlsym(lib, "XQueryKeymap"));
    x->keysym_to_keycode =
        reinterpret_cast<decltype(&XKeysymToKeycode)>(dlsym(lib, "XKeysymToKeycode"));
    x->query_pointer = reinterpret_cast<decltype(&XQueryPointer)>(dlsym(lib, "XQueryPointer"));
    x->default_root =
        reinterpret_cast<decltype(&XDefaultRootWindow)>(dlsym(lib, "XDefaultRootWindow"));
    if (!x->open_display || !x->query_keymap || !x->keysym_to_keycode || !x->query_pointer ||
        !x->default_root)
      return nullptr;
    // A connection of our own: the GTK one belongs to the main thread.
    x->display = x->open_display(nullptr);
    return x->display ? x : nullptr;
  }();
  return loaded;
}

// The X key symbols of a virtual-key code: any one held counts.
std::vector<KeySym> keysyms_of(int vk) {
  if (vk >= 'A' && vk <= 'Z')
    return {KeySym(XK_a + (vk - 'A'))};
  if (vk >= '0' && vk <= '9')
    return {KeySym(XK_0 + (vk - '0'))};
  if (vk >= 0x70 && vk <= 0x87) // F1..F24
    return {KeySym(XK_F1 + (vk - 0x70))};
  if (vk >= 0x60 && vk <= 0x69) // NUMPAD0..9
    return {KeySym(XK_KP_0 + (vk - 0x60))};
  switch (vk) {
  case 0x08: return {XK_BackSpace};
  case 0x09: return {XK_Tab};
  case 0x0D: return {XK_Return, XK_KP_Enter};
  case 0x10: return {XK_Shift_L, XK_Shift_R};
  case 0x11: return {XK_Control_L, XK_Control_R};
  case 0x12: return {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_ISO_Level3_Shift};
  case 0x13: return {XK_Pause};
  case 0x14: return {XK_Caps_Lock};
  case 0x1B: return {XK_Escape};
  case 0x20: return {XK_space};
  case 0x21: return {XK_Prior};
  case 0x22: return {XK_Next};
  case 0x23: return {XK_End};
  case 0x24: return {XK_Home};
  case 0x25: return {XK_Left};
  case 0x26: return {XK_Up};
  case 0x27: return {XK_Right};
  case 0x28: return {XK_Down};
  case 0x2C: return {XK_Print};
  case 0x2D: return {XK_Insert};
  case 0x2E: return {XK_Delete};
  case 0x5B: return {XK_Super_L};
  case 0x5C: return {XK_Super_R};
  case 0x6A: return {XK_KP_Multiply};
  case 0x6B: return {XK_KP_Add};
  case 0x6D: return {XK_KP_Subtract};
  case 0x6E: return {XK_KP_Decimal};
  case 0x6F: return {XK_KP_Divide};
  case 0x90: return {XK_Num_Lock};
  case 0x91: return {XK_Scroll_Lock};
  case 0xA0: return {XK_Shift_L};
  case 0xA1: return {XK_Shift_R};
  case 0xA2: return {XK_Control_L};
  case 0xA3: return {XK_Control_R};
  case 0xA4: return {XK_Alt_L};
  case 0xA5: return {XK_Alt_R, XK_ISO_Level3_Shift};
  case 0xBA: return {XK_semicolon};
  case 0xBB: return {XK_equal};
  case 0xBC: return {XK_comma};
  case 0xBD: return {XK_minus};
  case 0xBE: return {XK_period};
  case 0xBF: return {XK_slash};
  case 0xC0: return {XK_grave};
  case 0xDB: return {XK_bracketleft};
  case 0xDC: return {XK_backslash};
  case 0xDD: return {XK_bracketright};
  case 0xDE: return {XK_apostrophe};
  default: return {};
  }
}

// Mouse buttons by virtual-key code: the core protocol knows buttons 1 to 5,
// so the side buttons (XBUTTON1/2) have no state to read here.
std::optional<unsigned> button_mask_of(int vk) {
  switch (vk) {
  case 0x01: return Button1Mask;
  case 0x02: return Button3Mask;
  case 0x04: return Button2Mask;
  default: return std::nullopt;
  }
}

} // namespace

void use_x11_keyboard(bool on) { g_on.store(on); }

std::optional<bool> x11_key_down(int vk) {
  if (!g_on.load())
    return std::nullopt;
  std::lock_guard g(g_mutex);
  X11* x = x11();
  if (!x)
    return std::nullopt;
  if (auto mask = button_mask_of(vk)) {
    Window root, child;
    int rx, ry, wx, wy;
    unsigned state = 0;
    if (!x->query_pointer(x->display, x->default_root(x->display), &root, &child, &rx, &ry, &wx,
                          &wy, &state))
      return false;
    return (state & *mask) != 0;
  }
  const auto syms = keysyms_of(vk);
  if (syms.empty())
    return std::nullopt;
  char keys[32] = {};
  x->query_keymap(x->display, keys);
  for (KeySym sym : syms) {
    const KeyCode code = x->keysym_to_keycode(x->display, sym);
    if (code != 0 && (keys[code / 8] & (1 << (code % 8))))
      return true;
  }
  return false;
}

} // namespace sim
