#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/dispatcher.hpp"
#include "desktop/prefs.hpp"
#include "desktop/tray.hpp"
#include "fake_shell.hpp"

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
  void TearDown() override { set_task_runner({}); }

  // Dispatches (with the program's table unless another is given) and runs
  // every spawned task; the answer and where it ran.
  std::pair<bool, Answer> call(const std::string& name, const json& args,
                               const CommandTable* table = nullptr) {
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
    const bool handled = table ? dispatch_command(*table, app_, inv) : invoke_dispatcher(app_, inv);
    ran_.clear();
    while (!tasks_.empty()) {
      auto t = std::move(tasks_.front());
      tasks_.erase(tasks_.begin());
      ran_.push_back(t.first);
      t.second();
    }
    return {handled, *answer};
  }

  platform::AppHandle app_;
  std::vector<std::pair<std::string, std::function<void()>>> tasks_;
  std::vector<std::string> ran_;
};

TEST_F(DispatcherTest, HasTheCommandsInTableOrder) {
  const std::vector<std::pair<std::string, Runs>> expected = {
      {"play_cue", Runs::Inline},
      {"diag_run", Runs::Blocking},
      {"diag_mark", Runs::Inline},
      {"tray_state", Runs::Inline},
      {"play_tones", Runs::Inline},
      {"diag_stats", Runs::Inline},
      {"sound_apply", Runs::Task},
      {"backup_save", Runs::Task},
      {"backup_load", Runs::Inline},
      {"install_ping", Runs::Inline},
      {"update_check", Runs::Blocking},
      {"sound_status", Runs::Inline},
      {"sound_remove", Runs::Blocking},
      {"set_app_prefs", Runs::Inline},
      {"spectrum_stop", Runs::Inline},
      {"sound_install", Runs::Blocking},
      {"community_list", Runs::Blocking},
      {"spectrum_start", Runs::Inline},
      {"update_install", Runs::Blocking},
      {"report_preview", Runs::Inline},
      {"sound_open_devices", Runs::Blocking}};
  std::vector<std::pair<std::string, Runs>> table;
  for (const auto& c : command_table().commands())
    table.emplace_back(c.name, c.runs);
  EXPECT_EQ(table, expected);
  for (const auto& c : command_table().commands()) {
    EXPECT_GE(c.name.size(), 8u);
    EXPECT_LE(c.name.size(), 18u);
    EXPECT_EQ(command_table().find(c.name), &c);
  }
}

TEST_F(DispatcherTest, UnknownNamesAreLeftToTheShell) {
  for (const char* name : {"Play_cue", "PLAY_CUE", "play_cue ", "tray", "", "tray_state_",
                           "a_very_long_command_name", "sound_statu", "sound_open_devices_"}) {
    auto [handled, answer] = call(name, json::object());
    EXPECT_FALSE(handled) << name;
    EXPECT_FALSE(answer.given) << name;
  }
  EXPECT_EQ(command_not_found_text("play_cue"), "Command play_cue not found");
}

// The names' lengths that can match come from the table itself: a table with
// shorter or longer names than the program's finds them all the same.
TEST_F(DispatcherTest, NameLengthsThatCanMatchComeFromTheTable) {
  auto named = [](const char* name) {
    return Command{name, Runs::Inline, command_body([name] { return json(name); })};
  };
  const CommandTable table({named("ab"), named("abcd"), named("a_name_of_twenty_two")});
  struct Case {
    const char* name;
    bool known;
  } cases[] = {
      {"ab", true}, {"abcd", true}, {"a_name_of_twenty_two", true},
      {"a", false}, {"abc", false}, {"a_name_of_twenty_two_", false},
      {"", false},  {"AB", false},  {"a_name_of_twenty_tw", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table.find(c.name) != nullptr, c.known) << c.name;
    auto [handled, answer] = call(c.name, json::object(), &table);
    EXPECT_EQ(handled, c.known) << c.name;
    EXPECT_EQ(answer.given, c.known) << c.name;
    if (c.known) {
      EXPECT_EQ(answer.value, std::string(c.name));
    }
  }
  EXPECT_EQ(CommandTable({}).find(""), nullptr);
}

TEST_F(DispatcherTest, ArgumentErrors) {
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
  // These commands as the program has them, with stand-ins for their areas'
  // functions.
  auto runs_of = [](const std::string& name) { return command_table().find(name)->runs; };
  const CommandTable table({
      {"diag_stats", runs_of("diag_stats"),
       command_body(
           [&](bool on) { bodies_ran.push_back(std::string("diag_stats ") + (on ? "on" : "off")); },
           arg::Bool{"on"})},
      {"sound_apply", runs_of("sound_apply"),
       command_body(
           [&](const std::string& config) -> platform::Result<json, std::string> {
             bodies_ran.push_back("sound_apply " + config);
             return platform::fail(std::string("engine not installed"));
           },
           arg::Text{"config"})},
      {"diag_run", runs_of("diag_run"),
       command_body(
           [&](const platform::AppHandle& app, bool force, bool stats) {
             EXPECT_EQ(app, app_);
             bodies_ran.push_back("diag_run");
             return ordered_json{{"findings", ordered_json::array()},
                                 {"checks", 0},
                                 {"ms", 0},
                                 {"force", force},
                                 {"stats", stats}};
           },
           arg::Bool{"force"}, arg::Bool{"stats"})},
      {"update_check", runs_of("update_check"), command_body([] { return json(nullptr); })},
  });

  auto [h1, a1] = call("diag_stats", {{"on", true}}, &table);
  EXPECT_TRUE(ran_.empty());
  EXPECT_TRUE(a1.ok);

  auto [h2, a2] = call("sound_apply", {{"config", "Preamp: 0 dB\n"}}, &table);
  EXPECT_EQ(ran_, std::vector<std::string>{"task"});
  EXPECT_FALSE(a2.ok);
  EXPECT_EQ(a2.value, "engine not installed");

  auto [h3, a3] = call("diag_run", {{"force", false}, {"stats", true}}, &table);
  EXPECT_EQ(ran_, (std::vector<std::string>{"task", "blocking"}));
  EXPECT_TRUE(a3.ok);
  EXPECT_EQ(a3.value["stats"], true);
  EXPECT_EQ(a3.text, R"({"findings":[],"checks":0,"ms":0,"force":false,"stats":true})");

  // A task's argument error comes from the task, and its body never runs.
  auto [h4, a4] = call("diag_run", {{"force", false}}, &table);
  EXPECT_EQ(ran_, std::vector<std::string>{"task"});
  EXPECT_FALSE(a4.ok);

  auto [h5, a5] = call("update_check", json::object(), &table);
  EXPECT_EQ(ran_, (std::vector<std::string>{"task", "blocking"}));
  EXPECT_EQ(bodies_ran,
            (std::vector<std::string>{"diag_stats on", "sound_apply Preamp: 0 dB\n", "diag_run"}));
}

// A call's place in the order is taken as the dispatcher takes it, not when
// a worker gets to its task: tasks that run newest first still carry the
// order in which the page sent them.
TEST_F(DispatcherTest, CallsCarryTheOrderInWhichTheyWereDispatched) {
  std::vector<std::pair<std::string, uint64_t>> seen;
  auto body = [&](uint64_t order, const std::string& what) { seen.emplace_back(what, order); };
  const CommandTable table({
      {"ordered_task", Runs::Task, command_body(body, arg::DispatchOrder{}, arg::Text{"what"})},
      {"ordered_inline", Runs::Inline, command_body(body, arg::DispatchOrder{}, arg::Text{"what"})},
  });
  auto dispatch = [&](const std::string& name, const std::string& what) {
    platform::shell::Invoke inv;
    inv.command = name;
    inv.args = {{"what", what}};
    inv.reply = platform::shell::Reply([](bool, const std::string&) {});
    EXPECT_TRUE(dispatch_command(table, app_, inv));
  };
  dispatch("ordered_task", "first");
  dispatch("ordered_inline", "second");
  dispatch("ordered_task", "third");
  dispatch("ordered_task", "fourth");
  ASSERT_EQ(tasks_.size(), 3u);
  for (auto it = tasks_.rbegin(); it != tasks_.rend(); ++it)
    it->second();
  tasks_.clear();
  ASSERT_EQ(seen.size(), 4u);
  std::sort(seen.begin(), seen.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  std::vector<std::string> by_order;
  for (const auto& s : seen)
    by_order.push_back(s.first);
  EXPECT_EQ(by_order, (std::vector<std::string>{"first", "second", "third", "fourth"}));
  EXPECT_GT(seen.front().second, 0u);
  EXPECT_LT(seen.back().second, take_dispatch_order());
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
