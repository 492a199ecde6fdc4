#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine_setup/engine_presence.hpp"
#include "engine_setup/render_devices.hpp"
#include "machine_fixture.hpp"
#include "sim_machine.hpp"
#include "sound/sound_commands.hpp"

namespace {

using Ids = std::vector<std::string>;

std::string dev(char n) {
  return std::string("{0.0.0.00000000}.{11111111-0000-4000-8000-00000000000") + n + "}";
}

// aurvik-machine makes a machine from the scenario file a person or a test
// uses, with the engine installed as its installer leaves it and a device of
// every kind the queries tell apart; the queries see each as what it is.
TEST(MachineKinds, ScenarioWithEveryDeviceKind) {
  const auto root = testsupport::make_temp_dir("aurvik-kinds");
  const std::string cmd = "'" + (testsupport::bin_dir() / "aurvik-machine").string() +
                          "' create --scenario '" AURVIK_FIXTURES_DIR
                          "/scenarios/every_device_kind.json' '" +
                          root.string() + "' >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  testsupport::ScopedEnv machine("AURVIK_MACHINE", root.string());
  sim::reset_machine_cache();

  EXPECT_TRUE(aurvik::engine_installed());
  EXPECT_EQ(aurvik::engine_version(), "1.4.2");
  EXPECT_EQ(aurvik::engine_install_dir(), "C:\\Program Files\\EqualizerAPO");
  EXPECT_EQ(aurvik::windows_build(), 19045u);

  auto lower = [](std::string s) {
    for (char& c : s)
      c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const auto [active, with_fx] = aurvik::list_render_devices();
  EXPECT_EQ(active, (Ids{lower(dev('1')), lower(dev('2')), lower(dev('3')), lower(dev('4')),
                         lower(dev('6')), lower(dev('7')), lower(dev('8')), lower(dev('9')),
                         lower(dev('a'))}));
  EXPECT_EQ(with_fx, (Ids{lower(dev('1')), lower(dev('3')), lower(dev('6')), lower(dev('7')),
                          lower(dev('8')), lower(dev('9'))}));
  EXPECT_EQ(aurvik::engine_device_names(),
            (Ids{"Speakers (Realtek(R) Audio)", "Digital Output (Realtek(R) Audio)",
                 "Headset (WH-1000XM4 Hands-Free)", "CABLE Input (VB-Audio Virtual Cable)",
                 "Rear Panel (Realtek(R) Audio)"}));
  EXPECT_EQ(aurvik::engine_attached_devices(true), (Ids{dev('6'), dev('7')}));
  // The regular devices lacking the engine, or carrying half of it; not the
  // state-17 one, not the Bluetooth, virtual or Steam ones.
  EXPECT_EQ(aurvik::devices_missing_engine(), (Ids{dev('2'), dev('4'), dev('8'), dev('9')}));
  EXPECT_EQ(aurvik::count_engine_device_kinds(), (aurvik::EngineDeviceKinds{1, 1, 2}));
  EXPECT_EQ(aurvik::read_sound_status().devices.size(), 5u);

  sim::reset_machine_cache();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

} // namespace
