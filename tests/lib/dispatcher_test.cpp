#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "lib/dispatcher.hpp"
#include "lib/prefs.hpp"
#include "lib/tray.hpp"

namespace {

using namespace aurvik;
using nlohmann::json;

struct Answer {
  bool given = false;
  bool ok = false;
  json value;
  std::string text; // as sent to the page
};

class DispatcherTest : public ::testing::Test {
protected:
  void SetUp() override {
    fake_shell::reset();
    saved_ = command_bodies();
    command_bodies() = CommandBodies();
    app_ = std::make_shared<platform::App>();
    app_->manage(std::make_shared<Prefs>());
    // Tasks are queued here and run when the test says so.
    set_task_runner({[this](std::function<void()> f) {
                       tasks_.push_back({"task", std::move(f)});
                     },
                     [this](std::function<void()> f) {
                       tasks_.push_back({"blocking", std::move(f)});
                     }});
  }
  void TearDown() override {
    command_bodies() = saved_;
    set_task_runner({});
  }

  // Dispatches and runs every spawned task; the answer and where it ran.
  std::pair<bool, Answer> call(const std::string& name, const json& args) {
    auto answer = std::make_shared<Answer>();
    platform::shell::Invoke inv;
    inv.command = name;
    inv.args = args;
    inv.reply = platform::shell::Reply([answer](bool ok, const std::string& text) {
      answer->given = true;
      answer->ok = ok;
      answer->value = json::parse(text);
      answer->text = text;
    });
    const bool handled = invoke_dispatcher(app_, inv);
    ran_.clear();
    while (!tasks_.empty()) {
      auto t = std::move(tasks_.front());
      tasks_.erase(tasks_.begin());
      ran_.push_back(t.first);
      t.second();
    }
    return {handled, *answer};
  }

  CommandBodies saved_;
  platform::AppHandle app_;
  std::vector<std::pair<std::string, std::function<void()>>> tasks_;
  std::vector<std::string> ran_;
};

TEST_F(DispatcherTest, HasTheTwentyOneCommandsInTableOrder) {
  std::vector<std::string> names;
  for (const auto& c : command_table())
    names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "play_cue",          "diag_run",       "diag_mark",      "tray_state",
                       "play_tones",        "diag_stats",     "sound_apply",    "backup_save",
                       "backup_load",       "install_ping",   "update_check",   "sound_status",
                       "sound_remove",      "set_app_prefs",  "spectrum_stop",  "sound_install",
                       "community_list",    "spectrum_start", "update_install", "report_preview",
                       "sound_open_devices"}));
  for (const auto& c : command_table()) {
    const std::string n = c.name;
    EXPECT_GE(n.size(), 8u);
    EXPECT_LE(n.size(), 18u);
  }
}

TEST_F(DispatcherTest, UnknownNamesAreLeftToTheShell) {
  for (const char* name : {"Play_cue", "PLAY_CUE", "play_cue ", "tray", "", "tray_state_",
                           "a_very_long_command_name", "sound_status"}) {
    auto [handled, answer] = call(name, json::object());
    EXPECT_FALSE(handled) << name;
    EXPECT_FALSE(answer.given) << name;
  }
  EXPECT_EQ(command_not_found_text("play_cue"), "Command play_cue not found");
  // A body that has not joined this build makes its command unknown.
  auto [handled, answer] = call("play_cue", {{"on", true}, {"loud", false}});
  EXPECT_FALSE(handled);
}

TEST_F(DispatcherTest, ArgumentErrors) {
  command_bodies().play_cue = [](const platform::AppHandle&, bool, bool) -> CommandResult {
    return CommandResult(nullptr);
  };
  command_bodies().diag_mark = [](const platform::AppHandle&, const std::string&,
                                  const std::string&) -> CommandResult {
    return CommandResult(nullptr);
  };
  command_bodies().play_tones = [](const platform::AppHandle&, const json&) -> CommandResult {
    return CommandResult(nullptr);
  };
  command_bodies().diag_run = [](const platform::AppHandle&, bool, bool) -> CommandResult {
    return CommandResult(ordered_json::object());
  };
  struct Case {
    const char* name;
    json args;
    const char* error;
  } cases[] = {
      {"play_cue", json::object(),
       "invalid args `on` for command `play_cue`: command play_cue missing required key on"},
      {"play_cue",
       {{"on", true}},
       "invalid args `loud` for command `play_cue`: command play_cue missing required key loud"},
      {"play_cue",
       {{"on", 1}, {"loud", true}},
       "invalid args `on` for command `play_cue`: invalid type: integer `1`, expected a boolean"},
      {"play_cue",
       {{"on", nullptr}, {"loud", true}},
       "invalid args `on` for command `play_cue`: invalid type: null, expected a boolean"},
      // Reading stops at the first bad argument.
      {"play_cue",
       {{"on", "x"}, {"loud", 2}},
       "invalid args `on` for command `play_cue`: invalid type: string \"x\", expected a boolean"},
      {"diag_mark",
       {{"id", 5}, {"what", "fixed"}},
       "invalid args `id` for command `diag_mark`: invalid type: integer `5`, expected a string"},
      {"play_tones",
       {{"notes", {{"a", 1}}}},
       "invalid args `notes` for command `play_tones`: invalid type: map, expected a sequence"},
      {"tray_state",
       {{"on", true}, {"en", "yes"}},
       "invalid args `en` for command `tray_state`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"set_app_prefs",
       {{"autostart", false}, {"tray", true}, {"hotkey", 3}},
       "invalid args `hotkey` for command `set_app_prefs`: invalid type: integer `3`, expected a "
       "string"},
      {"set_app_prefs",
       {{"autostart", false}, {"tray", true}, {"hotkey", ""}, {"lang", 1.5}},
       "invalid args `lang` for command `set_app_prefs`: invalid type: floating point `1.5`, "
       "expected a string"},
      {"diag_run",
       {{"force", true}, {"stats", "no"}},
       "invalid args `stats` for command `diag_run`: invalid type: string \"no\", expected a "
       "boolean"},
      {"tray_state", json::array({true}),
       "invalid args `on` for command `tray_state`: command tray_state missing required key on"},
  };
  for (const auto& c : cases) {
    auto [handled, answer] = call(c.name, c.args);
    EXPECT_TRUE(handled) << c.name;
    ASSERT_TRUE(answer.given) << c.name << " " << c.args.dump();
    EXPECT_FALSE(answer.ok) << c.name << " " << c.args.dump();
    EXPECT_EQ(answer.value, c.error) << c.args.dump();
  }
  // A bad argument changed nothing.
  EXPECT_TRUE(app_->state<Prefs>().tray);
  EXPECT_FALSE(fake_shell::state().tray.exists);
}

TEST_F(DispatcherTest, OptionalArgumentsMayBeMissingOrNullAndExtrasAreIgnored) {
  ASSERT_TRUE(build_tray(app_).ok());
  set_default_window_icon(platform::shell::Icon{1, 1, {10, 20, 30, 255}});
  for (const json& args : {json{{"on", true}}, json{{"on", true}, {"en", nullptr}},
                           json{{"on", true}, {"en", false}, {"other", {1, 2}}}}) {
    auto [handled, answer] = call("tray_state", args);
    EXPECT_TRUE(answer.ok) << args.dump();
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_EQ(fake_shell::state().tray.tooltip, "Aurvik: эквалайзер включён");
  }
  set_default_window_icon(std::nullopt);
}

TEST_F(DispatcherTest, InlineCommandsAnswerAtOnceAndTasksOnTheRuntime) {
  std::vector<std::string> bodies_ran;
  command_bodies().diag_stats = [&](const platform::AppHandle&, bool on) -> CommandResult {
    bodies_ran.push_back(std::string("diag_stats ") + (on ? "on" : "off"));
    return CommandResult(nullptr);
  };
  command_bodies().sound_apply = [&](const platform::AppHandle&,
                                     const std::string& config) -> CommandResult {
    bodies_ran.push_back("sound_apply " + config);
    return platform::fail(std::string("engine not installed"));
  };
  command_bodies().diag_run = [&](const platform::AppHandle&, bool force,
                                  bool stats) -> CommandResult {
    bodies_ran.push_back("diag_run");
    return CommandResult(ordered_json{{"findings", ordered_json::array()},
                                      {"checks", 0},
                                      {"ms", 0},
                                      {"force", force},
                                      {"stats", stats}});
  };
  command_bodies().update_check = [&](const platform::AppHandle&) -> CommandResult {
    return CommandResult(nullptr);
  };

  auto [h1, a1] = call("diag_stats", {{"on", true}});
  EXPECT_TRUE(ran_.empty());
  EXPECT_TRUE(a1.ok);

  auto [h2, a2] = call("sound_apply", {{"config", "Preamp: 0 dB\n"}});
  EXPECT_EQ(ran_, std::vector<std::string>{"task"});
  EXPECT_FALSE(a2.ok);
  EXPECT_EQ(a2.value, "engine not installed");

  auto [h3, a3] = call("diag_run", {{"force", false}, {"stats", true}});
  EXPECT_EQ(ran_, (std::vector<std::string>{"task", "blocking"}));
  EXPECT_TRUE(a3.ok);
  EXPECT_EQ(a3.value["stats"], true);
  EXPECT_EQ(a3.text, R"({"findings":[],"checks":0,"ms":0,"force":false,"stats":true})");

  // A task's argument error comes from the task, and its body never runs.
  auto [h4, a4] = call("diag_run", {{"force", false}});
  EXPECT_EQ(ran_, std::vector<std::string>{"task"});
  EXPECT_FALSE(a4.ok);

  auto [h5, a5] = call("update_check", json::object());
  EXPECT_EQ(ran_, (std::vector<std::string>{"task", "blocking"}));
  EXPECT_EQ(bodies_ran,
            (std::vector<std::string>{"diag_stats on", "sound_apply Preamp: 0 dB\n", "diag_run"}));
}

TEST_F(DispatcherTest, SetAppPrefsFailureIsTheRejection) {
  auto [handled, answer] =
      call("set_app_prefs",
           {{"autostart", false}, {"tray", false}, {"hotkey", "Ctrl+"}, {"lang", "en"}});
  ASSERT_TRUE(handled);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "The key \"Ctrl+\" cannot be used");
  EXPECT_TRUE(app_->state<Prefs>().tray);
  auto [h2, ok] =
      call("set_app_prefs", {{"autostart", false}, {"tray", false}, {"hotkey", "Ctrl+Q"}});
  EXPECT_TRUE(ok.ok);
  EXPECT_FALSE(app_->state<Prefs>().tray);
}

} // namespace
