// The spectrum with the engine attached: the sphere moves with a playing
// tone, and the loopback capture stops when the page is left.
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

} // namespace

// The default device plays a tone, so the loopback capture behind the spectrum
// hears it.
class SpectrumTest : public EngineAttachedTest {
protected:
  // The sphere is seen to move, as it moves for a player with the desktop's defaults.
  bool motion() const override { return true; }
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
