#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sound/engine_config.hpp"
#include "sound/engine_machine.hpp"
#include "sound/sound_commands.hpp"

namespace {

using namespace testsound;

sim::DeviceSpec device(std::string id, std::string description, bool engine) {
  sim::DeviceSpec d;
  d.id = std::move(id);
  d.description = std::move(description);
  d.interface_name = "Realtek(R) Audio";
  d.engine_attached = engine;
  return d;
}

class SoundStatusOneDevice : public EngineMachine {
  sim::Scenario scenario() const override {
    sim::Scenario s = EngineMachine::scenario();
    s.devices = {device("{0.0.0.00000000}.{aaaa}", "Speakers", true),
                 device("{0.0.0.00000000}.{bbbb}", "Headphones", false)};
    return s;
  }
};

TEST_F(SoundStatusOneDevice, NamesTheDeviceThatCarriesTheEngine) {
  EXPECT_EQ(aurvik::sound_status().dump(),
            R"j({"installed":true,"devices":["Speakers (Realtek(R) Audio)"]})j");
}

TEST_F(SoundStatusOneDevice, ConfigFolderMissingMeansNotInstalled) {
  std::filesystem::remove_all(config_dir());
  EXPECT_EQ(aurvik::sound_status().dump(), R"({"installed":false,"devices":[]})");
}

class SoundStatusNoEngine : public testsupport::MachineTest {
  sim::Scenario scenario() const override {
    sim::Scenario s;
    s.devices = {device("{0.0.0.00000000}.{aaaa}", "Speakers", true)};
    return s;
  }
};

TEST_F(SoundStatusNoEngine, NotInstalledListsNoDevice) {
  EXPECT_EQ(aurvik::sound_status().dump(), R"({"installed":false,"devices":[]})");
}

using SoundApply = EngineMachine;

TEST_F(SoundApply, AnswersNullOrTheWritersText) {
  auto ok = aurvik::sound_apply("Preamp: -3 dB\n");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->is_null());
  auto refused = aurvik::sound_apply("Preamp: 30 dB\n");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "preamp out of range");
  EXPECT_EQ(read(aurvik::ENGINE_INCLUDE_FILE), "Preamp: -3 dB\n");
}

// Writes in flight at once share the temporary names; the lock puts them one
// after the other, so none fails and the last one stands whole.
TEST_F(SoundApply, ConcurrentWritesNeverCollide) {
  constexpr int THREADS = 8, WRITES = 25;
  std::atomic<int> failures{0};
  std::vector<std::string> texts;
  texts.reserve(THREADS);
  for (int t = 0; t < THREADS; ++t)
    texts.push_back("# writer " + std::to_string(t) + "\n" + std::string(2000, 'x') +
                    "\nPreamp: -" + std::to_string(t) + " dB\n");
  std::vector<std::thread> threads;
  threads.reserve(THREADS);
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < WRITES; ++i)
        if (!aurvik::sound_apply(texts[size_t(t)]))
          ++failures;
    });
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_FALSE(temporary_left());
  auto final_text = read(aurvik::ENGINE_INCLUDE_FILE);
  ASSERT_TRUE(final_text);
  EXPECT_NE(std::find(texts.begin(), texts.end(), *final_text), texts.end());
}

} // namespace
