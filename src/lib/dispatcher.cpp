#include "lib/dispatcher.hpp"

#include <memory>
#include <mutex>

#include "lib/async_runtime.hpp"
#include "lib/command_args.hpp"
#include "lib/prefs.hpp"
#include "lib/tray.hpp"
#include "lib/wiring.hpp"

namespace aurvik {

using platform::AppHandle;

namespace {

using Work = std::function<CommandResult()>;
using Prepared = platform::Result<Work, std::string>;

struct CommandSpec {
  CommandInfo info;
  // Whether this build has the command's body.
  std::function<bool(const CommandBodies&)> present;
  // Reads the arguments and binds the body to them.
  std::function<Prepared(const AppHandle&, ArgReader&)> prepare;
};

Prepared refused(const ArgReader& r) { return platform::fail(r.error()); }

const std::vector<CommandSpec>& specs() {
  static const auto* table = new std::vector<CommandSpec>{
      {{"play_cue", Runs::Inline},
       [](const CommandBodies& b) { return bool(b.play_cue); },
       [](const AppHandle& app, ArgReader& r) -> Prepared {
         auto on = r.required_bool("on");
         auto loud = r.required_bool("loud");
         if (!r.ok())
           return refused(r);
         return Work(
             [app, on = *on, loud = *loud] { return command_bodies().play_cue(app, on, loud); });
       }},
      {{"diag_run", Runs::Blocking},
       [](const CommandBodies& b) { return bool(b.diag_run); },
       [](const AppHandle& app, ArgReader& r) -> Prepared {
         auto force = r.required_bool("force");
         auto stats = r.required_bool("stats");
         if (!r.ok())
           return refused(r);
         return Work([app, force = *force, stats = *stats] {
           return command_bodies().diag_run(app, force, stats);
         });
       }},
      {{"diag_mark", Runs::Inline},
       [](const CommandBodies& b) { return bool(b.diag_mark); },
       [](const AppHandle& app, ArgReader& r) -> Prepared {
         auto id = r.required_text("id");
         auto what = r.required_text("what");
         if (!r.ok())
           return refused(r);
         return Work(
             [app, id = *id, what = *what] { return command_bodies().diag_mark(app, id, what); });
       }},
      {{"tray_state", Runs::Inline},
       [](const CommandBodies&) { return true; },
       [](const AppHandle&, ArgReader& r) -> Prepared {
         auto on = r.required_bool("on");
         auto en = r.optional_bool("en");
         if (!r.ok())
           return refused(r);
         return Work([on = *on, en]() -> CommandResult {
           tray_state(on, en);
           return CommandResult(nullptr);
         });
       }},
      {{"play_tones", Runs::Inline},
       [](const CommandBodies& b) { return bool(b.play_tones); },
       [](const AppHandle& app, ArgReader& r) -> Prepared {
         auto notes = r.required_array("notes");
         if (!r.ok())
           return refused(r);
         return Work(
             [app, notes = std::move(*notes)] { return command_bodies().play_tones(app, notes); });
       }},
      {{"diag_stats", Runs::Inline},
       [](const CommandBodies& b) { return bool(b.diag_stats); },
       [](const AppHandle& app, ArgReader& r) -> Prepared {
         auto on = r.required_bool("on");
         if (!r.ok())
           return refused(r);
         return Work([app, on = *on] { return command_bodies().diag_stats(app, on); });
       }},
      {{"sound_apply", Runs::Task},
       [](const CommandBodies& b) { return bool(b.sound_apply); },
       [](const AppHandle& app, ArgReader& r) -> Prepared {
         auto config = r.required_text("config");
         if (!r.ok())
           return refused(r);
         return Work([app, config = std::move(*config)] {
           return command_bodies().sound_apply(app, config);
         });
       }},
      {{"backup_save", Runs::Task},
       [](const CommandBodies& b) { return bool(b.backup_save); },
       [](const AppHandle& app, ArgReader& r) -> Prepared {
         auto state = r.required_text("state");
         auto config = r.required_text("config");
         if (!r.ok())
           return refused(r);
         return Work([app, state = std::move(*state), config = std::move(*config)] {
           return command_bodies().backup_save(app, state, config);
         });
       }},
      {{"backup_load", Runs::Inline},
       [](const CommandBodies& b) { return bool(b.backup_load); },
       [](const AppHandle& app, ArgReader&) -> Prepared {
         return Work([app] { return command_bodies().backup_load(app); });
       }},
      {{"install_ping", Runs::Inline},
       [](const CommandBodies& b) { return bool(b.install_ping); },
       [](const AppHandle& app, ArgReader& r) -> Prepared {
         auto lang = r.required_text("lang");
         if (!r.ok())
           return refused(r);
         return Work(
             [app, lang = std::move(*lang)] { return command_bodies().install_ping(app, lang); });
       }},
      {{"update_check", Runs::Blocking},
       [](const CommandBodies& b) { return bool(b.update_check); },
       [](const AppHandle& app, ArgReader&) -> Prepared {
         return Work([app] { return command_bodies().update_check(app); });
       }},
      {{"sound_status", Runs::Inline},
       [](const CommandBodies& b) { return bool(b.sound_status); },
       [](const AppHandle& app, ArgReader&) -> Prepared {
         return Work([app] { return command_bodies().sound_status(app); });
       }},
      {{"sound_remove", Runs::Blocking},
       [](const CommandBodies& b) { return bool(b.sound_remove); },
       [](const AppHandle& app, ArgReader&) -> Prepared {
         return Work([app] { return command_bodies().sound_remove(app); });
       }},
      {{"set_app_prefs", Runs::Inline},
       [](const CommandBodies&) { return true; },
       [](const AppHandle& app, ArgReader& r) -> Prepared {
         auto autostart = r.required_bool("autostart");
         auto tray = r.required_bool("tray");
         auto hotkey = r.required_text("hotkey");
         auto lang = r.optional_text("lang");
         if (!r.ok())
           return refused(r);
         return Work([app, autostart = *autostart, tray = *tray, hotkey = std::move(*hotkey),
                      lang = std::move(lang)]() -> CommandResult {
           auto done = apply_app_prefs(app, app->state<Prefs>(), autostart, tray, hotkey, lang);
           if (!done)
             return platform::fail(done.error());
           return CommandResult(nullptr);
         });
       }},
      {{"spectrum_stop", Runs::Inline},
       [](const CommandBodies& b) { return bool(b.spectrum_stop); },
       [](const AppHandle& app, ArgReader&) -> Prepared {
         return Work([app] { return command_bodies().spectrum_stop(app); });
       }},
      {{"sound_install", Runs::Blocking},
       [](const CommandBodies& b) { return bool(b.sound_install); },
       [](const AppHandle& app, ArgReader&) -> Prepared {
         return Work([app] { return command_bodies().sound_install(app); });
       }},
      {{"community_list", Runs::Blocking},
       [](const CommandBodies& b) { return bool(b.community_list); },
       [](const AppHandle& app, ArgReader&) -> Prepared {
         return Work([app] { return command_bodies().community_list(app); });
       }},
      {{"spectrum_start", Runs::Inline},
       [](const CommandBodies& b) { return bool(b.spectrum_start); },
       [](const AppHandle& app, ArgReader&) -> Prepared {
         return Work([app] { return command_bodies().spectrum_start(app); });
       }},
      {{"update_install", Runs::Blocking},
       [](const CommandBodies& b) { return bool(b.update_install); },
       [](const AppHandle& app, ArgReader&) -> Prepared {
         return Work([app] { return command_bodies().update_install(app); });
       }},
      {{"report_preview", Runs::Inline},
       [](const CommandBodies& b) { return bool(b.report_preview); },
       [](const AppHandle& app, ArgReader&) -> Prepared {
         return Work([app] { return command_bodies().report_preview(app); });
       }},
      {{"sound_open_devices", Runs::Blocking},
       [](const CommandBodies& b) { return bool(b.sound_open_devices); },
       [](const AppHandle& app, ArgReader&) -> Prepared {
         return Work([app] { return command_bodies().sound_open_devices(app); });
       }},
  };
  return *table;
}

std::mutex& runner_lock() {
  static auto* m = new std::mutex;
  return *m;
}
TaskRunner& runner_slot() {
  static auto* r = new TaskRunner;
  return *r;
}
TaskRunner current_runner() {
  std::lock_guard g(runner_lock());
  TaskRunner r = runner_slot();
  if (!r.spawn)
    r.spawn = [](std::function<void()> f) { async_runtime().spawn(std::move(f)); };
  if (!r.spawn_blocking)
    r.spawn_blocking = [](std::function<void()> f) {
      async_runtime().spawn_blocking(std::move(f));
    };
  return r;
}

void answer(const platform::shell::Reply& reply, const CommandResult& result) {
  if (result.ok())
    reply.resolve(result.value());
  else
    reply.reject(result.error());
}

} // namespace

CommandBodies& command_bodies() {
  static CommandBodies* bodies = [] {
    auto* b = new CommandBodies;
    wire_command_bodies(*b);
    return b;
  }();
  return *bodies;
}

const std::vector<CommandInfo>& command_table() {
  static const auto* table = [] {
    auto* t = new std::vector<CommandInfo>;
    for (const auto& s : specs())
      t->push_back(s.info);
    return t;
  }();
  return *table;
}

std::string command_not_found_text(const std::string& name) {
  return "Command " + name + " not found";
}

void set_task_runner(TaskRunner runner) {
  std::lock_guard g(runner_lock());
  runner_slot() = std::move(runner);
}

bool invoke_dispatcher(const AppHandle& app, platform::shell::Invoke& call) {
  // Every name has 8 to 18 characters.
  if (call.command.size() < 8 || call.command.size() > 18)
    return false;
  const CommandSpec* spec = nullptr;
  for (const auto& s : specs())
    if (call.command == s.info.name)
      spec = &s;
  if (!spec || !spec->present(command_bodies()))
    return false;

  if (spec->info.runs == Runs::Inline) {
    ArgReader reader(call.command, call.args);
    auto work = spec->prepare(app, reader);
    if (!work)
      call.reply.reject(work.error());
    else
      answer(call.reply, (*work)());
    return true;
  }

  const TaskRunner runner = current_runner();
  const bool blocking = spec->info.runs == Runs::Blocking;
  runner.spawn([app, spec, blocking, runner, name = call.command, args = std::move(call.args),
                reply = call.reply] {
    ArgReader reader(name, args);
    auto work = spec->prepare(app, reader);
    if (!work) {
      reply.reject(work.error());
      return;
    }
    if (!blocking) {
      answer(reply, (*work)());
      return;
    }
    runner.spawn_blocking([work = std::move(*work), reply] { answer(reply, work()); });
  });
  return true;
}

} // namespace aurvik
