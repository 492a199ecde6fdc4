#pragma once
// The one handler of the page's commands: the table of the 21 names, their
// arguments read by name, and the split between commands answered at once on
// the event-loop thread and tasks on the async runtime.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/command_args.hpp"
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

// A command's work with its arguments already read.
using CommandWork = std::function<CommandResult()>;
// Reads one call's arguments and binds the work to them; the argument error
// when one is missing or of another type.
using PrepareCommand = std::function<platform::Result<CommandWork, std::string>(
    const platform::AppHandle&, ArgReader&)>;

struct Command {
  std::string name;
  Runs runs;
  PrepareCommand prepare;
};

// The commands and their names' lengths: a name shorter or longer than every
// command's is unknown without a look at the names.
class CommandTable {
public:
  explicit CommandTable(std::vector<Command> commands);
  // The command of exactly this name (byte for byte, case-sensitive), or none.
  const Command* find(const std::string& name) const;
  const std::vector<Command>& commands() const { return commands_; }

private:
  std::vector<Command> commands_;
  size_t shortest_ = 0;
  size_t longest_ = 0;
};

// The program's 21 commands in table order, each calling its area's function
// (made once, in wiring.cpp, and never destroyed: tasks may still run).
const CommandTable& command_table();

// "Command {} not found"
std::string command_not_found_text(const std::string& name);

// True when the name is one of the commands; the reply is then given here or
// by the spawned task. False leaves the call to the shell.
bool invoke_dispatcher(const platform::AppHandle& app, platform::shell::Invoke& call);
// The same with another table, which must outlive the tasks it spawns.
bool dispatch_command(const CommandTable& table, const platform::AppHandle& app,
                      platform::shell::Invoke& call);

// The next number of the order in which the dispatcher takes the page's
// calls, counting up from 1 across the process. A task command runs on some
// worker whenever it gets there, so a body that must not let an older call
// undo a newer one reads this number of its call (arg::DispatchOrder).
uint64_t take_dispatch_order();

// How task commands reach the async runtime; tests may run them in place.
struct TaskRunner {
  std::function<void(std::function<void()>)> spawn;
  std::function<void(std::function<void()>)> spawn_blocking;
};
void set_task_runner(TaskRunner runner);

// The arguments of a command, by their names in the call's object. Each
// reads its value into `out`, or fails the reader and returns false.
namespace arg {
struct Bool {
  const char* name;
  using type = bool;
  bool read(ArgReader& r, type& out) const {
    auto v = r.required_bool(name);
    return v ? (out = *v, true) : false;
  }
};
struct Text {
  const char* name;
  using type = std::string;
  bool read(ArgReader& r, type& out) const {
    auto v = r.required_text(name);
    return v ? (out = std::move(*v), true) : false;
  }
};
struct OptionalBool {
  const char* name;
  using type = std::optional<bool>;
  bool read(ArgReader& r, type& out) const {
    out = r.optional_bool(name);
    return r.ok();
  }
};
struct OptionalText {
  const char* name;
  using type = std::optional<std::string>;
  bool read(ArgReader& r, type& out) const {
    out = r.optional_text(name);
    return r.ok();
  }
};
// Not an argument of the page: the call's number in the order in which the
// dispatcher took it (take_dispatch_order), taken on the event-loop thread
// before a task is spawned.
struct DispatchOrder {
  using type = uint64_t;
  bool read(ArgReader& r, type& out) const {
    out = r.dispatched();
    return true;
  }
};
// A JSON array whose elements the area reads itself; what it refuses is an
// argument error like any other.
template <class T> struct List {
  const char* name;
  platform::Result<T, std::string> (*read_elements)(const json&);
  using type = T;
  bool read(ArgReader& r, type& out) const {
    auto v = r.required_array(name);
    if (!v)
      return false;
    auto elements = read_elements(*v);
    if (!elements) {
      r.refuse(name, elements.error());
      return false;
    }
    out = std::move(*elements);
    return true;
  }
};
} // namespace arg

// The one adapter between a command and its area's function: whatever the
// function returns becomes the reply (nothing: null; a failure: its text).
namespace command_detail {
inline CommandResult reply(ordered_json value) { return CommandResult(std::move(value)); }
inline CommandResult reply(const json& value) { return CommandResult(ordered_json(value)); }
template <class T> CommandResult reply(platform::Result<T, std::string> done) {
  if (!done)
    return platform::fail(done.error());
  return reply(std::move(*done));
}
inline CommandResult reply(const platform::Status<std::string>& done) {
  if (!done)
    return platform::fail(done.error());
  return CommandResult(nullptr);
}
template <class Call> CommandResult reply_of(const Call& call) {
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    return CommandResult(nullptr);
  } else {
    return reply(call());
  }
}
} // namespace command_detail

namespace command_detail {
// Reads the arguments from left to right, stopping at the first bad one.
template <class Args, class Values, size_t... I>
bool read_all(ArgReader& r, const Args& args, Values& values, std::index_sequence<I...>) {
  bool ok = true;
  ((ok = ok && std::get<I>(args).read(r, std::get<I>(values))), ...);
  return ok;
}
} // namespace command_detail

// The command's work: the area's function `body` called with the arguments,
// read in the order given here, and with the application handle first when
// the function takes it.
template <class F, class... A> PrepareCommand command_body(F body, A... args) {
  return [body, args = std::make_tuple(args...)](
             const platform::AppHandle& app,
             ArgReader& r) -> platform::Result<CommandWork, std::string> {
    std::tuple<typename A::type...> values;
    if (!command_detail::read_all(r, args, values, std::index_sequence_for<A...>{}))
      return platform::fail(r.error());
    return CommandWork([body, app, values = std::move(values)]() -> CommandResult {
      return std::apply(
          [&](const auto&... value) {
            if constexpr (std::is_invocable_v<const F&, const platform::AppHandle&,
                                              decltype(value)...>)
              return command_detail::reply_of([&] { return body(app, value...); });
            else
              return command_detail::reply_of([&] { return body(value...); });
          },
          values);
    });
  };
}

} // namespace aurvik
