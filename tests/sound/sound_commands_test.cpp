#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/dispatcher.hpp"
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
  auto ok = aurvik::sound_apply(aurvik::take_dispatch_order(), "Preamp: -3 dB\n");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->is_null());
  auto refused = aurvik::sound_apply(aurvik::take_dispatch_order(), "Preamp: 30 dB\n");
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
        if (!aurvik::sound_apply(aurvik::take_dispatch_order(), texts[size_t(t)]))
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

// The page's writes as the dispatcher takes them, their tasks held back so
// that the test decides when and in which order they reach the writer: on a
// busy machine a task dispatched later can take the lock first.
class DispatchedWrites : public EngineMachine {
protected:
  void SetUp() override {
    EngineMachine::SetUp();
    aurvik::set_task_runner({[this](std::function<void()> task) {
                               std::lock_guard g(mutex_);
                               tasks_.push_back(std::move(task));
                             },
                             {}});
  }
  void TearDown() override {
    aurvik::set_task_runner({});
    EngineMachine::TearDown();
  }
  // Dispatches sound_apply {config} as the page sends it; the answer is kept
  // in answers_ once its task ran.
  void send(const std::string& config) {
    auto answer = std::make_shared<std::string>("(no answer)");
    answers_.push_back(answer);
    platform::shell::Invoke call;
    call.command = "sound_apply";
    call.args = {{"config", config}};
    call.reply = platform::shell::Reply(
        [answer](bool ok, const std::string& text) { *answer = (ok ? "ok " : "error ") + text; });
    ASSERT_TRUE(aurvik::invoke_dispatcher(app_, call));
  }
  std::vector<std::function<void()>> take_tasks() {
    std::lock_guard g(mutex_);
    return std::exchange(tasks_, {});
  }
  std::vector<std::string> answers() const {
    std::vector<std::string> out;
    for (const auto& a : answers_)
      out.push_back(*a);
    return out;
  }
  static std::string text(int n) { return "# write " + std::to_string(n) + "\nPreamp: -1 dB\n"; }

  platform::AppHandle app_ = std::make_shared<platform::App>();
  std::vector<std::shared_ptr<std::string>> answers_;

private:
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
};

// Tasks that reach the writer newest first: the older texts are answered as
// done, and the newest text stands.
TEST_F(DispatchedWrites, AnOlderWriteThatComesLastIsSkipped) {
  constexpr int WRITES = 5;
  for (int n = 0; n < WRITES; ++n)
    send(text(n));
  auto tasks = take_tasks();
  ASSERT_EQ(tasks.size(), size_t(WRITES));
  for (auto it = tasks.rbegin(); it != tasks.rend(); ++it)
    (*it)();
  EXPECT_EQ(read(aurvik::ENGINE_INCLUDE_FILE), text(WRITES - 1));
  EXPECT_EQ(answers(), std::vector<std::string>(WRITES, "ok null"));
  EXPECT_EQ(read(aurvik::ENGINE_MAIN_FILE), std::string(aurvik::MANAGED_CONFIG_HEADER));

  // A later write still lands after them.
  send(text(WRITES));
  for (auto& task : take_tasks())
    task();
  EXPECT_EQ(read(aurvik::ENGINE_INCLUDE_FILE), text(WRITES));
}

// A newer write that replaced aurvik.txt but then failed at config.txt still
// stands: the engine reads its text, so an older one that comes after it is
// skipped.
TEST_F(DispatchedWrites, ANewerWriteThatFailedAfterTheIncludeFileStillStands) {
  write(aurvik::ENGINE_MAIN_FILE, "user's own\n");
  testsupport::force_fault("MoveFileExW:config.txt", 32);
  send(text(0));
  send(text(1));
  auto tasks = take_tasks();
  ASSERT_EQ(tasks.size(), 2u);
  tasks[1]();
  tasks[0]();
  EXPECT_EQ(read(aurvik::ENGINE_INCLUDE_FILE), text(1));
  const auto got = answers();
  EXPECT_EQ(got[0], "ok null");
  EXPECT_EQ(got[1].rfind("error ", 0), 0u) << got[1];
  EXPECT_EQ(read(aurvik::ENGINE_MAIN_FILE), "user's own\n");
}

// Bursts of writes in flight at once, each on a thread of its own and
// started newest first, whichever takes the lock when: the file ends on the
// newest text of each burst, and every write is answered as done.
TEST_F(DispatchedWrites, ManyWritesAtOnceEndOnTheNewest) {
  constexpr int BURSTS = 20, WRITES = 8;
  int next = 0;
  for (int burst = 0; burst < BURSTS; ++burst) {
    SCOPED_TRACE("burst " + std::to_string(burst));
    answers_.clear();
    for (int n = 0; n < WRITES; ++n)
      send(text(next++));
    auto tasks = take_tasks();
    ASSERT_EQ(tasks.size(), size_t(WRITES));
    std::latch start(WRITES);
    std::vector<std::thread> threads;
    for (auto it = tasks.rbegin(); it != tasks.rend(); ++it)
      threads.emplace_back([&start, task = std::move(*it)] {
        start.arrive_and_wait();
        task();
      });
    for (auto& t : threads)
      t.join();
    EXPECT_EQ(read(aurvik::ENGINE_INCLUDE_FILE), text(next - 1));
    EXPECT_EQ(answers(), std::vector<std::string>(WRITES, "ok null"));
  }
  EXPECT_FALSE(temporary_left());
}

} // namespace
