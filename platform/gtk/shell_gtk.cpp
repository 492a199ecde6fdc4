// Building the shell and running its event loop.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "autostart_args.hpp"
#include "keys_x11.hpp"
#include "main_loop.hpp"
#include "platform/env.hpp"
#include "platform/init.hpp"
#include "shell_state.hpp"
#include "shell_steps.hpp"
#include "single_instance.hpp"
#include "test_probe.hpp"

namespace platform::shell {

namespace gtkshell {
namespace {
Shell::State* g_current = nullptr;
}
Shell::State* current() { return g_current; }
void set_current(Shell::State* state) { g_current = state; }

void exit_on_main(int code) {
  auto* s = current();
  if (!s || s->exiting)
    return;
  s->exiting = true;
  s->exit_code = code;
  if (s->builder.on_run_event)
    s->builder.on_run_event(s->builder.app, RunEvent::ExitRequested);
  gtk_main_quit();
}
} // namespace gtkshell

Shell::Shell() = default;
Shell::~Shell() = default;
Shell::Shell(Shell&&) noexcept = default;
Shell& Shell::operator=(Shell&&) noexcept = default;

void request_exit(int code) {
  if (gtk::on_main_thread())
    gtkshell::exit_on_main(code);
  else
    (void)gtk::post_to_main([code] { gtkshell::exit_on_main(code); });
}

namespace {

void fill_app(Shell::State& s) {
  App& app = *s.builder.app;
  app.version = s.context.package.version;
  if (auto roaming = roaming_appdata_folder())
    app.data_dir = *roaming + "\\" + s.context.package.identifier;
  app.resource_dir = windows_path(current_exe_path().parent_path());
  app.request_exit = [](int code) { request_exit(code); };
  if (!app.data_dir.empty())
    s.data_dir_host = host_path(app.data_dir).string();
  app.set_event_sink([](const std::string& event, const std::string& payload) {
    return gtk::post_to_main([event, payload] {
      if (auto* st = gtkshell::current())
        gtkshell::deliver_event(*st, event, payload);
    });
  });
}

gboolean on_first_idle(gpointer data) {
  auto* s = static_cast<Shell::State*>(data);
  detail::first_ready(s->builder, s->ready_sent);
  return G_SOURCE_REMOVE;
}

} // namespace

ShellResult<Shell> build(Builder builder, Context context, const std::vector<std::string>& args) {
  Shell shell;
  shell.state_ = std::make_unique<Shell::State>();
  Shell::State& s = *shell.state_;
  s.builder = std::move(builder);
  s.context = std::move(context);
  s.args = args;
  for (const auto& a : args)
    if (a == "--automation")
      s.automation = true;
  fill_app(s);
  detail::set_autostart_args(s.builder.autostart_args);

  if (s.builder.single_instance) {
    auto outcome = gtk::single_instance_claim(s.context.package.identifier, s.data_dir_host, args);
    if (!outcome)
      return fail("single instance: " + outcome.error());
    if (*outcome == gtk::InstanceRole::Handed)
      quick_exit_process(0);
  }

  if (!gtk_init_check(nullptr, nullptr))
    return fail(std::string("cannot open the display"));
  gtk::remember_main_thread();
  sim::use_x11_keyboard(true);

  if (auto made = gtkshell::create_main_window(s); !made)
    return fail(made.error());
  if (auto made = gtkshell::create_webview(s); !made)
    return fail(made.error());
  return shell;
}

int run(Shell&& shell) {
  std::unique_ptr<Shell::State> owned = std::move(shell.state_);
  // The state stays alive until the process ends: threads may still post.
  Shell::State* s = owned.release();
  gtkshell::set_current(s);
  if (s->builder.single_instance)
    gtk::single_instance_listen([s](const std::vector<std::string>& args, const std::string& cwd) {
      if (gtkshell::current() && s->builder.on_second_instance)
        s->builder.on_second_instance(s->builder.app, args, cwd);
    });
  gtk::start_test_probe_if_asked();
  g_idle_add(on_first_idle, s);
  gtk_main();
  gtk::close_main_posts();
  if (s->builder.on_run_event)
    s->builder.on_run_event(s->builder.app, RunEvent::Exit);
  gtkshell::set_current(nullptr);
  return s->exit_code;
}

} // namespace platform::shell
