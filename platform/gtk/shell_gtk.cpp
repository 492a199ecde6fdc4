// Building the shell and running its event loop.
#include <gtk/gtk.h>

#include <cstdio>

#include "keys.hpp"
#include "main_loop.hpp"
#include "platform/env.hpp"
#include "platform/init.hpp"
#include "shell_state.hpp"
#include "shell_steps.hpp"
#include "single_instance.hpp"
#include "software_paint.h"
#include "test_probe.hpp"

namespace platform::shell {

// The frame's event loop is GTK's main loop.
bool detail::post_to_loop(std::function<void()> fn) { return gtk::post_to_main(std::move(fn)); }
bool detail::on_loop_thread() { return gtk::on_main_thread(); }
// The argument is not used: run_loop returns the state's exit_code.
void detail::quit_loop(int) { gtk_main_quit(); }

namespace {

gboolean on_first_idle(gpointer data) {
  auto* s = static_cast<Shell::State*>(data);
  detail::first_ready(s->builder, s->ready_sent);
  return G_SOURCE_REMOVE;
}

} // namespace

// The order matters: data_dir_host is an input of the single-instance claim, and the claim
// precedes GTK, so a second launch hands over and ends without opening the display. Window and web
// view come last, once GTK is up.
ShellStatus detail::build_shell(Shell::State& s) {
  for (const auto& a : s.args)
    if (a == "--automation")
      s.automation = true;
  if (!s.builder.app->data_dir.empty())
    s.data_dir_host = host_path(s.builder.app->data_dir).string();

  if (s.builder.single_instance) {
    auto outcome =
        gtk::single_instance_claim(s.context.package.identifier, s.data_dir_host, s.args);
    if (!outcome)
      return fail("single instance: " + outcome.error());
    if (*outcome == gtk::InstanceRole::Handed)
      quick_exit_process(0);
  }

  aurvik_paint_on_the_processor_without_a_graphics_card();
  if (!gtk_init_check(nullptr, nullptr))
    return fail(std::string("cannot open the display"));
  // Has to run on the thread that will run the loop, because on_loop_thread compares against it.
  gtk::remember_main_thread();
  gtk::use_x11_keyboard();

  if (auto made = gtkshell::create_main_window(s); !made)
    return fail(made.error());
  if (auto made = gtkshell::create_webview(s); !made)
    return fail(made.error());
  return {};
}

// The callbacks keep a pointer to `s`, so it must outlive the loop.
int detail::run_loop(Shell::State& s) {
  Shell::State* state = &s;
  if (s.builder.single_instance)
    gtk::single_instance_listen(
        [state](const std::vector<std::string>& args, const std::string& cwd) {
          // A hand-over may arrive when no shell is current any more, and is then dropped.
          if (gtkshell::current() && state->builder.on_second_instance)
            state->builder.on_second_instance(state->builder.app, args, cwd);
        });
  gtk::start_test_probe_if_asked();
  // Queued before the loop starts, so it first runs inside gtk_main, and once only.
  g_idle_add(on_first_idle, state);
  gtk_main();
  // Closed before the Exit event, so work that its handler posts is refused rather than queued for
  // a loop that has ended.
  gtk::close_main_posts();
  if (s.builder.on_run_event)
    s.builder.on_run_event(s.builder.app, RunEvent::Exit);
  // Read last, after the Exit handler has run.
  return s.exit_code;
}

} // namespace platform::shell
