// The frame's share of each shell: compiled into each one, with that shell's
// own state (its shell_state.hpp, found on its include path).
#include "shell_frame.hpp"

#include "autostart_args.hpp"
#include "platform/env.hpp"
#include "shell_state.hpp"

namespace platform::shell {

Shell::Shell() = default;
Shell::~Shell() = default;
Shell::Shell(Shell&&) noexcept = default;
Shell& Shell::operator=(Shell&&) noexcept = default;

ShellResult<Shell> build(Builder builder, Context context, const std::vector<std::string>& args) {
  Shell shell;
  shell.state_ = std::make_unique<Shell::State>();
  Shell::State& s = *shell.state_;
  s.builder = std::move(builder);
  s.context = std::move(context);
  s.args = args;
  detail::fill_app(s);
  detail::set_autostart_args(s.builder.autostart_args);
  if (auto built = detail::build_shell(s); !built)
    return fail(built.error());
  return shell;
}

int run(Shell&& shell) {
  std::unique_ptr<Shell::State> owned = std::move(shell.state_);
  // The state stays alive until the process ends: threads may still post.
  Shell::State* s = owned.release();
  detail::set_current(s);
  const int code = detail::run_loop(*s);
  detail::set_current(nullptr);
  return code;
}

std::optional<Window> find_window(const std::string& label) {
  if (!detail::window_state(label))
    return std::nullopt;
  return Window(label);
}

void request_exit(int code) {
  if (detail::on_loop_thread())
    detail::exit_on_loop(code);
  else
    (void)detail::post_to_loop([code] { detail::exit_on_loop(code); });
}

namespace detail {
namespace {
Shell::State* g_current = nullptr;
}

Shell::State* current() { return g_current; }
void set_current(Shell::State* state) { g_current = state; }

Shell::State* window_state(const std::string& label) {
  auto* s = current();
  if (!s || !s->window || label != s->context.window.label)
    return nullptr;
  return s;
}

bool window_event(Shell::State& s, WindowEvent event) {
  if (s.builder.on_window_event)
    s.builder.on_window_event(s.builder.app, Window(s.context.window.label), event);
  return event.close_prevented;
}

void fill_app(Shell::State& s) {
  App& app = *s.builder.app;
  app.version = s.context.package.version;
  if (auto roaming = roaming_appdata_folder())
    app.data_dir = *roaming + "\\" + s.context.package.identifier;
  app.resource_dir = windows_path(current_exe_path().parent_path());
  app.request_exit = [](int code) { request_exit(code); };
  app.set_event_sink([](const std::string& event, const std::string& payload) {
    return post_to_loop([event, payload] {
      if (auto* st = current())
        deliver_event(*st, event, payload);
    });
  });
}

void exit_on_loop(int code) {
  auto* s = current();
  if (!s || s->exiting)
    return;
  s->exiting = true;
  s->exit_code = code;
  if (s->builder.on_run_event)
    s->builder.on_run_event(s->builder.app, RunEvent::ExitRequested);
  quit_loop(code);
}

} // namespace detail
} // namespace platform::shell
