// Small system queries and the sound player, as the machine's settings and
// logs have them.
#include <gtest/gtest.h>

#include <fstream>

#include "file_bytes.hpp"
#include "machine_fixture.hpp"
#include "platform/sound.hpp"
#include "platform/system.hpp"
#include "sim_machine.hpp"

namespace {

class SystemTest : public testsupport::MachineTest {};

} // namespace

TEST_F(SystemTest, PowerIdleAndKeysFollowTheMachine) {
  auto power = platform::power_status();
  ASSERT_TRUE(power);
  EXPECT_FALSE(power->on_battery);
  EXPECT_FALSE(power->saver_on);
  EXPECT_EQ(power->battery_percent, 255);
  EXPECT_EQ(platform::input_idle_ms().value(), 0u);
  EXPECT_FALSE(platform::key_down(0x11));

  set({"power", "battery"});
  set({"power", "saver-on"});
  set({"idle", "120000"});
  set({"key", "17", "down"});
  set({"key", "83", "down"});
  power = platform::power_status();
  EXPECT_TRUE(power->on_battery);
  EXPECT_TRUE(power->saver_on);
  EXPECT_EQ(platform::input_idle_ms().value(), 120000u);
  EXPECT_TRUE(platform::key_down(0x11));
  EXPECT_TRUE(platform::key_down('S'));
  EXPECT_FALSE(platform::key_down(0x12));

  set({"fault", "power_status", "5"});
  set({"fault", "input_idle", "87"});
  EXPECT_EQ(platform::power_status().error().code, 5u);
  EXPECT_EQ(platform::input_idle_ms().error().code, 87u);
}

TEST_F(SystemTest, SoundPlayerLogsWhatItWasAskedToPlay) {
  const std::string wav("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
  const std::string not_wav = "MP3!";
  EXPECT_TRUE(platform::play_wav_async(reinterpret_cast<const uint8_t*>(wav.data()), wav.size()));
  EXPECT_FALSE(
      platform::play_wav_async(reinterpret_cast<const uint8_t*>(not_wav.data()), not_wav.size()));
  platform::stop_sound();
  set({"fault", "sound_play", "1"});
  EXPECT_FALSE(platform::play_wav_async(reinterpret_cast<const uint8_t*>(wav.data()), wav.size()));

  const std::string log = testsupport::read_text(root() / "log" / "sounds.log");
  EXPECT_EQ(log, "play 16 d19d18a983a363cdce2d41623462760cd49b2b8f0694e2636037b5a10ee2e83d\n"
                 "refused 4\n"
                 "stop\n"
                 "refused 16\n");
}
