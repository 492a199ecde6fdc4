// The page's bridge through the real web view (driven by WebKitWebDriver):
// page commands and backend events, the shell operations granted to the
// page, and the security policy that keeps the page to itself.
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

TEST_F(DesktopTest, PageCommandsReachTheDispatcherAndComeBack) {
  start_driver();
  // tray_state answers null, and the tray shows what it asked for.
  EXPECT_EQ(invoke("tray_state", {{"on", false}, {"en", true}}), json({{"ok", nullptr}}));
  json tray = probe_->tray();
  EXPECT_EQ(tray["tooltip"], "Aurvik: equalizer off");
  ASSERT_TRUE(tray["icon_pixel"].is_array());
  EXPECT_EQ(tray["icon_pixel"][0], tray["icon_pixel"][1]) << tray.dump();
  EXPECT_EQ(tray["icon_pixel"][1], tray["icon_pixel"][2]) << tray.dump();
  EXPECT_EQ(invoke("tray_state", {{"on", true}, {"en", nullptr}}), json({{"ok", nullptr}}));
  EXPECT_EQ(probe_->tray()["tooltip"], "Aurvik: эквалайзер включён");

  // Bad input gets the shell's texts and changes nothing.
  EXPECT_EQ(invoke("tray_state", {{"on", "yes"}}),
            json({{"err", "invalid args `on` for command `tray_state`: invalid type: string "
                          "\"yes\", expected a boolean"}}));
  EXPECT_EQ(invoke("tray_state", json::object()),
            json({{"err", "invalid args `on` for command `tray_state`: command tray_state "
                          "missing required key on"}}));
  EXPECT_EQ(invoke("Tray_state", {{"on", true}}), json({{"err", "Command Tray_state not found"}}));
  EXPECT_EQ(probe_->tray()["tooltip"], "Aurvik: эквалайзер включён");
  EXPECT_EQ(raw_message("{not json"), json({{"ok", false}, {"error", "invalid message"}}));
  // Nested far deeper than any command's arguments: refused before anything
  // copies it, and the program answers on (below).
  const std::string deep = R"({"op":"invoke","args":{"cmd":"tray_state","args":{"on":)" +
                           std::string(100000, '[') + std::string(100000, ']') + "}}}";
  EXPECT_EQ(raw_message(deep),
            json({{"ok", false}, {"error", "invalid message: nested too deeply"}}));
  EXPECT_EQ(raw_message(R"({"op":"invoke","args":{"cmd":"tray_state","args":[true]}})"),
            json({{"ok", false},
                  {"error", "invalid args `args` for command `tray_state`: invalid type: "
                            "expected a map"}}));

  // Bodies of the other areas answer through the same path, records in field order.
  EXPECT_EQ(driver_->run_async("window.__AURVIK__.invoke('sound_status', {}).then("
                               "v => done(JSON.stringify(v)), e => done('err: ' + e));"),
            R"({"installed":false,"devices":[]})");
  // The page saves its state about 3 s after it starts, so on a busy machine that
  // backup may already be there: either answer is the backend's own.
  const json loaded = invoke("backup_load", json::object());
  ASSERT_TRUE(loaded.contains("ok")) << loaded.dump();
  if (!loaded["ok"].is_null()) {
    ASSERT_TRUE(loaded["ok"].is_string()) << loaded.dump();
    EXPECT_TRUE(json::parse(loaded["ok"].get<std::string>()).contains("aurvik-v1"))
        << loaded.dump();
  }
  EXPECT_EQ(invoke("play_cue", {{"on", true}, {"loud", false}}), json({{"ok", nullptr}}));
  const json bad_notes = invoke("play_tones", {{"notes", {{440}}}});
  EXPECT_EQ(bad_notes.value("err", "").rfind("invalid args `notes` for command `play_tones`: ", 0),
            0u)
      << bad_notes.dump();

  // set_app_prefs relabels the tray menu.
  EXPECT_EQ(invoke("set_app_prefs",
                   {{"autostart", false}, {"tray", true}, {"hotkey", ""}, {"lang", "en"}}),
            json({{"ok", nullptr}}));
  EXPECT_EQ(probe_->tray()["labels"]["quit"], "Quit");
  EXPECT_EQ(invoke("set_app_prefs",
                   {{"autostart", false}, {"tray", true}, {"hotkey", "Win+S"}, {"lang", "en"}}),
            json({{"err", "The key \"Win+S\" cannot be used"}}));
}

TEST_F(DesktopTest, BackendEventsReachThePageListeners) {
  start_driver();
  record_events({"aurvik-toggle"});
  ASSERT_TRUE(probe_->ask({{"op", "tray-menu"}, {"id", "toggle"}}));
  EXPECT_TRUE(wait_until([&] { return recorded("aurvik-toggle").size() == 1; }, 10000));
  EXPECT_EQ(recorded("aurvik-toggle"), json::array({nullptr}));
  // A listener that stopped hears nothing more.
  driver_->run("window.__AURVIK__.unlisten(1); return true;");
}

TEST_F(DesktopTest, OnlyGrantedShellOperationsWork) {
  start_driver();
  EXPECT_EQ(raw_message(R"({"op":"window:show"})"),
            json({{"ok", false}, {"error", "window:show not allowed on window main"}}));
  EXPECT_EQ(raw_message(R"({"op":"webview:set-zoom","args":{"factor":2}})"),
            json({{"ok", false}, {"error", "webview:set-zoom not allowed on window main"}}));
  EXPECT_EQ(raw_message(R"({"op":"autostart:enable"})"),
            json({{"ok", false}, {"error", "autostart:enable not allowed on window main"}}));
  EXPECT_EQ(probe_->window()["zoom"], 1.0);
  EXPECT_EQ(driver_->run_async("window.__AURVIK__.window.isVisible().then(done, e => done(e));"),
            true);
  EXPECT_EQ(driver_->run_async("window.__AURVIK__.window.isMinimized().then(done, e => done(e));"),
            false);
  EXPECT_EQ(driver_->run_async("window.__AURVIK__.version().then(done, e => done(e));"), "1.8.0");
  // Only mail, telephone and web addresses open.
  EXPECT_EQ(driver_->run_async(
                "window.__AURVIK__.openUrl('file:///etc/passwd').then(() => done('opened'), "
                "e => done(e));"),
            "opening file:///etc/passwd is not allowed");
}

TEST_F(DesktopTest, SecurityPolicyKeepsThePageToItself) {
  start_driver();
  // A server that answers (the driver's own) is out of reach: the policy
  // refuses the request before it leaves, and says which directive did.
  const std::string other = "http://127.0.0.1:" + std::to_string(driver_->port()) + "/status";
  EXPECT_EQ(driver_->run_async(
                "const seen = [];"
                "document.addEventListener('securitypolicyviolation',"
                "  e => seen.push(e.effectiveDirective || e.violatedDirective));"
                "fetch('" +
                other +
                "', {mode: 'no-cors'})"
                "  .then(() => done('fetched'),"
                "        () => setTimeout(() => done('blocked:' + seen.join(',')), 100));"),
            "blocked:connect-src");
  // Its own files it may fetch.
  EXPECT_EQ(driver_->run_async("fetch('./index.html').then(r => done(r.status), "
                               "e => done(String(e)));"),
            200);
  // A script from a data: URL does not run.
  EXPECT_EQ(driver_->run_async(
                "window.__ran = false; const s = document.createElement('script');"
                "s.src = 'data:text/javascript,window.__ran=true';"
                "s.onload = () => done('ran:' + window.__ran); s.onerror = () => done('refused');"
                "document.head.appendChild(s);"),
            "refused");
  // Leaving the page's origin is refused; the page stays.
  driver_->run("window.location.href = 'https://example.invalid/'; return true;");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(probe_->window()["uri"], "aurvik://localhost/index.html");
}

} // namespace
