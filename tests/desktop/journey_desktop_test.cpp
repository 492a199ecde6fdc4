// A player's whole first evening with the real window, in order, on a fresh
// machine without the engine: the first start, the engine's set-up from the
// overlay, a handle moved, a preset picked, an own preset saved and shared, the
// language switched, the window hidden while the hot key toggles the sound, a
// forced self-check and its fix, a quit from the tray, and a second start that
// finds everything as it was left. Every press is the real pointer's; every
// step checks what it changed on the machine, in the page or in the tray.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "common/files.hpp"
#include "desktop_fixture.hpp"
#include "platform/service.hpp"
#include "sim_machine.hpp"

namespace {

using namespace desktop_test;

// Opens a step of the journey: its failures name it, and its time is noted.
#define STEP(name)                                                                                 \
  step(name);                                                                                      \
  SCOPED_TRACE("step: " name)

class JourneyTest : public DesktopTest {
protected:
  bool needs_interface() const override { return true; }
  // A player with the desktop's defaults: the interface animates.
  bool motion() const override { return true; }
  sim::Scenario scenario() const override {
    sim::Scenario s;
    s.devices = sim::default_devices();
    s.engine_installed = false;
    // The set-up's and the service restart's fixed waits pass quickly, while
    // the self-checks' background passes stay seconds apart.
    s.time_scale = 8;
    return s;
  }
  fs::path config_dir() const { return machine_->c("Program Files/EqualizerAPO/config"); }
  std::string engine_text() const { return read_text(config_dir() / "aurvik.txt"); }
  static std::string fixture_text(const std::string& name) {
    return read_text(fs::path(AURVIK_FIXTURES_DIR) / "engine_texts" / name);
  }
  json page(const std::string& body) { return driver_->run(body); }
  // A local-storage entry of the page, parsed; null when absent.
  json stored(const std::string& key) {
    const json text = page("return localStorage.getItem(" + json(key).dump() + ");");
    return text.is_string() ? json::parse(text.get<std::string>(), nullptr, false) : json();
  }
  // Waits until the stored own presets number n; `mine` is the list last read.
  bool own_presets_reach(size_t n, json& mine) {
    return wait_until(
        [&] {
          mine = stored("aurvik-mine");
          return mine.is_array() && mine.size() == n;
        },
        10000);
  }
  bool shows(const std::string& css) {
    return page("return !!document.querySelector(" + json(css).dump() + ");") == json(true);
  }
  json text_of(const std::string& css) {
    return page("const e = document.querySelector(" + json(css).dump() +
                "); return e ? e.textContent : null;");
  }
  uint32_t audio_service() {
    sim::reset_machine_cache();
    auto state = platform::service_state("AudioSrv");
    return state ? *state : 0;
  }
  // Types the text into the focused field, one key at a time.
  json type(const std::string& text) {
    json keys = json::array();
    for (char ch : text) {
      keys.push_back({{"type", "keyDown"}, {"value", std::string(1, ch)}});
      keys.push_back({{"type", "keyUp"}, {"value", std::string(1, ch)}});
    }
    return driver_->perform(
        json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", keys}}}));
  }
  // Ctrl+V in the focused field.
  json paste() {
    const std::string ctrl = "\uE009";
    return driver_->perform(json::array({{{"type", "key"},
                                          {"id", "keyboard"},
                                          {"actions",
                                           {{{"type", "keyDown"}, {"value", ctrl}},
                                            {{"type", "keyDown"}, {"value", "v"}},
                                            {{"type", "keyUp"}, {"value", "v"}},
                                            {{"type", "keyUp"}, {"value", ctrl}}}}}}));
  }
  bool power_on() {
    return page("return document.querySelector('.rail-power').classList.contains('is-on');") ==
           json(true);
  }

  // Times each step takes, printed at the end so a slow one stands out.
  void step(const std::string& name) {
    const auto now = std::chrono::steady_clock::now();
    if (!current_.empty())
      times_ += "  " + current_ + ": " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - since_).count()) +
                " ms\n";
    current_ = name;
    since_ = now;
  }
  void TearDown() override {
    step("");
    std::cerr << "journey step times:\n" << times_;
    DesktopTest::TearDown();
  }
  std::string current_, times_;
  std::chrono::steady_clock::time_point since_;
};

TEST_F(JourneyTest, FromAFreshMachineThroughEveryScreenAndBackAfterARestart) {
  const std::string off = fixture_text("off.txt"), default_on = fixture_text("default-on.txt"),
                    sharp = fixture_text("heads.txt");
  ASSERT_FALSE(off.empty());
  const fs::path dll = machine_->c("Program Files/EqualizerAPO/EqualizerAPO.dll");
  std::string pressed;

  {
    STEP("first start with empty storage");
    ASSERT_FALSE(fs::exists(data_dir()));
    start_driver();
    ASSERT_TRUE(wait_until([&] { return shows(".onb-back .onb-skip"); }, 60000))
        << "a fresh profile opens the first-run guide";
    EXPECT_EQ(stored("aurvik-onboarded"), json());
    ASSERT_TRUE(shows(".setup .setup-go")) << "the overlay asks for the engine under the guide";
    ASSERT_EQ(pressed = press(".onb-skip"), "");
    ASSERT_TRUE(wait_until([&] { return !shows(".onb-back"); }, 10000));
    EXPECT_EQ(stored("aurvik-onboarded"), 1);
  }
  {
    STEP("install the engine from the set-up overlay");
    ASSERT_FALSE(fs::exists(dll));
    ASSERT_EQ(pressed = press(".setup .setup-go"), "");
    ASSERT_TRUE(wait_until([&] { return !shows(".setup"); }, 120000))
        << "the overlay leaves once the set-up has run";
    EXPECT_TRUE(fs::exists(dll));
    EXPECT_EQ(attached().size(), 2u);
    // The page checks again after its set-up, so the banner stops offering one.
    EXPECT_TRUE(wait_until([&] { return !shows(".diag[data-code=\"s42\"]"); }, 30000));
  }
  {
    STEP("switch the equalizer on");
    ASSERT_EQ(pressed = press(".rail-power"), "");
    ASSERT_TRUE(wait_until([&] { return engine_text() == default_on; }, 15000)) << engine_text();
    EXPECT_NE(read_text(config_dir() / "config.txt").find("\nInclude: aurvik.txt\n"),
              std::string::npos)
        << read_text(config_dir() / "config.txt");
    EXPECT_TRUE(power_on());
  }
  {
    STEP("move a handle");
    json handle;
    ASSERT_TRUE(wait_until([&] { return !(handle = reachable_handle(3)).is_null(); }, 20000));
    const std::string old_line = filter_line(engine_text(), 3);
    ASSERT_NE(old_line.find("Gain 0.0 dB"), std::string::npos) << old_line;
    bool moved = false;
    // A drag the busy page saw only in part moves the handle somewhere else;
    // dragged again below the plot it lands on the floor all the same.
    for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
      ASSERT_EQ(driver_->perform(drag_below_plot(handle)), nullptr);
      moved = wait_until(
          [&] { return filter_line(engine_text(), 3).find("Gain -24.0 dB") != std::string::npos; },
          10000);
      if (!moved) {
        ASSERT_TRUE(wait_until([&] { return !(handle = reachable_handle(3)).is_null(); }, 10000));
      }
    }
    ASSERT_TRUE(moved) << engine_text();
    EXPECT_EQ(stored("aurvik-v1").value("preset", ""), "custom") << stored("aurvik-v1").dump();
  }
  {
    STEP("pick a preset");
    // The switcher's second card is the Sharp preset.
    ASSERT_EQ(pressed = press(".rp-card.is-r .rp-hit"), "");
    ASSERT_TRUE(wait_until([&] { return engine_text() == sharp; }, 15000)) << engine_text();
    EXPECT_TRUE(
        wait_until([&] { return stored("aurvik-v1").value("preset", "") == "heads"; }, 5000))
        << stored("aurvik-v1").dump();
  }
  std::string own_id, own_text, imported;
  {
    STEP("save an own preset");
    ASSERT_EQ(pressed = press(".save-btn"), "");
    ASSERT_TRUE(wait_until(
        [&] {
          return page(
                     "return document.activeElement === document.querySelector('.namer .field');") ==
                 json(true);
        },
        10000));
    ASSERT_EQ(type("Evening"), nullptr);
    ASSERT_EQ(pressed = press(".namer button[type=\"submit\"]"), "");
    json mine;
    ASSERT_TRUE(own_presets_reach(1, mine)) << mine.dump();
    EXPECT_EQ(mine[0].value("name", ""), "Evening");
    EXPECT_EQ(mine[0]["gains"], json({-3, -3, -3, -3, -3, -3, -1, 1, 6.5, 14.5}));
    own_id = mine[0].value("id", "");
    EXPECT_TRUE(wait_until(
        [&] { return stored("aurvik-v1").value("preset", "") == "mine:" + own_id; }, 5000))
        << stored("aurvik-v1").dump();
    EXPECT_TRUE(
        wait_until([&] { return shows(".tile.is-on .tile-hit[aria-label=\"Evening\"]"); }, 5000))
        << "the shelf turns to the own presets with the new one chosen";
    // Its own curve is the ten bands with the automatic preamp, no longer the
    // built-in preset's finer form.
    ASSERT_TRUE(wait_until(
        [&] {
          return filter_line(engine_text(), 9) ==
                 "Filter 10: ON PK Fc 16000 Hz Gain 14.5 dB Q 1.41";
        },
        10000))
        << engine_text();
    EXPECT_EQ(filter_line(engine_text(), 10), "") << engine_text();
    own_text = engine_text();
  }
  {
    STEP("share the own preset");
    ASSERT_EQ(pressed = press(".tile.is-on .tile-tool"), "");
    ASSERT_TRUE(wait_until([&] { return shows(".tiles-toast"); }, 10000))
        << "the code reached the clipboard";
  }
  std::string language;
  {
    STEP("switch the language");
    ASSERT_EQ(pressed = press(".rail-btn[data-id=\"settings\"]"), "");
    ASSERT_TRUE(wait_until([&] { return shows(".settings-page .seg-b-en"); }, 10000));
    const bool was_english = shows(".seg-b-en.is-on");
    language = was_english ? "ru" : "en";
    ASSERT_EQ(pressed = press(".seg-b-" + language), "");
    const std::string quit = language == "en" ? "Quit" : "Выйти";
    EXPECT_TRUE(wait_until([&] { return probe_->tray()["labels"]["quit"] == quit; }, 10000))
        << probe_->tray().dump();
    EXPECT_TRUE(wait_until(
        [&] {
          return text_of(".settings-page h1") == (language == "en" ? "Settings" : "Настройки");
        },
        10000))
        << text_of(".settings-page h1").dump();
    EXPECT_EQ(page("return localStorage.getItem('aurvik-lang');"), language);
  }
  {
    STEP("add the shared code from the clipboard");
    ASSERT_EQ(pressed = press(".import-field"), "");
    ASSERT_EQ(paste(), nullptr);
    json code;
    ASSERT_TRUE(wait_until(
        [&] {
          code = page("return document.querySelector('.import-field').value;");
          return code.is_string() && !code.get<std::string>().empty();
        },
        10000))
        << "the clipboard held no code";
    ASSERT_EQ(pressed = press(".import-add"), "");
    json mine;
    ASSERT_TRUE(own_presets_reach(2, mine)) << code.dump() << " " << mine.dump();
    // The shared code carries the preset's name and curve; the added preset is
    // chosen on the equalizer page, with the automatic preamp of its curve.
    EXPECT_EQ(mine[1]["gains"], mine[0]["gains"]) << mine.dump();
    imported = mine[1].value("name", "");
    EXPECT_NE(imported.find("Evening"), std::string::npos) << mine.dump();
    EXPECT_TRUE(wait_until(
        [&] {
          return stored("aurvik-v1").value("preset", "") == "mine:" + mine[1].value("id", "");
        },
        10000))
        << stored("aurvik-v1").dump();
    EXPECT_TRUE(wait_until([&] { return shows(".shelf .tile.is-on"); }, 10000));
    const auto is_imported_text = [&] {
      const auto was = lines_of(own_text), now = lines_of(engine_text());
      if (now.size() != was.size() || now[1] == was[1])
        return false;
      for (size_t i = 2; i < now.size(); ++i)
        if (now[i] != was[i])
          return false;
      return now[1].rfind("Preamp: -", 0) == 0;
    };
    ASSERT_TRUE(wait_until(is_imported_text, 10000)) << own_text << "\n" << engine_text();
    own_text = engine_text();
  }
  {
    STEP("hide the window and toggle with the hot key");
    ASSERT_EQ(engine_text(), own_text);
    // The page's preferences hold the default hot key from its first start.
    ASSERT_EQ(stored("aurvik-prefs").value("hotkey", ""), "Ctrl + Alt + S");
    ASSERT_EQ(pressed = x_click(".winbtns button:last-child"), "");
    ASSERT_TRUE(wait_visible(false)) << "closed, the window hides to the tray";
    ASSERT_TRUE(press_keys_until("ctrl+alt+s", [&] { return engine_text() == off; }))
        << "hidden, the hot key switches the sound off:\n"
        << engine_text();
    EXPECT_EQ(probe_->tray()["tooltip"],
              language == "en" ? "Aurvik: equalizer off" : "Aurvik: эквалайзер выключен");
  }
  {
    STEP("show from the tray and toggle back with the hot key");
    tray_left_click();
    ASSERT_TRUE(wait_visible(true));
    EXPECT_TRUE(wait_until([&] { return !power_on(); }, 10000)) << "the page shows it off";
    ASSERT_TRUE(press_keys_until("ctrl+alt+s", [&] { return engine_text() == own_text; }))
        << engine_text();
    EXPECT_TRUE(wait_until([&] { return power_on(); }, 10000));
  }
  {
    STEP("force a self-check and apply its fix");
    ASSERT_EQ(sim::apply_condition({"service", "AudioSrv", "stopped"}).code, 0);
    ASSERT_EQ(audio_service(), uint32_t(platform::SERVICE_STOPPED_STATE));
    ASSERT_EQ(pressed = press(".rail-btn[data-id=\"settings\"]"), "");
    ASSERT_TRUE(wait_until([&] { return shows(".diag-list .diag-run"); }, 10000));
    // A stopped service is reported once two runs in a row have seen it, so
    // the player checks again when the first scan comes back clean.
    const std::string fix = ".diag-item[data-code=\"s51\"] .diag-acts .btn-main";
    for (int scan = 0; scan < 3 && !shows(fix); ++scan) {
      ASSERT_EQ(pressed = press(".diag-run"), "");
      ASSERT_TRUE(wait_until([&] { return shows(".diag-head.is-scan"); }, 10000));
      ASSERT_TRUE(wait_until([&] { return !shows(".diag-head.is-scan"); }, 60000))
          << "the scan ends once the forced run has answered";
    }
    ASSERT_TRUE(shows(fix))
        << "forced runs list the stopped audio service with its fix; the list: "
        << page("return [...document.querySelectorAll('.diag-head, .diag-item')]"
                ".map(e => e.className + ' ' + (e.dataset.code || '') + ' ' + e.textContent);")
               .dump();
    ASSERT_EQ(pressed = press(fix), "");
    ASSERT_TRUE(
        wait_until([&] { return audio_service() == platform::SERVICE_RUNNING_STATE; }, 90000))
        << "the fix's set-up starts the audio service again";
    EXPECT_TRUE(wait_until([&] { return !shows(".diag-item[data-code=\"s51\"]"); }, 60000))
        << "the forced run after the fix no longer lists it";
  }
  {
    STEP("quit from the tray");
    ASSERT_TRUE(fs::exists(data_dir() / "running.flag"));
    (void)probe_->ask({{"op", "tray-menu"}, {"id", "quit"}});
    ASSERT_TRUE(wait_until([&] { return !probe_->ask({{"op", "window"}}).has_value(); }, 20000));
    EXPECT_FALSE(fs::exists(data_dir() / "running.flag")) << "a quit is a clean end";
    const json backup = json_file(data_dir() / "backup.json");
    EXPECT_NE(backup.dump().find("Evening"), std::string::npos)
        << "the backup mirrors the own presets: " << backup.dump();
  }
  {
    STEP("second start restores the state");
    driver_->end_session();
    // Whatever the last run left in the engine's text, the new start writes the stored state again.
    ASSERT_TRUE(common::write_file_whole(config_dir() / "aurvik.txt", off).ok());
    ASSERT_TRUE(driver_->new_session(program(), {})) << driver_->last_error();
    ASSERT_TRUE(wait_ready());
    ASSERT_TRUE(wait_until([&] { return engine_text() == own_text; }, 20000))
        << "the stored curve reaches the engine again:\n"
        << engine_text();
    const std::string quit = language == "en" ? "Quit" : "Выйти";
    EXPECT_TRUE(wait_until([&] { return probe_->tray()["labels"]["quit"] == quit; }, 15000))
        << probe_->tray().dump();
    ASSERT_TRUE(wait_until([&] { return !shows(".boot") && shows(".topbar"); }, 30000));
    EXPECT_FALSE(shows(".onb-back")) << "the guide stays closed";
    EXPECT_FALSE(shows(".setup")) << "the engine is in place";
    EXPECT_TRUE(power_on());
    EXPECT_EQ(page("const t = document.querySelector('.tile.is-on .tile-hit');"
                   "return t ? t.getAttribute('aria-label') : null;"),
              imported)
        << "the shelf opens on the own presets with the chosen one";
    EXPECT_EQ(page("return document.querySelectorAll('.tile .tile-hit').length;"), 2);
    EXPECT_EQ(text_of(".top-page"), language == "en" ? "Equalizer" : "Эквалайзер");
  }
  step("");
}

} // namespace
