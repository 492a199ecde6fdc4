#pragma once
// The fixture of the desktop program's end-to-end tests: a fresh machine, an X
// server of its own, the program's environment, the shell's probe and a
// WebDriver session on the real web view.
#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "build_settings.hpp"
#include "desktop_harness.hpp"
#include "machine.hpp"
#include "machine_fixture.hpp"
#include "sim_machine.hpp"

namespace desktop_test {

namespace fs = std::filesystem;

inline std::string file_text(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline json json_file(const fs::path &path) { return json::parse(file_text(path), nullptr, false); }

inline bool on_path(const char *tool) {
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
#define SKIP_WITHOUT_INTERFACE()                                                                  \
  do {                                                                                            \
    if (!::desktop_test::EMBEDS_INTERFACE)                                                        \
      GTEST_SKIP() << "this test drives the interface's own page, but the program embeds the "    \
                      "stand-in page: build ui/ first (npm ci && npm run build in ui/, as "        \
                      "scripts/build.sh does) and configure again";                               \
  } while (0)

class DesktopTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (needs_interface())
      SKIP_WITHOUT_INTERFACE();
    for (const char *tool : {"Xvfb", "WebKitWebDriver", "xdotool", "import"})
      if (!on_path(tool))
        GTEST_SKIP() << tool << " is not installed";
    work_ = testsupport::make_temp_dir("aurvik-desktop");
    machine_ = std::make_unique<testsupport::TempMachine>(scenario());
    const auto [width, height] = screen();
    ASSERT_TRUE(xvfb_.start(width, height)) << "Xvfb did not start";
    fs::create_directories(work_ / "run");
    ::chmod((work_ / "run").c_str(), 0700);
    fs::create_directories(work_ / "home");
    env_ = {
        {"DISPLAY", xvfb_.display()},
        {"AURVIK_MACHINE", machine_->root().string()},
        {"AURVIK_SHELL_PROBE", (work_ / "probe.sock").string()},
        {"XDG_RUNTIME_DIR", (work_ / "run").string()},
        {"HOME", (work_ / "home").string()},
        {"XDG_CACHE_HOME", (work_ / "home" / "cache").string()},
        // The software renderer's compiled shaders are kept for every test, as
        // a player's machine keeps them from one start to the next: compiling
        // them afresh costs each web process many seconds of a core.
        {"MESA_SHADER_CACHE_DIR", (fs::path(AURVIK_BINARY_DIR) / "desktop-shader-cache").string()},
        {"XDG_DATA_HOME", (work_ / "home" / "data").string()},
        {"GDK_BACKEND", "x11"},
        {"NO_AT_BRIDGE", "1"},
    };
    probe_ = std::make_unique<Probe>(work_ / "probe.sock");
    // No test reaches an outside address: every host the build names (the
    // watcher's flags fetch among them) goes to a closed local port unless the
    // test routes it to a peer of its own.
    sim::reset_machine_cache();
    ASSERT_TRUE(sim::update_doc("settings.json", [&](json &settings) {
      for (const char *url : {build_settings::COLLECT_URL, build_settings::WEB_URL,
                              build_settings::DIAG_FLAGS_URL, build_settings::UPDATE_INSTALLER_URL})
        settings["routes"][host_of(url) + ":443"] = "127.0.0.1:1";
      return true;
    }));
  }

  void TearDown() override {
    driver_.reset();
    app_ = Child();
    if (!HasFailure() && !work_.empty()) {
      std::error_code ec;
      fs::remove_all(work_, ec);
    } else if (!work_.empty()) {
      std::ifstream log(work_ / "app.log");
      std::cerr << "program output:\n" << log.rdbuf() << "\n";
    }
    machine_.reset();
  }

  static std::string host_of(std::string url) {
    url = url.substr(url.find("://") + 3);
    return url.substr(0, url.find_first_of(":/"));
  }
  // A fixture whose tests drive the interface's own page (its controls, its
  // first-run guide) says so here.
  virtual bool needs_interface() const { return false; }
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
          return driver_->run("if (document.querySelector('.boot')) return false;"
                              "const s = document.querySelector('.onb-skip');"
                              "if (s) s.click();"
                              "return !!document.querySelector('.topbar') &&"
                              "  !document.querySelector('.onb-back') &&"
                              "  document.querySelector('.app:not([data-onboarding])') !== null;") ==
                 json(true);
        },
        30000);
  }

  // Records the named events in the page, for `recorded` to read back.
  void record_events(const std::vector<std::string> &names) {
    for (const auto &n : names)
      driver_->run("window.__seen = window.__seen || {}; window.__seen['" + n +
                   "'] = [];"
                   "window.__AURVIK__.listen('" +
                   n + "', p => window.__seen['" + n +
                   "'].push(p === undefined ? null : p)); return true;");
  }
  json recorded(const std::string &name) {
    return driver_->run("return (window.__seen || {})['" + name + "'] || [];");
  }

  // invoke through the page; {"ok": value} or {"err": text}.
  json invoke(const std::string &cmd, const json &args) {
    return driver_->run_async("window.__AURVIK__.invoke(" + json(cmd).dump() + ", " + args.dump() +
                              ").then(v => done({ok: v === undefined ? null : v}), "
                              "e => done({err: e}));");
  }
  // A raw message on the bridge's channel, as any script of the page could send.
  json raw_message(const std::string &text) {
    return driver_->run_async(
        "window.webkit.messageHandlers.aurvik.postMessage(" + json(text).dump() +
        ").then(v => done(JSON.parse(v)), e => done({transport: String(e)}));");
  }

  fs::path work_;
  std::unique_ptr<testsupport::TempMachine> machine_;
  Xvfb xvfb_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<Probe> probe_;
  std::unique_ptr<WebDriver> driver_;
  Child app_;
};

} // namespace desktop_test
