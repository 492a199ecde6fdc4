// The equalizer with the engine attached: a handle moved on the page writes
// the new curve into the engine's configuration.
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

// The gestures run one after another in the same window, so the second starts from the curve the
// first left behind; each takes its own baseline text just before it acts.
TEST_F(EngineAttachedTest, MovingAHandleWritesTheNewCurveForTheEngine) {
  start_driver();
  ASSERT_TRUE(skip_first_run_guide());
  // Switched on (from the tray), the stored default curve reaches the engine as composed.
  const std::string default_on =
      read_text(fs::path(AURVIK_FIXTURES_DIR) / "engine_texts" / "default-on.txt");
  // An empty fixture would equal an empty engine text, and the wait below could then pass with
  // nothing written.
  ASSERT_FALSE(default_on.empty());
  ASSERT_TRUE(probe_->ask({{"op", "tray-menu"}, {"id", "toggle"}}));
  ASSERT_TRUE(wait_until([&] { return engine_text() == default_on; }, 10000)) << engine_text();
  // The newlines on both sides require the include to be a whole line of its own, so one behind a
  // comment sign does not count.
  EXPECT_NE(read_text(config_dir() / "config.txt").find("\nInclude: aurvik.txt\n"),
            std::string::npos)
      << read_text(config_dir() / "config.txt");

  // WebDriver's key code for the up arrow.
  const std::string arrow_up = "\uE013";
  struct Gesture {
    const char* name;
    int band;
    std::function<json(const json& handle)> actions;
    const char* gain; // the band's gain afterwards, as the Filter line writes it
  } gestures[] = {
      {"two presses of the up arrow on the focused 1 kHz handle (from -2.0)", 5,
       [&](const json&) {
         // Key actions go to the focused element, so the handle takes the focus before they are
         // performed.
         driver_->run("document.querySelector('.node[data-band=\"5\"]').focus(); return true;");
         json keys = json::array();
         // Each press raises the gain by 0.5 dB: -2.0, -1.5, -1.0.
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
    // Only the gain is replaced, as in "Gain -2.0 dB" to "Gain -1.0 dB", so the later comparison
    // also proves that the rest of the line stayed the same.
    const std::string new_line = std::regex_replace(old_line, std::regex("Gain -?\\d+\\.\\d dB"),
                                                    std::string("Gain ") + g.gain + " dB");
    // If the lines were equal, the wait after the gesture would succeed without any change.
    ASSERT_NE(old_line, new_line) << old_line;
    EXPECT_EQ(driver_->perform(g.actions(handle)), nullptr);
    EXPECT_TRUE(wait_until([&] { return filter_line(engine_text(), g.band) == new_line; }, 10000))
        << "expected " << new_line << " in:\n"
        << engine_text();
    // Only that band's line and the automatic preamp may differ from the curve before.
    const auto was = lines_of(before), now = lines_of(engine_text());
    // The loop indexes both lists by the same i, so a differing length has to stop the test here.
    ASSERT_EQ(now.size(), was.size()) << engine_text();
    for (size_t i = 0; i < now.size(); ++i) {
      // The preamp follows the curve, so only its form is checked, not its value.
      if (now[i].rfind("Preamp: ", 0) == 0) {
        EXPECT_TRUE(std::regex_match(now[i], preamp_line)) << now[i];
      } else if (now[i] != new_line) {
        EXPECT_EQ(now[i], was[i]);
      }
    }
  }
}

} // namespace
