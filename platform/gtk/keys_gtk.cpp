/*
 * Answers whether a key or mouse button is held on the X display, and lets a poll sleep until the
 * next input event. Where the input extension can be used, a detached thread keeps the state
 * current from raw events and queries read that copy; otherwise they ask the server. Both
 * libraries are loaded at run time, and a query that has no answer gives nullopt, which differs
 * from "not held". Two locks guard the state: g_mutex is taken first and the follower's own
 * second, never the other way round.
 */
#include "keys.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop_keys.hpp"

namespace platform::gtk {
namespace {

// Entry points found with dlsym. Their types come from the Xlib header through decltype, which is
// not evaluated and so needs no link to the library.
struct X11 {
  decltype(&XOpenDisplay) open_display = nullptr;
  decltype(&XQueryKeymap) query_keymap = nullptr;
  decltype(&XKeysymToKeycode) keysym_to_keycode = nullptr;
  decltype(&XQueryPointer) query_pointer = nullptr;
  decltype(&XDefaultRootWindow) default_root = nullptr;
  Display* display = nullptr;
};

// Held for every use of the shared connection, the keymap snapshot and the code cache below.
std::mutex g_mutex;

// One poll of the hot key asks for up to four keys at once: they share one
// keymap read from the server, and key codes are looked up once.
constexpr auto SNAPSHOT_FOR = std::chrono::milliseconds(3);
// One bit per key code: code 38 is byte 4, bit 6.
std::array<char, 32> g_keys{};
std::chrono::steady_clock::time_point g_keys_at{};
// A symbol that no key produces is stored too, with code 0, so it is looked up once only.
std::map<KeySym, KeyCode> g_codes;

// Where the X server has the input extension, a thread of its own follows the
// raw key and button events, so a poll reads the state without asking the
// server (no round trip, no extra wake-up per poll).
struct Follower {
  // Guards the other members, which the following thread writes and the polls read.
  std::mutex mutex;
  std::array<char, 32> keys{};
  unsigned buttons = 0; // bit n: button n held
  // Set once the starting state has been read. It stays false when a step of the setup fails, and
  // queries then go to the server.
  bool running = false;
  uint64_t events = 0; // key and button events followed so far
  uint64_t waited = 0; // `events` when the last x11_wait_key_event returned
  std::condition_variable event_came;
};
Follower g_follow;

// Body of the following thread. A failed setup step returns before `running` is set, which leaves
// the slower path in use.
void follow_input(void* libx11, void* libxi) {
  using Open = decltype(&XOpenDisplay);
  using QueryExtension = decltype(&XQueryExtension);
  using Flush = decltype(&XFlush);
  using NextEvent = decltype(&XNextEvent);
  using GetEventData = decltype(&XGetEventData);
  using FreeEventData = decltype(&XFreeEventData);
  using Root = decltype(&XDefaultRootWindow);
  using Keymap = decltype(&XQueryKeymap);
  using Pointer = decltype(&XQueryPointer);
  using QueryVersion = decltype(&XIQueryVersion);
  using Select = decltype(&XISelectEvents);
  auto open = reinterpret_cast<Open>(dlsym(libx11, "XOpenDisplay"));
  auto query_extension = reinterpret_cast<QueryExtension>(dlsym(libx11, "XQueryExtension"));
  auto flush = reinterpret_cast<Flush>(dlsym(libx11, "XFlush"));
  auto next_event = reinterpret_cast<NextEvent>(dlsym(libx11, "XNextEvent"));
  auto get_data = reinterpret_cast<GetEventData>(dlsym(libx11, "XGetEventData"));
  auto free_data = reinterpret_cast<FreeEventData>(dlsym(libx11, "XFreeEventData"));
  auto root_of = reinterpret_cast<Root>(dlsym(libx11, "XDefaultRootWindow"));
  auto keymap = reinterpret_cast<Keymap>(dlsym(libx11, "XQueryKeymap"));
  auto pointer = reinterpret_cast<Pointer>(dlsym(libx11, "XQueryPointer"));
  auto query_version = reinterpret_cast<QueryVersion>(dlsym(libxi, "XIQueryVersion"));
  auto select = reinterpret_cast<Select>(dlsym(libxi, "XISelectEvents"));
  if (!open || !query_extension || !flush || !next_event || !get_data || !free_data || !root_of ||
      !keymap || !pointer || !query_version || !select)
    return;
  // A connection apart from the one in X11, since this thread spends its time blocked in
  // XNextEvent on it.
  Display* d = open(nullptr);
  if (!d)
    return;
  int opcode = 0, event = 0, error = 0;
  // The version offered to the server. From 2.1 on, raw events also arrive while another client
  // holds a grab.
  int major = 2, minor = 1;
  if (!query_extension(d, "XInputExtension", &opcode, &event, &error) ||
      query_version(d, &major, &minor) != Success)
    return;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawButtonRelease);
  XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
  // Raw events are selected on the root window. Selecting before the state is read closes the gap:
  // a press in between shows up in the snapshot, in an event or in both, and setting a bit twice
  // does no harm.
  if (select(d, root_of(d), &mask, 1) != Success)
    return;
  flush(d);
  {
    // Events from here on correct the state read now.
    std::lock_guard g(g_follow.mutex);
    keymap(d, g_follow.keys.data());
    ::Window r, c;
    int rx, ry, wx, wy;
    unsigned state = 0;
    pointer(d, root_of(d), &r, &c, &rx, &ry, &wx, &wy, &state);
    // Moves the core masks to bits by button number: buttons 1 and 3 held give 2 + 8 = 10. Buttons
    // 8 and 9 have no mask here, so they read as up until their first event.
    g_follow.buttons = ((state & Button1Mask) ? 1u << 1 : 0) |
                       ((state & Button2Mask) ? 1u << 2 : 0) |
                       ((state & Button3Mask) ? 1u << 3 : 0);
    g_follow.running = true;
  }
  for (;;) {
    XEvent e;
    next_event(d, &e);
    XGenericEventCookie* cookie = &e.xcookie;
    // get_data comes last so that data is fetched only for this extension's events; each success
    // needs the free_data below, and `continue` skips it only where nothing was fetched.
    if (cookie->type != GenericEvent || cookie->extension != opcode || !get_data(d, cookie))
      continue;
    const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
    const int detail = raw->detail;
    {
      std::lock_guard g(g_follow.mutex);
      switch (cookie->evtype) {
      case XI_RawKeyPress:
        // The range matches the 256 bits of `keys`. Code 38 sets bit 6 of byte 4.
        if (detail >= 0 && detail < 256) {
          char& byte = g_follow.keys[size_t(detail / 8)];
          byte = char(byte | (1 << (detail % 8)));
        }
        break;
      case XI_RawKeyRelease:
        if (detail >= 0 && detail < 256) {
          char& byte = g_follow.keys[size_t(detail / 8)];
          byte = char(byte & ~(1 << (detail % 8)));
        }
        break;
      case XI_RawButtonPress:
        // The bound keeps the shift inside the 32 bits of `buttons`.
        if (detail > 0 && detail < 32)
          g_follow.buttons |= 1u << detail;
        break;
      case XI_RawButtonRelease:
        if (detail > 0 && detail < 32)
          g_follow.buttons &= ~(1u << detail);
        break;
      }
      // Raised under the lock, so a waiter cannot miss it between testing its condition and going
      // to sleep.
      ++g_follow.events;
    }
    g_follow.event_came.notify_all();
    free_data(d, cookie);
  }
}

// Without libXi no thread starts and polls keep asking the server. The library stays loaded
// because the thread goes on calling into it.
void start_following(void* libx11) {
  void* libxi = dlopen("libXi.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!libxi)
    return;
  std::thread(follow_input, libx11, libxi).detach();
}

// Runs the setup on the first call and remembers the outcome, failure included: a display that
// appears later is not tried.
X11* x11() {
  static X11* loaded = []() -> X11* {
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
    if (!x->display)
      return nullptr;
    start_following(lib);
    return x;
  }();
  return loaded;
}

// The X key symbols of a virtual-key code: any one held counts.
std::vector<KeySym> keysyms_of(int vk) {
  // Letter codes equal the capital's ASCII value, while the unshifted key symbol is the small
  // letter: 'C' gives XK_a + 2, XK_c.
  if (vk >= 'A' && vk <= 'Z')
    return {KeySym(XK_a + (vk - 'A'))};
  if (vk >= '0' && vk <= '9')
    return {KeySym(XK_0 + (vk - '0'))};
  if (vk >= 0x70 && vk <= 0x87) // F1..F24
    return {KeySym(XK_F1 + (vk - 0x70))};
  if (vk >= 0x60 && vk <= 0x69) // NUMPAD0..9
    return {KeySym(XK_KP_0 + (vk - 0x60))};
  switch (vk) {
  case 0x08:
    return {XK_BackSpace};
  case 0x09:
    return {XK_Tab};
  case 0x0D:
    // Both Enter keys share this one virtual-key code.
    return {XK_Return, XK_KP_Enter};
  case 0x10:
    return {XK_Shift_L, XK_Shift_R};
  case 0x11:
    return {XK_Control_L, XK_Control_R};
  case 0x12:
    // The code without a side covers either Alt, and also the AltGr key, which many layouts give
    // the level 3 symbol.
    return {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_ISO_Level3_Shift};
  case 0x13:
    return {XK_Pause};
  case 0x14:
    return {XK_Caps_Lock};
  case 0x1B:
    return {XK_Escape};
  case 0x20:
    return {XK_space};
  case 0x21:
    return {XK_Prior};
  case 0x22:
    return {XK_Next};
  case 0x23:
    return {XK_End};
  case 0x24:
    return {XK_Home};
  case 0x25:
    return {XK_Left};
  case 0x26:
    return {XK_Up};
  case 0x27:
    return {XK_Right};
  case 0x28:
    return {XK_Down};
  case 0x2C:
    return {XK_Print};
  case 0x2D:
    return {XK_Insert};
  case 0x2E:
    return {XK_Delete};
  case 0x5B:
    return {XK_Super_L};
  case 0x5C:
    return {XK_Super_R};
  case 0x6A:
    return {XK_KP_Multiply};
  case 0x6B:
    return {XK_KP_Add};
  case 0x6D:
    return {XK_KP_Subtract};
  case 0x6E:
    return {XK_KP_Decimal};
  case 0x6F:
    return {XK_KP_Divide};
  case 0x90:
    return {XK_Num_Lock};
  case 0x91:
    return {XK_Scroll_Lock};
  case 0xA0:
    return {XK_Shift_L};
  case 0xA1:
    return {XK_Shift_R};
  case 0xA2:
    return {XK_Control_L};
  case 0xA3:
    return {XK_Control_R};
  case 0xA4:
    return {XK_Alt_L};
  case 0xA5:
    return {XK_Alt_R, XK_ISO_Level3_Shift};
  case 0xBA:
    // From here the keys are found by the symbol they carry on a US layout.
    return {XK_semicolon};
  case 0xBB:
    return {XK_equal};
  case 0xBC:
    return {XK_comma};
  case 0xBD:
    return {XK_minus};
  case 0xBE:
    return {XK_period};
  case 0xBF:
    return {XK_slash};
  case 0xC0:
    return {XK_grave};
  case 0xDB:
    return {XK_bracketleft};
  case 0xDC:
    return {XK_backslash};
  case 0xDD:
    return {XK_bracketright};
  case 0xDE:
    return {XK_apostrophe};
  default:
    // An empty list means no X counterpart, and x11_key_down then gives nullopt.
    return {};
  }
}

// Mouse buttons by virtual-key code: the core protocol knows buttons 1 to 5,
// so the side buttons (XBUTTON1/2) have no state to read here.
std::optional<unsigned> button_mask_of(int vk) {
  // The order differs between the systems: code 0x02 is the right button, X button 3, and 0x04 the
  // middle one, X button 2.
  switch (vk) {
  case 0x01:
    return Button1Mask;
  case 0x02:
    return Button3Mask;
  case 0x04:
    return Button2Mask;
  default:
    return std::nullopt;
  }
}

std::optional<unsigned> button_number_of(int vk) {
  switch (vk) {
  case 0x01:
    return 1u;
  case 0x02:
    return 3u;
  case 0x04:
    return 2u;
  case 0x05:
    return 8u; // the side buttons, which only the input extension reports
  case 0x06:
    return 9u;
  default:
    return std::nullopt;
  }
}

// False means that events are not followed and the caller has to pace itself. True comes after an
// event or after the full wait, so it does not prove that something was pressed.
bool x11_wait_key_event(uint64_t longest_ms) {
  {
    // Released before the wait, or x11_key_down would be blocked for as long as this sleeps.
    std::lock_guard g(g_mutex);
    if (!x11())
      return false;
  }
  std::unique_lock f(g_follow.mutex);
  if (!g_follow.running)
    return false;
  // Events since the last return count: with events at 7 and waited at 5 it returns at once, and
  // waited becomes 7.
  g_follow.event_came.wait_for(f, std::chrono::milliseconds(longest_ms),
                               [] { return g_follow.events != g_follow.waited; });
  g_follow.waited = g_follow.events;
  return true;
}

// Uses the followed state when the thread is running, else the pointer query for buttons and the
// keymap snapshot for keys.
std::optional<bool> x11_key_down(int vk) {
  std::lock_guard g(g_mutex);
  X11* x = x11();
  if (!x)
    return std::nullopt;
  {
    std::lock_guard f(g_follow.mutex);
    if (g_follow.running) {
      // Buttons go first because keysyms_of has no entry for them and would make them look
      // unknown.
      if (auto button = button_number_of(vk))
        return (g_follow.buttons & (1u << *button)) != 0;
      bool held = false;
      for (KeySym sym : keysyms_of(vk)) {
        auto it = g_codes.find(sym);
        if (it == g_codes.end())
          it = g_codes.emplace(sym, x->keysym_to_keycode(x->display, sym)).first;
        const KeyCode code = it->second;
        // Code 0 means no key carries the symbol, and must not be read as bit 0 of the keymap.
        held = held || (code != 0 && (g_follow.keys[code / 8] & (1 << (code % 8))));
      }
      if (keysyms_of(vk).empty())
        return std::nullopt;
      return held;
    }
  }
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
  const auto now = std::chrono::steady_clock::now();
  // A snapshot read at 0 ms serves calls up to just under 3 ms; one at 3 ms reads anew.
  if (now - g_keys_at >= SNAPSHOT_FOR) {
    x->query_keymap(x->display, g_keys.data());
    g_keys_at = now;
  }
  for (KeySym sym : syms) {
    auto it = g_codes.find(sym);
    if (it == g_codes.end())
      it = g_codes.emplace(sym, x->keysym_to_keycode(x->display, sym)).first;
    const KeyCode code = it->second;
    if (code != 0 && (g_keys[code / 8] & (1 << (code % 8))))
      return true;
  }
  return false;
}

} // namespace

void use_x11_keyboard() {
  // Static because its address is handed over and has to stay valid after return.
  static const sim::DesktopKeys keys{&x11_key_down, &x11_wait_key_event};
  sim::use_desktop_keys(&keys);
}

} // namespace platform::gtk
