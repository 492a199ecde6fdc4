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

// The frame's event loop is GTK's main loop.
bool detail::post_to_loop(std::function<void()> fn) { return gtk::post_to_main(std::move(fn)); }
bool detail::on_loop_thread() { return gtk::on_main_thread(); }
void detail::quit_loop(int) { gtk_main_quit(); }

namespace {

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
  detail::fill_app(s);
  if (!s.builder.app->data_dir.empty())
    s.data_dir_host = host_path(s.builder.app->data_dir).string();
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
  gtk::use_x11_keyboard();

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
