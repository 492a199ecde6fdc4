#pragma once
// The one handler of the page's commands: the 21 names, their arguments read
// by name, and the split between commands answered at once on the event-loop
// thread and tasks on the async runtime.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/app.hpp"
#include "platform/result.hpp"
#include "platform/shell.hpp"

namespace aurvik {

using nlohmann::json;
using nlohmann::ordered_json;
// A reply keeps the member order its body wrote (records in field order).
using CommandResult = platform::Result<ordered_json, std::string>;

enum class Runs {
  Inline,   // on the event-loop thread, before the next message
  Task,     // on a worker thread of the async runtime
  Blocking, // a task that hands its work to the blocking pool
};

// The bodies that live with their subject, each taking its arguments already
// read. An empty slot means that area has not joined this build: its command
// is then unknown ("Command {} not found"), as any other name.
struct CommandBodies {
  // diagnostics
  std::function<CommandResult(const platform::AppHandle&, bool force, bool stats)> diag_run;
  std::function<CommandResult(const platform::AppHandle&, bool on)> diag_stats;
  std::function<CommandResult(const platform::AppHandle&, const std::string& id,
                              const std::string& what)>
      diag_mark;
  // spectrum and test sounds; play_tones gets `notes` as a JSON array and
  // reports a bad element itself with invalid_args_text("notes", "play_tones", ...)
  std::function<CommandResult(const platform::AppHandle&, bool on, bool loud)> play_cue;
  std::function<CommandResult(const platform::AppHandle&, const json& notes)> play_tones;
  std::function<CommandResult(const platform::AppHandle&)> spectrum_start;
  std::function<CommandResult(const platform::AppHandle&)> spectrum_stop;
  // engine and devices
  std::function<CommandResult(const platform::AppHandle&, const std::string& config)> sound_apply;
  std::function<CommandResult(const platform::AppHandle&)> sound_status;
  std::function<CommandResult(const platform::AppHandle&)> sound_install;
  std::function<CommandResult(const platform::AppHandle&)> sound_remove;
  std::function<CommandResult(const platform::AppHandle&)> sound_open_devices;
  // interface-state backup
  std::function<CommandResult(const platform::AppHandle&, const std::string& state,
                              const std::string& config)>
      backup_save;
  std::function<CommandResult(const platform::AppHandle&)> backup_load;
  // network services
  std::function<CommandResult(const platform::AppHandle&, const std::string& lang)> install_ping;
  std::function<CommandResult(const platform::AppHandle&)> update_check;
  std::function<CommandResult(const platform::AppHandle&)> update_install;
  std::function<CommandResult(const platform::AppHandle&)> community_list;
  std::function<CommandResult(const platform::AppHandle&)> report_preview;
};

// The bodies this build has (filled once by wire_command_bodies).
CommandBodies& command_bodies();

struct CommandInfo {
  const char* name;
  Runs runs;
};
// The 21 commands in table order.
const std::vector<CommandInfo>& command_table();

// "Command {} not found"
std::string command_not_found_text(const std::string& name);

// True when the name is one of the commands of this build; the reply is then
// given here or by the spawned task. False leaves the call to the shell.
bool invoke_dispatcher(const platform::AppHandle& app, platform::shell::Invoke& call);

// How task commands reach the async runtime; tests may run them in place.
struct TaskRunner {
  std::function<void(std::function<void()>)> spawn;
  std::function<void(std::function<void()>)> spawn_blocking;
};
void set_task_runner(TaskRunner runner);

} // namespace aurvik
