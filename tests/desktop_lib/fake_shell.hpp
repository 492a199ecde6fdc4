#pragma once
// A shell without a display for the tests of src/desktop: it keeps what the code
// asked of the window, the tray and the start-with-system entry, and lets a
// test set what the window and the system answer.
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace fake_shell {

using namespace platform::shell;

struct FakeWindow {
  bool exists = true;
  bool visible = false;
  bool minimized = false;
  bool minimized_query_fails = false;
  bool visible_query_fails = false;
  bool webview_visible = true;
  PhysicalSize inner{1100, 680};
  bool inner_fails = false;
  double scale = 1;
  std::optional<Monitor> monitor;
  bool monitor_fails = false;
  // What the code did, in order: "show", "hide", "unminimize", "focus",
  // "webview_show", "webview_hide", "zoom 0.8", "size 770x476", "center".
  std::vector<std::string> calls;
};

struct FakeTray {
  bool exists = false;
  TraySpec spec;
  std::optional<Icon> icon;
  std::string tooltip;
  int icon_sets = 0;
};

struct FakeAutostart {
  bool enabled = false;
  bool query_fails = false;
  std::optional<std::string> switch_error;
  int enables = 0, disables = 0;
};

struct State {
  FakeWindow window;
  FakeTray tray;
  FakeAutostart autostart;
  std::vector<std::pair<std::string, std::string>> menu_items; // id, text
  std::optional<std::string> fail_menu_item;                   // id whose creation fails
};

State& state();
void reset();

} // namespace fake_shell
