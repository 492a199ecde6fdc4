// The self-checks in the real window: a machine without the engine shows the
// finding that the engine is missing, with its set-up fix, and the fix runs
// the engine's set-up.
#include <gtest/gtest.h>

#include "desktop_fixture.hpp"

namespace {

using namespace desktop_test;

class MissingEngineFindingTest : public DesktopTest {
protected:
  bool needs_interface() const override { return true; }
  sim::Scenario scenario() const override {
    sim::Scenario s;
    s.devices = sim::default_devices(); // playback devices for the set-up to attach to
    s.engine_installed = false;
    // The set-up's fixed waits (the audio service's restart) pass quickly.
    s.time_scale = 4;
    return s;
  }
  fs::path engine_dll() const { return machine_->c("Program Files/EqualizerAPO/EqualizerAPO.dll"); }
  // The banner's state: absent, or its code and whether it has a fix button.
  json banner() {
    return driver_->run("const b = document.querySelector('.diag[data-code]');"
                        "if (!b) return null;"
                        "const f = b.querySelector('.diag-fix');"
                        "return {code: b.dataset.code, fix: !!f && !f.disabled};");
  }
};

TEST_F(MissingEngineFindingTest, ShowsTheMissingEngineWithItsSetUpAndTheFixInstallsIt) {
  start_driver();
  ASSERT_TRUE(skip_first_run_guide());
  json shown;
  ASSERT_TRUE(wait_until(
      [&] {
        return (shown = banner()) == json({{"code", "s42"}, {"fix", true}});
      },
      30000))
      << shown.dump();
  ASSERT_FALSE(fs::exists(engine_dll()));
  // The set-up overlay covers the plot on this machine, and the banner floats above it.
  ASSERT_EQ(driver_->run("return !!document.querySelector('.setup .setup-go');"), json(true));

  // Pressed with the real pointer once the banner has slid in and stands still.
  const std::string pressed = press(".diag[data-code=\"s42\"] .diag-fix");
  ASSERT_EQ(pressed, "");
  EXPECT_TRUE(wait_until([&] { return fs::exists(engine_dll()); }, 90000));
  // Fixed: the finding leaves the banner once the set-up has succeeded.
  EXPECT_TRUE(wait_until(
      [&] {
        shown = banner();
        return !shown.is_object() || shown["code"] != "s42";
      },
      60000))
      << shown.dump();
  const std::string log = read_text(work_ / "app.log");
  EXPECT_EQ(log.find("cancelled or failed"), std::string::npos) << log;
}

} // namespace
