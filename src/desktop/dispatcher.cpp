/*
 * Routes a page call to its command and sees that the result or the argument error reaches the
 * call's reply. Inline commands are prepared, run and answered before the dispatch returns. The
 * others move to a worker, which reads the arguments first, so a bad argument is rejected without
 * occupying the blocking pool. Only the bound work and the reply travel on to that pool.
 */
#include "desktop/dispatcher.hpp"

#include <algorithm>
#include <atomic>
#include <memory>

#include "common/override_slot.hpp"
#include "desktop/async_runtime.hpp"

namespace aurvik {

using platform::AppHandle;

namespace {

// Allocated once and never destroyed, so tasks still running at process exit can't meet a dead
// slot.
common::OverrideSlot<TaskRunner>& runner_slot() {
  static auto* slot = new common::OverrideSlot<TaskRunner>;
  return *slot;
}
TaskRunner current_runner() {
  TaskRunner r = runner_slot().get().value_or(TaskRunner{});
  // Each half is filled in separately: a runner that sets only one function gets the real runtime
  // for the other.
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

CommandTable::CommandTable(std::vector<Command> commands) : commands_(std::move(commands)) {
  if (commands_.empty())
    return;
  // Both bounds start from a real name; from the default 0, shortest_ could never rise. Names of
  // 4, 9 and 6 bytes give 4 and 9.
  shortest_ = longest_ = commands_.front().name.size();
  for (const auto& c : commands_) {
    shortest_ = std::min(shortest_, c.name.size());
    longest_ = std::max(longest_, c.name.size());
  }
}

const Command* CommandTable::find(const std::string& name) const {
  if (commands_.empty() || name.size() < shortest_ || name.size() > longest_)
    return nullptr;
  for (const auto& c : commands_)
    if (name == c.name)
      return &c;
  return nullptr;
}

std::string command_not_found_text(const std::string& name) {
  return "Command " + name + " not found";
}

void set_task_runner(TaskRunner runner) { runner_slot().set(std::move(runner)); }

uint64_t take_dispatch_order() {
  static std::atomic<uint64_t> taken{0};
  // fetch_add returns the count before the addition, so the first call gets 1 and 0 stays the mark
  // of a reader made without an order.
  return taken.fetch_add(1) + 1;
}

bool invoke_dispatcher(const AppHandle& app, platform::shell::Invoke& call) {
  return dispatch_command(command_table(), app, call);
}

bool dispatch_command(const CommandTable& table, const AppHandle& app,
                      platform::shell::Invoke& call) {
  const Command* spec = table.find(call.command);
  if (!spec)
    return false;
  // Taken here, in the order the calls arrive, not when a worker gets to it.
  const uint64_t order = take_dispatch_order();

  if (spec->runs == Runs::Inline) {
    ArgReader reader(call.command, call.args, order);
    auto work = spec->prepare(app, reader);
    if (!work)
      call.reply.reject(work.error());
    else
      answer(call.reply, (*work)());
    return true;
  }

  // One copy serves both hops, so replacing the runner meanwhile does not split a task between two
  // runners.
  const TaskRunner runner = current_runner();
  const bool blocking = spec->runs == Runs::Blocking;
  // The arguments are moved out, so call.args must not be read after this. The task owns them
  // because the call may be gone when it runs, while spec still points into the table.
  runner.spawn([app, spec, blocking, runner, order, name = call.command,
                args = std::move(call.args), reply = call.reply] {
    ArgReader reader(name, args, order);
    auto work = spec->prepare(app, reader);
    if (!work) {
      reply.reject(work.error());
      return;
    }
    if (!blocking) {
      answer(reply, (*work)());
      return;
    }
    // The arguments die with the outer task; work built by command_body carries its own values and
    // handle, so it can wait in the queue.
    runner.spawn_blocking([work = std::move(*work), reply] { answer(reply, work()); });
  });
  return true;
}

} // namespace aurvik
