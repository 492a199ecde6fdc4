#include "desktop/startup.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "backup/backup_store.hpp"
#include "common/running_flag.hpp"
#include "common/thread_start.hpp"
#include "desktop/dispatcher.hpp"
#include "desktop/prefs.hpp"
#include "desktop/tray.hpp"
#include "desktop/window.hpp"
#include "desktop/wiring.hpp"
#include "platform/init.hpp"

namespace aurvik {

namespace shell = platform::shell;

bool has_hidden_arg(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--hidden") != args.end();
}

platform::Status<std::string> setup_closure(const platform::AppHandle& app,
                                            const std::vector<std::string>& args) {
  if (auto tray = build_tray(app); !tray)
    return tray;
  run_startup_crash_check(app);
  for (auto& entry : background_threads())
    if (entry)
      common::start_thread_or_end([entry, app]() mutable { entry(app); });
  if (auto window = find_main_window()) {
    fit_window_to_monitor(*window);
    fit_zoom(*window);
  }
  if (!has_hidden_arg(args))
    show_main_window(app);
  return {};
}

void on_run_event(const platform::AppHandle& app, shell::RunEvent event) {
  if (event == shell::RunEvent::Exit) {
    // The page sends a refused backup again only while it runs: the quit writes
    // the newest of them, so a curve changed while the data folder was full is
    // not lost when the program ends before a retry lands.
    save_unsaved_backup();
    clear_running_flag(app);
  }
}

int desktop_main(const std::vector<std::string>& args) {
  shell::Builder builder;
  builder.single_instance = true;
  builder.on_second_instance =
      [](const platform::AppHandle& app, const std::vector<std::string>& second_args,
         const std::string& cwd) { on_second_instance(app, second_args, cwd); };
  builder.opener = true;
  builder.autostart_args = std::vector<std::string>{"--hidden"};

  const platform::AppHandle app = builder.app;
  register_area_states(app);
  app->manage(std::make_shared<Prefs>());

  builder.setup = [args](const platform::AppHandle& a) { return setup_closure(a, args); };
  builder.on_window_event = [](const platform::AppHandle& a, const shell::Window& w,
                               shell::WindowEvent& e) { on_window_event(a, w, e); };
  builder.invoke_handler = [](const platform::AppHandle& a, shell::Invoke& call) {
    return invoke_dispatcher(a, call);
  };
  builder.on_run_event = [](const platform::AppHandle& a, shell::RunEvent e) {
    on_run_event(a, e);
  };

  std::optional<shell::Context> context;
  if (!shell::run_on_thread_with_stack(CONTEXT_STACK_BYTES,
                                       [&] { context = shell::generate_context(); })) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    platform::quick_exit_process(1);
  }
  set_default_window_icon(context->default_icon);

  auto built = shell::build(std::move(builder), std::move(*context), args);
  if (!built) {
    std::fprintf(stderr, "error while running Aurvik: %s\n", built.error().c_str());
    std::fflush(stderr);
    platform::quick_exit_process(1);
  }
  return shell::run(std::move(*built));
}

} // namespace aurvik
