// Keys: the hot key from the X keyboard, a key bound on the settings page,
// and the browser's own keys and menu, which do nothing in a desktop program.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "build_settings.hpp"
#include "desktop_fixture.hpp"
#include "desktop_harness.hpp"
#include "https_peer.hpp"
#include "machine_fixture.hpp"
#include "machine_state.hpp"
#include "platform/registry.hpp"
#include "platform/time.hpp"
#include "sim_machine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace desktop_test;

TEST_F(DesktopTest, HotKeyPressEmitsOneToggle) {
  start_driver();
  record_events({"aurvik-toggle"});
  ASSERT_EQ(
      invoke("set_app_prefs",
             {{"autostart", false}, {"tray", true}, {"hotkey", "Ctrl + Alt + S"}, {"lang", "en"}}),
      json({{"ok", nullptr}}));
  // Each press is held until the page has its toggle and a while longer: a
  // held key toggles once.
  auto press_until = [&](size_t toggles) {
    return press_keys_until("ctrl+alt+s",
                            [&] { return recorded("aurvik-toggle").size() >= toggles; });
  };
  EXPECT_TRUE(press_until(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(recorded("aurvik-toggle").size(), 1u);
  EXPECT_TRUE(press_until(2));
  EXPECT_EQ(recorded("aurvik-toggle").size(), 2u);
  // S alone is not the hot key.
  Child s({"xdotool", "key", "--delay", "200", "s"}, env_);
  s.wait(5000);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(recorded("aurvik-toggle").size(), 2u);
}

// The key is bound the way a player binds it: the key-cap on the settings page
// captures the press, the page hands the text to the backend, and the X keyboard
// then toggles the equalizer.
TEST_F(DesktopTest, AKeyCapturedOnTheSettingsPageTogglesFromTheXKeyboard) {
  SKIP_WITHOUT_INTERFACE();
  start_driver();
  ASSERT_TRUE(skip_first_run_guide());
  auto page = [&](const std::string& body) { return driver_->run(body); };
  ASSERT_TRUE(wait_until(
      [&] {
        return page("const b = document.querySelector('.rail-btn[data-id=\"settings\"]');"
                    "if (!b || document.querySelector('.boot')) return false;"
                    "b.click(); return true;") == json(true);
      },
      15000));
  ASSERT_TRUE(wait_until(
      [&] {
        return page("const k = document.querySelector('.keycap'); if (!k) return false;"
                    "k.focus(); k.click(); return k.classList.contains('is-grab');") == json(true);
      },
      10000));
  const std::string ctrl = "\uE009", shift = "\uE008";
  json keys = json::array({{{"type", "keyDown"}, {"value", ctrl}},
                           {{"type", "keyDown"}, {"value", shift}},
                           {{"type", "keyDown"}, {"value", "k"}},
                           {{"type", "keyUp"}, {"value", "k"}},
                           {{"type", "keyUp"}, {"value", shift}},
                           {{"type", "keyUp"}, {"value", ctrl}}});
  EXPECT_EQ(
      driver_->perform(json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", keys}}})),
      nullptr);
  json shown;
  ASSERT_TRUE(wait_until(
      [&] {
        shown = page("return document.querySelector('.keycap').textContent;");
        return shown == json("Ctrl + Shift + K");
      },
      10000))
      << shown.dump();
  settle(); // the page's set_app_prefs has been answered
  auto on = [&] {
    return page("return document.querySelector('.rail-power').classList.contains('is-on');");
  };
  ASSERT_EQ(on(), json(false));
  EXPECT_TRUE(press_keys_until("ctrl+shift+k", [&] { return on() == json(true); }));
  // the earlier default is no longer the key
  press_keys("ctrl+alt+s", 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(on(), json(true));
  EXPECT_TRUE(press_keys_until("ctrl+shift+k", [&] { return on() == json(false); }));
}

// The key actions of one chord: the modifiers pressed in order, the key,
// then all released in reverse.
json chord_actions(const std::vector<std::string>& keys) {
  json actions = json::array();
  for (const auto& k : keys)
    actions.push_back({{"type", "keyDown"}, {"value", k}});
  for (auto k = keys.rbegin(); k != keys.rend(); ++k)
    actions.push_back({{"type", "keyUp"}, {"value", *k}});
  return json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", actions}}});
}

// A desktop program, not a browser: the browser's own keys (reload, print,
// find, save, zoom, developer tools, history) reach the page and do nothing
// else, a right click opens no browser menu, and the editing keys of a text
// field work as ever.
TEST_F(DesktopTest, TheBrowsersOwnKeysAndMenuDoNothing) {
  start_driver();
  auto page = [&](const std::string& body) { return driver_->run(body); };
  ASSERT_EQ(page("window.__kept = 'marker'; window.__seen_keys = [];"
                 "addEventListener('keydown', e => __seen_keys.push(e.key), true);"
                 "addEventListener('contextmenu', () => __seen_keys.push('contextmenu'), true);"
                 "return true;"),
            json(true));
  const json before = probe_->window();
  const std::string ctrl = "\uE009", shift = "\uE008", alt = "\uE00A";
  struct Chord {
    const char* what;
    std::vector<std::string> keys;
    const char* seen; // the key's name as the page's keydown gives it
  };
  const Chord chords[] = {
      {"reload", {"\uE035"}, "F5"},
      {"reload", {ctrl, "r"}, "r"},
      {"reload past the cache", {ctrl, shift, "R"}, "R"},
      {"print", {ctrl, "p"}, "p"},
      {"find", {ctrl, "f"}, "f"},
      {"find again", {"\uE033"}, "F3"},
      {"save", {ctrl, "s"}, "s"},
      {"zoom in", {ctrl, "="}, "="},
      {"zoom out", {ctrl, "-"}, "-"},
      {"developer tools", {"\uE03C"}, "F12"},
      {"inspector", {ctrl, shift, "I"}, "I"},
      {"back", {alt, "\uE012"}, "ArrowLeft"},
  };
  for (const Chord& c : chords) {
    page("__seen_keys = []; return true;");
    ASSERT_EQ(driver_->perform(chord_actions(c.keys)), nullptr) << c.what;
    EXPECT_TRUE(wait_until(
        [&] {
          return page("return __seen_keys.includes(" + json(c.seen).dump() + ");") == json(true);
        },
        5000))
        << c.what;
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a reload would have begun
    EXPECT_EQ(page("return window.__kept || null;"), json("marker")) << c.what << ": reloaded";
    const json w = probe_->window();
    EXPECT_EQ(w["zoom"], before["zoom"]) << c.what;
    EXPECT_EQ(w["toplevels"], before["toplevels"]) << c.what << ": a window opened";
    EXPECT_EQ(w["menus_open"], 0) << c.what;
  }

  // A right click of the X server's own pointer reaches the page, and no menu
  // opens over it.
  page("__seen_keys = []; return true;");
  const json w = probe_->window();
  Child right_click({"xdotool", "mousemove", "--sync", std::to_string(w.value("x", 0) + 200),
                     std::to_string(w.value("y", 0) + 200), "click", "3"},
                    env_);
  ASSERT_EQ(right_click.wait(10000), 0);
  EXPECT_TRUE(wait_until(
      [&] { return page("return __seen_keys.includes('contextmenu');") == json(true); }, 5000));
  EXPECT_FALSE(wait_until([&] { return probe_->window().value("menus_open", 0) > 0; }, 2000))
      << "the browser's context menu opened";
  if (probe_->window().value("menus_open", 0) > 0) {
    Child esc({"xdotool", "key", "Escape"}, env_);
    esc.wait(5000);
  }

  // Copy, paste and select-all in a text field.
  ASSERT_EQ(page("const t = document.createElement('input'); t.id = 'edit';"
                 "document.body.appendChild(t); t.focus(); return document.activeElement === t;"),
            json(true));
  using Keys = std::vector<std::string>;
  const std::vector<Keys> typed = {{"a"},       {"b"},       {ctrl, "a"}, {ctrl, "c"}, {"\uE010"},
                                   {ctrl, "v"}, {ctrl, "a"}, {ctrl, "x"}, {ctrl, "v"}, {ctrl, "v"}};
  for (const Keys& keys : typed)
    ASSERT_EQ(driver_->perform(chord_actions(keys)), nullptr);
  EXPECT_TRUE(wait_until(
      [&] { return page("return document.getElementById('edit').value;") == json("abababab"); },
      5000))
      << page("return document.getElementById('edit').value;").dump();
  EXPECT_EQ(page("return window.__kept || null;"), json("marker"));
}

} // namespace
