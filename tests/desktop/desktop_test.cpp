// The real desktop program under its own X server: window, tray, single
// instance, the page's bridge through the real web view (driven by
// WebKitWebDriver), the security policy, the hot key, local storage, the
// record of an unclean exit, and the engine text an equalizer handle writes.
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

TEST_F(DesktopTest, ShowsItsFramelessWindowCentredAtItsSize) {
  app_ = launch();
  ASSERT_TRUE(wait_ready());
  ASSERT_TRUE(wait_visible(true));
  ASSERT_TRUE(wait_until(
      [&] { return probe_->window().value("uri", "") == "aurvik://localhost/index.html"; }, 15000));
  const json w = probe_->window();
  EXPECT_EQ(w["decorated"], false);
  EXPECT_EQ(w["title"], "Aurvik");
  // A 1920 x 1080 screen holds 1100 x 680, so the window keeps it, centred.
  EXPECT_EQ(w["width"], 1100);
  EXPECT_EQ(w["height"], 680);
  EXPECT_EQ(w["x"], (1920 - 1100) / 2);
  EXPECT_EQ(w["y"], (1080 - 680) / 2);
  EXPECT_EQ(w["zoom"], 1.0);

  // Let the page start and paint, then keep a picture of the screen for people
  // to look at.
  settle();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const fs::path shots = fs::path(AURVIK_BINARY_DIR) / "desktop-screenshots";
  fs::create_directories(shots);
  ASSERT_TRUE(screenshot(xvfb_.display(), shots / "main-window.png"));
  // Inside the window the page is drawn; around it the screen stays black.
  const std::string convert = fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
  Child inside({convert, (shots / "main-window.png").string(), "-crop", "1100x680+410+200",
                "-format", "%[fx:mean>0.02]", "info:" + (work_ / "inside.txt").string()},
               {});
  ASSERT_EQ(inside.wait(30000), 0);
  std::ifstream in(work_ / "inside.txt");
  std::string painted;
  in >> painted;
  EXPECT_EQ(painted, "1");
}

TEST_F(DesktopTest, WhereThePageHasPaintedNothingTheWindowShowsTheInterfacesGround) {
  start_driver();
  ASSERT_TRUE(wait_visible(true));
  // A page that draws nothing, not even a ground of its own, shows what the
  // window shows before the interface's first paint: that is the interface's
  // own dark ground, so the window never opens white. The page is first made
  // red all over, so that the screen is seen to follow it, then left for the
  // blank page.
  const json w = probe_->window();
  const int x = w["x"], y = w["y"], width = w["width"], height = w["height"];
  const struct {
    const char* where;
    int x, y;
  } points[] = {
      {"the centre", width / 2, height / 2},
      {"the top left", 4, 4},
      {"the bottom right", width - 5, height - 5},
  };
  const fs::path shot = work_ / "bare-page.png";
  std::string seen;
  // The colours at the points once `done` holds for them (or at the limit).
  auto colours_once = [&](const std::function<bool(const std::vector<std::string>&)>& done) {
    std::vector<std::string> colours;
    wait_until(
        [&] {
          colours.clear();
          if (!screenshot(xvfb_.display(), shot))
            return false;
          for (const auto& p : points)
            colours.push_back(pixel_at(shot, x + p.x, y + p.y));
          return done(colours);
        },
        15000);
    return colours;
  };
  ASSERT_EQ(driver_->run("document.querySelectorAll('style, link[rel=stylesheet]')"
                         "  .forEach(e => e.remove());"
                         "document.body.replaceChildren();"
                         "for (const e of [document.documentElement, document.body])"
                         "  e.removeAttribute('style'), e.removeAttribute('class');"
                         "document.documentElement.style.background = '#ff0000';"
                         "return true;"),
            true);
  const std::vector<std::string> red(std::size(points), "ff0000");
  ASSERT_EQ(colours_once([&](const auto& c) { return c == red; }), red)
      << "the screen follows the page";
  // A page of nothing at all: the blank page, which the shell lets a test
  // session open.
  driver_->run("setTimeout(() => { location.href = 'about:blank'; }, 0); return true;");
  ASSERT_TRUE(
      wait_until([&] { return probe_->window().value("uri", "") == "about:blank"; }, 15000));
  const std::vector<std::string> ground(std::size(points), "07080d");
  const auto bare = colours_once([](const auto& c) {
    return std::find(c.begin(), c.end(), "ff0000") == c.end() &&
           std::find(c.begin(), c.end(), "") == c.end();
  });
  EXPECT_EQ(bare, ground) << "at the centre, top left and bottom right";
  std::cerr
      << driver_->run(
             "return document.documentElement.outerHTML.slice(0, 2000) + ' | ' + getComputedStyle(document.documentElement).colorScheme + ' ' + document.styleSheets.length + ' ' + document.adoptedStyleSheets.length;")
      << "\n";
}

class SmallScreenTest : public DesktopTest {
protected:
  std::pair<int, int> screen() const override { return {1280, 720}; }
};

TEST_F(SmallScreenTest, WindowAndZoomFitTheMonitor) {
  app_ = launch();
  ASSERT_TRUE(wait_ready());
  ASSERT_TRUE(wait_visible(true));
  // 1280 x 720 at scale 1: c = 0.9741, so 1072 x 662, centred; the page zoom
  // follows the window: min(1072 / 1100, 662 / 680).
  ASSERT_TRUE(wait_until([&] { return probe_->window()["width"] == 1072; }, 10000))
      << probe_->window().dump();
  const json w = probe_->window();
  EXPECT_EQ(w["height"], 662);
  EXPECT_EQ(w["x"], (1280 - 1072) / 2);
  EXPECT_EQ(w["y"], (720 - 662) / 2);
  EXPECT_TRUE(wait_until(
      [&] { return std::abs(probe_->window().value("zoom", 0.0) - 662.0 / 680) < 1e-9; }, 10000))
      << probe_->window().dump();
}

TEST_F(DesktopTest, APressOnADragRegionMovesTheWindow) {
  start_driver();
  ASSERT_TRUE(wait_visible(true));
  // Whatever page is built in: a marked bar along the top, plain content below.
  driver_->run(R"(
    const bar = document.createElement('div');
    bar.setAttribute('data-aurvik-drag-region', '');
    bar.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:40px;z-index:2147483647';
    // a button on the bar, as the window's own close button sits on the top bar
    const close = document.createElement('button');
    close.style.cssText = 'position:absolute;left:1000px;top:5px;width:60px;height:30px';
    close.addEventListener('click', () => window.__AURVIK__.window.close());
    bar.append(close);
    const rest = document.createElement('div');
    rest.style.cssText = 'position:fixed;left:0;top:40px;width:100%;bottom:0;z-index:2147483647';
    document.body.append(bar, rest);
    return true;)");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto mouse = [&](std::vector<std::string> args, int settle_ms) {
    args.insert(args.begin(), "xdotool");
    Child c(args, env_);
    c.wait(5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
  };
  auto drag = [&](int x, int y, int dx, int dy) {
    mouse({"mousemove", std::to_string(x), std::to_string(y)}, 200);
    mouse({"mousedown", "1"}, 300);
    mouse({"mousemove", std::to_string(x + dx / 2), std::to_string(y + dy / 2)}, 100);
    mouse({"mousemove", std::to_string(x + dx), std::to_string(y + dy)}, 300);
    mouse({"mouseup", "1"}, 300);
  };
  const json before = probe_->window();
  const int x = before["x"], y = before["y"];
  const auto moves_begun = [&] { return probe_->window().value("moves_begun", uint64_t(0)); };
  // The page's own content is no drag region: nothing moves.
  const uint64_t begun_before = moves_begun();
  drag(x + 500, y + 400, 100, 100);
  EXPECT_EQ(probe_->window()["x"], x);
  EXPECT_EQ(probe_->window()["y"], y);
  EXPECT_EQ(moves_begun(), begun_before);
  // The top bar of the page is one. On a loaded machine the page's word that
  // a press began a move can come late, after part of the gesture or all of
  // it: the window then follows the pointer from where the move began (the
  // probe tells that point), so its travel from there is what the window
  // must make. A gesture whose move began after its last motion, or never
  // (the button was already up), leaves nothing to follow and is tried again.
  auto drag_bar = [&](int dx, int dy) {
    const json w = probe_->window();
    const int from_x = w["x"], from_y = w["y"];
    const int press_x = from_x + 400, press_y = from_y + 20;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const uint64_t begun = moves_begun();
      drag(press_x, press_y, dx, dy);
      if (!wait_until([&] { return moves_begun() > begun; }, 3000))
        continue;
      const json began_at = probe_->window()["move_from"];
      const int travel_x = press_x + dx - int(began_at["x"]);
      const int travel_y = press_y + dy - int(began_at["y"]);
      if (travel_x == 0 && travel_y == 0)
        continue;
      EXPECT_TRUE(wait_until(
          [&] {
            const json now = probe_->window();
            return now["x"] == from_x + travel_x && now["y"] == from_y + travel_y;
          },
          5000))
          << "from " << from_x << "," << from_y << ", the move began at " << began_at.dump()
          << " and the pointer went on by " << travel_x << "," << travel_y << ": "
          << probe_->window().dump();
      return;
    }
    FAIL() << "no move with a travel of the pointer after it began: " << probe_->window().dump();
  };
  drag_bar(100, 100);
  // A press on a button of the bar is no drag: closed to the tray by it and shown
  // again, the first drag starts from where the window now is, not from that press.
  const json shown = probe_->window();
  mouse({"mousemove", std::to_string(int(shown["x"]) + 1030), std::to_string(int(shown["y"]) + 20)},
        200);
  mouse({"click", "1"}, 300);
  ASSERT_TRUE(wait_visible(false));
  tray_left_click();
  ASSERT_TRUE(wait_visible(true));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  drag_bar(-150, -60);
  drag_bar(60, 30);
}

TEST_F(DesktopTest, HiddenStartStaysHiddenUntilASecondLaunchShowsIt) {
  app_ = launch({"--hidden"});
  ASSERT_TRUE(wait_ready());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(probe_->window()["visible"], false);
  // The tray is up; its tooltip may already follow the page's tray_state.
  EXPECT_EQ(probe_->tray()["tooltip"].get<std::string>().rfind("Aurvik", 0), 0u);

  // A second launch hands over and ends with 0; "--hidden" there means nothing.
  Child second = launch({"--hidden"});
  EXPECT_EQ(second.wait(20000), 0);
  EXPECT_TRUE(wait_visible(true));
  EXPECT_FALSE(app_.wait(0).has_value()) << "the first instance must keep running";
}

TEST_F(DesktopTest, AShellThatCannotBeBuiltEndsWithAnErrorCode) {
  env_["DISPLAY"] = "";
  app_ = launch();
  const auto code = app_.wait(20000);
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  const std::string text = read_text(work_ / "app.log");
  EXPECT_NE(text.find("error while running Aurvik: cannot open the display"), std::string::npos)
      << text;
  EXPECT_FALSE(fs::exists(data_dir() / "running.flag"));
}

TEST_F(DesktopTest, MalformedHandOverIsIgnored) {
  app_ = launch({"--hidden"});
  ASSERT_TRUE(wait_ready());
  std::string sock;
  for (const auto& e : fs::directory_iterator(work_ / "run"))
    if (e.path().extension() == ".sock")
      sock = e.path().string();
  ASSERT_FALSE(sock.empty());
  for (const char* junk : {"not json\n", "{\"args\": 5}\n", "{\"args\": [1], \"cwd\": \"/\"}\n",
                           "{\"args\": [], \"cwd\": 7}\n", "\n"})
    EXPECT_EQ(send_unix(sock, junk), "") << junk;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(probe_->window()["visible"], false);
  EXPECT_FALSE(app_.wait(0).has_value());
}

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

// The start-with-system entry as the system's Run key holds it; none when absent.
std::optional<std::string> run_entry() {
  sim::reset_machine_cache();
  namespace reg = platform::reg;
  auto key =
      reg::open_key(reg::Hive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                    reg::KEY_QUERY_VALUE_ACCESS | reg::KEY_WOW64_64KEY_ACCESS);
  if (!key)
    return std::nullopt;
  auto text = reg::query_text(*key, "Aurvik");
  if (!text)
    return std::nullopt;
  return *text;
}

TEST_F(DesktopTest, StartWithTheSystemFollowsThePreferences) {
  start_driver();
  EXPECT_FALSE(run_entry());
  EXPECT_EQ(invoke("set_app_prefs",
                   {{"autostart", true}, {"tray", true}, {"hotkey", ""}, {"lang", "en"}}),
            json({{"ok", nullptr}}));
  EXPECT_EQ(run_entry(), "\"" + program().string() + "\" --hidden");
  EXPECT_EQ(invoke("set_app_prefs",
                   {{"autostart", false}, {"tray", true}, {"hotkey", ""}, {"lang", "en"}}),
            json({{"ok", nullptr}}));
  EXPECT_FALSE(run_entry());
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

TEST_F(DesktopTest, ClosingHidesToTheTrayAndATrayClickBringsItBack) {
  start_driver();
  ASSERT_TRUE(wait_visible(true));
  record_events({"aurvik-visible"});
  driver_->run("window.__AURVIK__.window.close(); return true;");
  ASSERT_TRUE(wait_visible(false));
  EXPECT_EQ(probe_->window()["webview_visible"], false);
  EXPECT_TRUE(wait_until([&] { return recorded("aurvik-visible") == json::array({false}); }, 10000))
      << recorded("aurvik-visible").dump();
  // A right click opens only the menu; a left click (released) shows the window.
  probe_->ask({{"op", "tray-click"}, {"button", "right"}, {"state", "up"}});
  probe_->ask({{"op", "tray-click"}, {"button", "left"}, {"state", "down"}});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(probe_->window()["visible"], false);
  probe_->ask({{"op", "tray-click"}, {"button", "left"}, {"state", "up"}});
  ASSERT_TRUE(wait_visible(true));
  EXPECT_EQ(probe_->window()["webview_visible"], true);
  EXPECT_TRUE(wait_until(
      [&] {
        return recorded("aurvik-visible") == json::array({false, true});
      },
      10000))
      << recorded("aurvik-visible").dump();
}

TEST_F(DesktopTest, QuitFromTheTrayDeletesTheRunningFlagAndExitsZero) {
  fs::create_directories(data_dir());
  std::ofstream(data_dir() / "running.flag") << "1700000000";
  app_ = launch();
  ASSERT_TRUE(wait_ready());
  // The program may end before the probe answers.
  (void)probe_->ask({{"op", "tray-menu"}, {"id", "quit"}});
  EXPECT_EQ(app_.wait(20000), 0);
  EXPECT_FALSE(fs::exists(data_dir() / "running.flag"));
}

TEST_F(DesktopTest, ClosingWithTheTrayOffEndsTheProgram) {
  start_driver();
  std::ofstream(data_dir() / "running.flag") << "1700000000";
  ASSERT_EQ(invoke("set_app_prefs",
                   {{"autostart", false}, {"tray", false}, {"hotkey", ""}, {"lang", "ru"}}),
            json({{"ok", nullptr}}));
  driver_->run("window.__AURVIK__.window.close(); return true;");
  // The program's exit event deletes the flag.
  EXPECT_TRUE(wait_until([&] { return !fs::exists(data_dir() / "running.flag"); }, 15000));
  EXPECT_TRUE(wait_until([&] { return !probe_->ask({{"op", "window"}}).has_value(); }, 15000));
}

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

TEST_F(DesktopTest, LocalStorageSurvivesARestart) {
  start_driver();
  EXPECT_EQ(driver_->run("localStorage.setItem('aurvik-e2e', 'kept'); return "
                         "localStorage.getItem('aurvik-e2e');"),
            "kept");
  // Quit the way a user does, at once, and start again.
  (void)probe_->ask({{"op", "tray-menu"}, {"id", "quit"}});
  ASSERT_TRUE(wait_until([&] { return !probe_->ask({{"op", "window"}}).has_value(); }, 15000));
  driver_->end_session();
  ASSERT_TRUE(driver_->new_session(program(), {})) << driver_->last_error();
  EXPECT_EQ(driver_->run("return localStorage.getItem('aurvik-e2e');"), "kept");
}

// The web processes serving this test's program: those whose environment names
// its machine folder.
std::vector<int> web_processes(const fs::path& machine) {
  const std::string mark = "AURVIK_MACHINE=" + machine.string();
  std::vector<int> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    if (read_text(entry.path() / "comm").rfind("WebKitWebProces", 0) != 0)
      continue;
    const std::string env = read_text(entry.path() / "environ");
    size_t at = 0;
    for (size_t end; (end = env.find('\0', at)) != std::string::npos; at = end + 1)
      if (env.compare(at, end - at, mark) == 0) {
        pids.push_back(std::stoi(name));
        break;
      }
  }
  return pids;
}

TEST_F(DesktopTest, APageWhoseProcessCrashedComesBack) {
  page_crash_expected_ = true;
  start_driver();
  const std::vector<int> before = web_processes(machine_->root());
  ASSERT_EQ(before.size(), 1u);
  const uint64_t commands = probe_->window().value("page_commands", uint64_t(0));
  ASSERT_GT(commands, 0u);
  // Ended from outside, as a crash ends it (its own signal handlers would take
  // a SIGSEGV sent by another process for one of its own faults).
  ASSERT_EQ(::kill(before[0], SIGKILL), 0);
  // A new web process loads the page again, which starts over: its commands come again.
  EXPECT_TRUE(wait_until(
      [&] {
        const json w = probe_->window();
        return w.value("page_restarts", 0) == 1 && w.value("page_commands", uint64_t(0)) > commands;
      },
      60000))
      << probe_->window().dump();
  const std::vector<int> after = web_processes(machine_->root());
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0], before[0]);
  EXPECT_EQ(probe_->window()["uri"], "aurvik://localhost/index.html");
}

// The unclean exits diag.json holds; none while it cannot be read.
std::optional<size_t> crashes_recorded(const fs::path& data) {
  const json diag = json_file(data / "diag.json");
  if (!diag.is_object() || !diag.contains("crashes") || !diag["crashes"].is_array())
    return std::nullopt;
  return diag["crashes"].size();
}

size_t crash_events(const json& report) {
  size_t n = 0;
  if (report.contains("ev"))
    for (const auto& e : report["ev"])
      n += e.value("k", "") == "crash";
  return n;
}

TEST_F(DesktopTest, AKilledRunIsRecordedAtTheNextStartAndATrayQuitIsNot) {
  const fs::path flag = data_dir() / "running.flag";
  app_ = launch({"--hidden"});
  ASSERT_TRUE(wait_ready());
  ASSERT_TRUE(wait_until([&] { return fs::exists(flag); }, 10000));
  ASSERT_EQ(crashes_recorded(data_dir()), 0u);

  // Killed outright, the program runs no exit handler: its flag stays.
  ASSERT_EQ(::kill(app_.pid(), SIGKILL), 0);
  ASSERT_EQ(app_.wait(10000), 128 + SIGKILL);
  EXPECT_TRUE(fs::exists(flag));

  // The next start finds it (and the dead run's sockets) and records one unclean exit.
  app_ = launch({"--hidden"});
  ASSERT_TRUE(wait_ready());
  ASSERT_TRUE(wait_until([&] { return crashes_recorded(data_dir()) == 1u; }, 10000))
      << read_text(data_dir() / "diag.json");
  const json report = json_file(data_dir() / "report.json");
  EXPECT_EQ(crash_events(report), 1u) << report.dump();
  EXPECT_TRUE(fs::exists(flag));

  // A quit from the tray is a clean end: no flag, and the start after it adds nothing.
  (void)probe_->ask({{"op", "tray-menu"}, {"id", "quit"}});
  ASSERT_EQ(app_.wait(20000), 0);
  EXPECT_FALSE(fs::exists(flag));
  app_ = launch({"--hidden"});
  ASSERT_TRUE(wait_ready());
  ASSERT_TRUE(wait_until([&] { return fs::exists(flag); }, 10000));
  EXPECT_EQ(crashes_recorded(data_dir()), 1u);
  const json after = json_file(data_dir() / "report.json");
  EXPECT_EQ(crash_events(after), 1u) << after.dump();
}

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

TEST_F(EngineAttachedTest, MovingAHandleWritesTheNewCurveForTheEngine) {
  start_driver();
  ASSERT_TRUE(skip_first_run_guide());
  // Switched on (from the tray), the stored default curve reaches the engine as composed.
  const std::string default_on =
      read_text(fs::path(AURVIK_FIXTURES_DIR) / "engine_texts" / "default-on.txt");
  ASSERT_FALSE(default_on.empty());
  ASSERT_TRUE(probe_->ask({{"op", "tray-menu"}, {"id", "toggle"}}));
  ASSERT_TRUE(wait_until([&] { return engine_text() == default_on; }, 10000)) << engine_text();
  EXPECT_NE(read_text(config_dir() / "config.txt").find("\nInclude: aurvik.txt\n"),
            std::string::npos)
      << read_text(config_dir() / "config.txt");

  const std::string arrow_up = "\uE013";
  struct Gesture {
    const char* name;
    int band;
    std::function<json(const json& handle)> actions;
    const char* gain; // the band's gain afterwards, as the Filter line writes it
  } gestures[] = {
      {"two presses of the up arrow on the focused 1 kHz handle (from -2.0)", 5,
       [&](const json&) {
         driver_->run("document.querySelector('.node[data-band=\"5\"]').focus(); return true;");
         json keys = json::array();
         for (int i = 0; i < 2; ++i) {
           keys.push_back({{"type", "keyDown"}, {"value", arrow_up}});
           keys.push_back({{"type", "keyUp"}, {"value", arrow_up}});
         }
         return json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", keys}}});
       },
       "-1.0"},
      {"the 250 Hz handle dragged below the plot (clamped at the bottom)", 3,
       [](const json& h) { return drag_below_plot(h); }, "-24.0"},
  };
  const std::regex preamp_line(R"(Preamp: -?\d+\.\d dB)");
  for (const auto& g : gestures) {
    SCOPED_TRACE(g.name);
    json handle;
    ASSERT_TRUE(wait_until([&] { return !(handle = reachable_handle(g.band)).is_null(); }, 15000))
        << handle.dump();
    const std::string before = engine_text();
    const std::string old_line = filter_line(before, g.band);
    const std::string new_line = std::regex_replace(old_line, std::regex("Gain -?\\d+\\.\\d dB"),
                                                    std::string("Gain ") + g.gain + " dB");
    ASSERT_NE(old_line, new_line) << old_line;
    EXPECT_EQ(driver_->perform(g.actions(handle)), nullptr);
    EXPECT_TRUE(wait_until([&] { return filter_line(engine_text(), g.band) == new_line; }, 10000))
        << "expected " << new_line << " in:\n"
        << engine_text();
    // Only that band's line and the automatic preamp may differ from the curve before.
    const auto was = lines_of(before), now = lines_of(engine_text());
    ASSERT_EQ(now.size(), was.size()) << engine_text();
    for (size_t i = 0; i < now.size(); ++i) {
      if (now[i].rfind("Preamp: ", 0) == 0) {
        EXPECT_TRUE(std::regex_match(now[i], preamp_line)) << now[i];
      } else if (now[i] != new_line) {
        EXPECT_EQ(now[i], was[i]);
      }
    }
  }
}

// The collection service's stand-in, reached by the program's curl.exe through
// the machine's name routes, and the machine's clock running eight times fast.
class CollectionServiceTest : public DesktopTest {
protected:
  static constexpr double TIME_SCALE = 8;
  sim::Scenario scenario() const override {
    sim::Scenario s;
    s.time_scale = TIME_SCALE;
    return s;
  }
  void SetUp() override {
    DesktopTest::SetUp();
    if (IsSkipped())
      return;
    const std::string host = host_of(build_settings::COLLECT_URL);
    peer_ = std::make_unique<reporttest::HttpsPeer>(std::vector<std::string>{host});
    ASSERT_TRUE(peer_->running()) << "the HTTPS peer did not start";
    sim::reset_machine_cache();
    ASSERT_TRUE(testsupport::edit_state("settings.json", [&](json& settings) {
      settings["routes"][host + ":443"] =
          "127.0.0.1:" + peer_->base_url().substr(peer_->base_url().rfind(':') + 1);
    }));
    env_["CURL_CA_BUNDLE"] = peer_->certificate().string();
  }
  std::unique_ptr<reporttest::HttpsPeer> peer_;
};

TEST_F(CollectionServiceTest, TheUsageThreadDeliversAQueuedCrashReport) {
  // The run before ended without a clean exit, after its install ping, and
  // its last try to send failed: the next try is due 250 s of machine time
  // from now. The watcher's first background run (20 s after the start)
  // sends the queue too when statistics are on, and finds it not yet due; the
  // usage thread's first tick (300 s after the start) is the first to find it
  // due, so the delivery below is that tick's.
  auto reports = [&] {
    size_t n = 0;
    for (const auto& r : peer_->requests())
      n += r["path"] == "/aurvik/report";
    return n;
  };
  fs::create_directories(data_dir());
  std::ofstream(data_dir() / "running.flag") << "";
  std::ofstream(data_dir() / "install.json")
      << R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","sent":true})";
  sim::reset_machine_cache();
  const int64_t due = platform::unix_seconds() + 250;
  std::ofstream(data_dir() / "report.json")
      << json({{"ev", json::array()}, {"next_try", due}, {"fails", 1}}).dump();
  peer_->answer(204);
  app_ = launch({"--hidden"});
  ASSERT_TRUE(wait_ready());
  ASSERT_TRUE(
      wait_until([&] { return crash_events(json_file(data_dir() / "report.json")) == 1; }, 10000));
  ASSERT_TRUE(wait_until(
      [&] { return !json_file(data_dir() / "diag.json").value("day", "").empty(); }, 60000))
      << read_text(data_dir() / "diag.json");
  EXPECT_EQ(reports(), 0u) << json(peer_->requests()).dump();
  // The page switches statistics on as it starts (its default); the test
  // makes sure of it, whenever the page's own commands arrive.
  const json on = probe_->ask({{"op", "invoke"}, {"cmd", "diag_stats"}, {"args", {{"on", true}}}})
                      .value_or(json());
  ASSERT_EQ(on, json({{"ok", nullptr}}));

  // The first tick comes 300 s of machine time after the start.
  ASSERT_TRUE(wait_until([&] { return reports() == 1; }, int(300 / TIME_SCALE * 1000) + 60000))
      << read_text(data_dir() / "report.json") << "\n"
      << probe_->ask({{"op", "invoke"}, {"cmd", "report_preview"}, {"args", json::object()}})
             .value_or(json())
             .dump();
  ASSERT_TRUE(wait_until(
      [&] { return json_file(data_dir() / "report.json").value("last_send", 0) > 0; }, 10000));
  const json report = json_file(data_dir() / "report.json");
  EXPECT_EQ(report["ev"], json::array()) << report.dump();
  const json last = json::parse(report.value("last", "null"), nullptr, false);
  EXPECT_EQ(crash_events(last), 1u) << report.dump();
  EXPECT_EQ(report["mins"], 5) << report.dump();
  EXPECT_EQ(report["fails"], 0) << report.dump();
  for (const auto& r : peer_->requests()) {
    const json body = json::parse(r["body"].get<std::string>(), nullptr, false);
    EXPECT_EQ(body.value("v", 0), 1) << r.dump();
    EXPECT_EQ(r["path"] == "/aurvik/report" || r["path"] == "/aurvik/alive", true) << r.dump();
  }
}

} // namespace

// The default device plays a tone, so the loopback capture behind the spectrum
// hears it.
class SpectrumTest : public EngineAttachedTest {
protected:
  sim::Scenario scenario() const override {
    sim::Scenario s = EngineAttachedTest::scenario();
    s.devices[0].signal = "tone:440:0.6";
    return s;
  }

  // The screen's pixels where the sphere is, as a PPM picture's bytes; empty
  // when they could not be taken.
  std::string sphere_pixels(const json& box, int n) {
    const json w = probe_->window();
    const double zoom = w.value("zoom", 1.0);
    const int x = w.value("x", 0) + int(box.value("x", 0.0) * zoom);
    const int y = w.value("y", 0) + int(box.value("y", 0.0) * zoom);
    const int bw = std::max(1, int(box.value("w", 1.0) * zoom));
    const int bh = std::max(1, int(box.value("h", 1.0) * zoom));
    const fs::path out = work_ / ("sphere" + std::to_string(n) + ".ppm");
    Child c({"import", "-display", xvfb_.display(), "-window", "root", "-crop",
             std::to_string(bw) + "x" + std::to_string(bh) + "+" + std::to_string(x) + "+" +
                 std::to_string(y),
             "+repage", out.string()},
            {});
    auto code = c.wait(30000);
    return code && *code == 0 ? read_text(out) : std::string();
  }

  std::string audio_log() const { return read_text(machine_->root() / "log" / "audio.log"); }
};

TEST_F(SpectrumTest, TheSphereMovesWithAPlayingToneAndTheCaptureStopsWhenThePageIsLeft) {
  start_driver();
  ASSERT_TRUE(skip_first_run_guide());
  // Switched off, the sphere fades out and listens to nothing; switched on it follows the levels.
  ASSERT_TRUE(probe_->ask({{"op", "tray-menu"}, {"id", "toggle"}}));
  ASSERT_TRUE(wait_until(
      [&] {
        return driver_->run(
                   "return document.querySelector('.rail-power').classList.contains('is-on');") ==
               json(true);
      },
      10000));
  driver_->run("document.querySelector('.rail-btn[data-id=\"phones\"]').click(); return true;");
  // the sphere has drawn once its canvas is in place and the capture runs
  json box;
  ASSERT_TRUE(wait_until(
      [&] {
        box = driver_->run("const c = document.querySelector('.sphere > canvas');"
                           "if (!c) return null;"
                           "const r = c.getBoundingClientRect();"
                           "return {x: r.left, y: r.top, w: r.width, h: r.height};");
        return box.is_object();
      },
      20000))
      << "no sphere on the Headphones page (no WebGL in the web view?)";
  ASSERT_TRUE(
      wait_until([&] { return audio_log().find("build loopback") != std::string::npos; }, 15000))
      << audio_log();
  // The tone reaches the page as levels that are not all zero.
  record_events({"aurvik-spectrum"});
  EXPECT_TRUE(wait_until(
      [&] {
        return driver_->run("return (window.__seen['aurvik-spectrum'] || []).some("
                            "  p => Array.isArray(p) && p.some(v => v > 0));") == json(true);
      },
      15000))
      << recorded("aurvik-spectrum").dump().substr(0, 2000);
  // The background moves of its own; without it only the sphere can change the pixels.
  driver_->run("const c = document.querySelector('.calm'); if (c) c.style.display = 'none';"
               "return true;");
  // Pictures of it a moment apart until two differ: on a busy machine the 3D library,
  // the shaders and the sphere's fade-in can take seconds before anything moves.
  bool moved = false;
  std::string last = sphere_pixels(box, 0);
  ASSERT_FALSE(last.empty());
  for (int n = 1; n <= 20 && !moved; ++n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::string now = sphere_pixels(box, n);
    ASSERT_FALSE(now.empty());
    moved = now != last;
    last = std::move(now);
  }
  EXPECT_TRUE(moved) << "the sphere did not move between screenshots";

  // leaving the page stops the spectrum: its capture stream is dropped
  driver_->run("document.querySelector('.rail-btn[data-id=\"eq\"]').click(); return true;");
  EXPECT_TRUE(
      wait_until([&] { return audio_log().find("drop loopback") != std::string::npos; }, 15000))
      << audio_log();
}
