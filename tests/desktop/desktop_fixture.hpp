#pragma once
// The fixture of the desktop program's end-to-end tests: a fresh machine, an X
// server of its own, the program's environment, the shell's probe and a
// WebDriver session on the real web view.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "build_settings.hpp"
#include "desktop_harness.hpp"
#include "engine_setup/render_devices.hpp"
#include "file_bytes.hpp"
#include "machine_fixture.hpp"
#include "machine_state.hpp"
#include "sim_machine.hpp"

namespace desktop_test {

namespace fs = std::filesystem;

using testsupport::read_text;

inline json json_file(const fs::path& path) { return json::parse(read_text(path), nullptr, false); }

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The band's Filter line ("Filter 6: ... Gain -2.0 dB ..."); empty when absent.
inline std::string filter_line(const std::string& text, int band) {
  const std::string head = "Filter " + std::to_string(band + 1) + ": ";
  for (const auto& line : lines_of(text))
    if (line.rfind(head, 0) == 0)
      return line;
  return "";
}

// Ids of the machine's render devices that carry the engine, read as the set-up does.
inline std::vector<std::string> attached() {
  testsupport::ScopedEnv admin("AURVIK_TOKEN", "admin");
  return aurvik::engine_attached_devices(false);
}

inline bool on_path(const char* tool) {
  Child c({"sh", "-c", std::string("command -v ") + tool + " >/dev/null"}, {});
  auto code = c.wait(5000);
  return code && *code == 0;
}

// Whether the program embeds the interface's own page (else the stand-in page
// of a build made without the interface, which has none of its controls).
#ifndef AURVIK_EMBEDS_INTERFACE
#define AURVIK_EMBEDS_INTERFACE 0
#endif
constexpr bool EMBEDS_INTERFACE = AURVIK_EMBEDS_INTERFACE != 0;

// Skips a test that drives the interface's own page when the build embeds the stand-in.
#define SKIP_WITHOUT_INTERFACE()                                                                   \
  do {                                                                                             \
    if (!::desktop_test::EMBEDS_INTERFACE)                                                         \
      GTEST_SKIP() << "this test drives the interface's own page, but the program embeds the "     \
                      "stand-in page: build ui/ first (npm ci && npm run build in ui/, as "        \
                      "scripts/build.sh does) and configure again";                                \
  } while (0)

class DesktopTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (needs_interface())
      SKIP_WITHOUT_INTERFACE();
    for (const char* tool : {"Xvfb", "WebKitWebDriver", "xdotool", "import"})
      if (!on_path(tool))
        GTEST_SKIP() << tool << " is not installed";
    work_ = testsupport::make_temp_dir("aurvik-desktop");
    machine_ = std::make_unique<testsupport::TempMachine>(scenario());
    const auto [width, height] = screen();
    ASSERT_TRUE(xvfb_.start(width, height)) << "Xvfb did not start";
    fs::create_directories(work_ / "run");
    ::chmod((work_ / "run").c_str(), 0700);
    fs::create_directories(work_ / "home");
    // The desktop's own settings, as GTK reads them: a player who has turned the
    // desktop's animations off, unless the test is about motion. The web view takes
    // the page's reduced-motion preference from there, and the interface then plays
    // none of its endless CSS animations, which a machine without a graphics card
    // draws in software for every frame.
    fs::create_directories(work_ / "home" / "config" / "gtk-3.0");
    std::ofstream(work_ / "home" / "config" / "gtk-3.0" / "settings.ini")
        << "[Settings]\ngtk-enable-animations=" << (motion() ? "true" : "false") << "\n";
    env_ = {
        {"DISPLAY", xvfb_.display()},
        {"AURVIK_MACHINE", machine_->root().string()},
        {"AURVIK_SHELL_PROBE", (work_ / "probe.sock").string()},
        {"XDG_RUNTIME_DIR", (work_ / "run").string()},
        {"HOME", (work_ / "home").string()},
        {"XDG_CACHE_HOME", (work_ / "home" / "cache").string()},
        {"XDG_CONFIG_HOME", (work_ / "home" / "config").string()},
        // The software renderer's compiled shaders are kept for every test, as
        // a player's machine keeps them from one start to the next: compiling
        // them afresh costs each web process many seconds of a core.
        {"MESA_SHADER_CACHE_DIR", (fs::path(AURVIK_BINARY_DIR) / "desktop-shader-cache").string()},
        // GStreamer's list of its plug-ins likewise: made afresh, it takes a scan
        // of every plug-in at each start. (GStreamer replaces the file whole, so
        // the two lanes never read half of one.)
        {"GST_REGISTRY", (fs::path(AURVIK_BINARY_DIR) / "desktop-gst-registry.bin").string()},
        {"XDG_DATA_HOME", (work_ / "home" / "data").string()},
        {"GDK_BACKEND", "x11"},
        {"NO_AT_BRIDGE", "1"},
    };
    // Without a graphics card the web view's compositor runs the page's layers
    // through the software GL driver, which costs each start seconds of a core;
    // painting the page directly is enough for what a test that is not about
    // motion checks. The tests that keep motion keep the player's compositor too.
    if (!motion())
      env_["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
    probe_ = std::make_unique<Probe>(work_ / "probe.sock");
    // No test reaches an outside address: every host the build names (the
    // watcher's flags fetch among them) goes to a closed local port unless the
    // test routes it to a peer of its own.
    sim::reset_machine_cache();
    ASSERT_TRUE(testsupport::edit_state("settings.json", [&](json& settings) {
      for (const char* url : {build_settings::COLLECT_URL, build_settings::WEB_URL,
                              build_settings::DIAG_FLAGS_URL, build_settings::UPDATE_INSTALLER_URL})
        settings["routes"][host_of(url) + ":443"] = "127.0.0.1:1";
    }));
  }

  void TearDown() override {
    driver_.reset();
    app_ = Child();
    if (HasFailure() && !page_crash_expected_ && !work_.empty() &&
        read_text(work_ / "app.log").find(PAGE_CRASH_MARK) != std::string::npos)
      note_page_crash();
    if (!HasFailure() && !work_.empty()) {
      std::error_code ec;
      fs::remove_all(work_, ec);
    } else if (!work_.empty()) {
      std::ifstream log(work_ / "app.log");
      std::cerr << "program output:\n" << log.rdbuf() << "\n";
    }
    machine_.reset();
  }

  // What the shell prints when the page's web process has ended under it.
  static constexpr const char* PAGE_CRASH_MARK = "aurvik: the web view's process ended (";

  // A failed test whose page's web process died under it (the software GL
  // driver of a machine without a graphics card has been seen to crash it)
  // is listed in PAGE_CRASHES, so that the test command can tell that apart
  // from a fault of the program's and run the test once more: the WebDriver
  // session ends with the page, whatever the program does about it.
  void note_page_crash() const {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::ofstream(fs::path(AURVIK_BINARY_DIR) / PAGE_CRASHES, std::ios::app)
        << info->test_suite_name() << "." << info->name() << "\n";
    std::cerr << "the page's web process ended during this test: listed in " << PAGE_CRASHES
              << "\n";
  }
  static constexpr const char* PAGE_CRASHES = "desktop-page-crashes.txt";

  static std::string host_of(std::string url) {
    url = url.substr(url.find("://") + 3);
    return url.substr(0, url.find_first_of(":/"));
  }
  // A fixture whose tests drive the interface's own page (its controls, its
  // first-run guide) says so here.
  virtual bool needs_interface() const { return false; }
  // Whether the desktop lets the page animate: a test whose point is motion, or
  // the path a player with the system's defaults takes, says so here.
  virtual bool motion() const { return false; }
  virtual std::pair<int, int> screen() const { return {1920, 1080}; }
  virtual sim::Scenario scenario() const { return {}; }
  fs::path program() const { return testsupport::bin_dir() / "aurvik"; }
  fs::path data_dir() const {
    return machine_->c("Users/player/AppData/Roaming/pro.pelloran.aurvik");
  }

  Child launch(std::vector<std::string> args = {}) {
    args.insert(args.begin(), program().string());
    return Child(args, env_, work_ / "app.log");
  }

  // The setup step has run once the tray icon exists.
  bool wait_ready() {
    return wait_until([&] { return probe_->tray().value("exists", false); }, 30000);
  }
  bool wait_visible(bool visible) {
    return wait_until([&] { return probe_->window().value("visible", !visible) == visible; },
                      15000);
  }

  void start_driver() {
    driver_ = std::make_unique<WebDriver>();
    ASSERT_TRUE(driver_->start(env_, work_ / "app.log")) << "WebKitWebDriver did not start";
    ASSERT_TRUE(driver_->new_session(program(), {})) << driver_->last_error();
    ASSERT_TRUE(wait_ready());
    settle();
    // The page sees the desktop's setting (else it would animate unasked, or not
    // animate where the test is about motion). A web process still compiling its
    // first shaders on a busy machine can leave a script unanswered a while.
    json reduced;
    ASSERT_TRUE(wait_until(
        [&] {
          reduced = driver_->run("return matchMedia('(prefers-reduced-motion: reduce)').matches;");
          return reduced.is_boolean();
        },
        60000))
        << reduced.dump();
    ASSERT_EQ(reduced, json(!motion()));
  }

  // The page sends its own commands when it starts (its preferences among
  // them); a test begins once they have stopped coming for a second.
  void settle() {
    uint64_t last = UINT64_MAX;
    auto since = std::chrono::steady_clock::now();
    wait_until(
        [&] {
          const uint64_t n = probe_->window().value("page_commands", uint64_t(0));
          if (n != last) {
            last = n;
            since = std::chrono::steady_clock::now();
          }
          return std::chrono::steady_clock::now() - since > std::chrono::seconds(1);
        },
        15000);
  }

  // Once the splash has gone a fresh profile's page opens the first-run guide;
  // skipping it leaves the page a returning player sees. False when the page
  // never got past both. (Checked before the splash has gone, the guide would
  // not be there yet and would open over the test's first gesture.)
  bool skip_first_run_guide() {
    return wait_until(
        [&] {
          return driver_->run(
                     "if (document.querySelector('.boot')) return false;"
                     "const s = document.querySelector('.onb-skip');"
                     "if (s) s.click();"
                     "return !!document.querySelector('.topbar') &&"
                     "  !document.querySelector('.onb-back') &&"
                     "  document.querySelector('.app:not([data-onboarding])') !== null;") ==
                 json(true);
        },
        60000); // a loaded machine can hold the splash and the guide's entrance that long
  }

  // Records the named events in the page, for `recorded` to read back.
  void record_events(const std::vector<std::string>& names) {
    for (const auto& n : names)
      driver_->run("window.__seen = window.__seen || {}; window.__seen['" + n +
                   "'] = [];"
                   "window.__AURVIK__.listen('" +
                   n + "', p => window.__seen['" + n +
                   "'].push(p === undefined ? null : p)); return true;");
  }
  json recorded(const std::string& name) {
    return driver_->run("return (window.__seen || {})['" + name + "'] || [];");
  }

  // "reachable" when the element the selector finds is enabled, lies in the
  // view (it is scrolled there first), is what a pointer at its centre reaches
  // and no animation of a set length moves it or what holds it; else what
  // stands in the way.
  json reachability(const std::string& css) {
    return driver_->run(
        "const b = document.querySelector(" + json(css).dump() +
        ");"
        "if (!b) return 'absent';"
        "if (b.disabled) return 'disabled';"
        "for (let e = b; e; e = e.parentElement)"
        "  if (e.getAnimations().some(a => a.playState === 'running' &&"
        "      a.effect && a.effect.getComputedTiming().endTime !== Infinity))"
        "    return 'moving: ' + e.className;"
        "let r = b.getBoundingClientRect();"
        "if (r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth) {"
        "  b.scrollIntoView({block: 'center', inline: 'center'});"
        "  return 'scrolled into view';"
        "}"
        "const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
        "if (hit && b.contains(hit)) return 'reachable';"
        "return 'covered by ' + (hit ? hit.outerHTML.slice(0, 200) : 'nothing');");
  }

  // Presses the element with the real pointer (a WebDriver element click) once
  // it is reachable; empty on success, else why not.
  std::string press(const std::string& css, int timeout_ms = 20000) {
    json seen;
    if (!wait_until([&] { return (seen = reachability(css)) == json("reachable"); }, timeout_ms))
      return css + " never became reachable: " + seen.dump();
    const json pressed = driver_->click(css);
    return pressed.is_null() ? std::string() : css + ": " + pressed.dump();
  }

  // Clicks the element with the X server's own pointer (xdotool) at its centre
  // on the screen, once it is reachable: for a press after which the driver
  // would wait on a window that has gone (the close button hides it). Empty on
  // success, else why not.
  std::string x_click(const std::string& css, int timeout_ms = 20000) {
    json seen;
    if (!wait_until([&] { return (seen = reachability(css)) == json("reachable"); }, timeout_ms))
      return css + " never became reachable: " + seen.dump();
    const json at = driver_->run("const r = document.querySelector(" + json(css).dump() +
                                 ").getBoundingClientRect();"
                                 "return {x: r.left + r.width / 2, y: r.top + r.height / 2};");
    const json w = probe_->window();
    if (!at.is_object() || !w.contains("x"))
      return css + ": no position (" + at.dump() + ", " + w.dump() + ")";
    const double zoom = w.value("zoom", 1.0);
    const int x = w.value("x", 0) + int(at.value("x", 0.0) * zoom);
    const int y = w.value("y", 0) + int(at.value("y", 0.0) * zoom);
    Child click(
        {"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"},
        env_);
    const auto code = click.wait(10000);
    return code == 0 ? std::string() : css + ": xdotool failed";
  }

  // The handle's centre in the viewport once a pointer there would reach it
  // (the splash has gone and the engine's status has enabled it); null otherwise.
  json reachable_handle(int band) {
    return driver_->run("const n = document.querySelector('.node[data-band=\"" +
                        std::to_string(band) +
                        "\"]');"
                        "if (!n || n.disabled) return null;"
                        "const r = n.getBoundingClientRect();"
                        "const x = Math.round(r.left + r.width / 2),"
                        "      y = Math.round(r.top + r.height / 2);"
                        "const hit = document.elementFromPoint(x, y);"
                        "if (!hit || hit.closest('.node') !== n) return null;"
                        "const p = n.closest('.plot').getBoundingClientRect();"
                        "return {x, y, bottom: Math.round(p.bottom)};");
  }

  // A mouse drag of the handle (as reachable_handle gives it) from its centre
  // to 20 px below the plot, as the actions of one pointer.
  static json drag_below_plot(const json& handle) {
    const int x = handle["x"], y = handle["y"], below = int(handle["bottom"]) + 20;
    return json::array(
        {{{"type", "pointer"},
          {"id", "mouse"},
          {"parameters", {{"pointerType", "mouse"}}},
          {"actions",
           {{{"type", "pointerMove"}, {"x", x}, {"y", y}, {"origin", "viewport"}},
            {{"type", "pointerDown"}, {"button", 0}},
            {{"type", "pointerMove"},
             {"x", x},
             {"y", (y + below) / 2},
             {"origin", "viewport"},
             {"duration", 100}},
            {{"type", "pointerMove"}, {"x", x}, {"y", below}, {"origin", "viewport"}},
            {{"type", "pointerUp"}, {"button", 0}}}}}});
  }

  // Holds the keys down on the X keyboard a moment, as a person presses a hot key.
  void press_keys(const std::string& combo, int hold_ms = 400) {
    Child down({"xdotool", "keydown", combo}, env_);
    down.wait(5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    Child up({"xdotool", "keyup", combo}, env_);
    up.wait(5000);
  }
  // The same for a press the program must answer: the keys stay down until
  // `answered` holds and a moment longer, so that a program that looks at the
  // keyboard late on a loaded machine still finds them down (and a held key
  // is seen to toggle once). False when it never answered.
  bool press_keys_until(const std::string& combo, const std::function<bool()>& answered,
                        int then_hold_ms = 300) {
    Child down({"xdotool", "keydown", combo}, env_);
    down.wait(5000);
    const bool seen = wait_until(answered, 15000);
    std::this_thread::sleep_for(std::chrono::milliseconds(then_hold_ms));
    Child up({"xdotool", "keyup", combo}, env_);
    up.wait(5000);
    return seen;
  }

  // A left click (pressed and released) on the tray icon.
  void tray_left_click() {
    probe_->ask({{"op", "tray-click"}, {"button", "left"}, {"state", "down"}});
    probe_->ask({{"op", "tray-click"}, {"button", "left"}, {"state", "up"}});
  }

  // invoke through the page; {"ok": value} or {"err": text}.
  json invoke(const std::string& cmd, const json& args) {
    return driver_->run_async("window.__AURVIK__.invoke(" + json(cmd).dump() + ", " + args.dump() +
                              ").then(v => done({ok: v === undefined ? null : v}), "
                              "e => done({err: e}));");
  }
  // A raw message on the bridge's channel, as any script of the page could send.
  json raw_message(const std::string& text) {
    return driver_->run_async(
        "window.webkit.messageHandlers.aurvik.postMessage(" + json(text).dump() +
        ").then(v => done(JSON.parse(v)), e => done({transport: String(e)}));");
  }

  bool page_crash_expected_ = false; // the test ends the web process itself
  fs::path work_;
  std::unique_ptr<testsupport::TempMachine> machine_;
  Xvfb xvfb_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<Probe> probe_;
  std::unique_ptr<WebDriver> driver_;
  Child app_;
};

// The engine installed and attached to the default output, as after a set-up.
class EngineAttachedTest : public DesktopTest {
protected:
  bool needs_interface() const override { return true; }
  sim::Scenario scenario() const override {
    sim::Scenario s;
    s.engine_installed = true;
    s.devices = sim::default_devices();
    s.devices[0].engine_attached = true; // the first active device is the default
    return s;
  }
  fs::path config_dir() const { return machine_->c("Program Files/EqualizerAPO/config"); }
  std::string engine_text() const { return read_text(config_dir() / "aurvik.txt"); }
};

} // namespace desktop_test
