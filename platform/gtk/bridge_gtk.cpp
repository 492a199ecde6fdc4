// The page's messages, answered by the shells' common rules with this
// shell's window operations.
#include "page_messages.hpp"
#include "shell_state.hpp"

namespace platform::shell::gtkshell {

void start_dragging(Shell::State& s);
void toggle_maximize(Shell::State& s);

void handle_page_message(Shell::State& s, const std::string& message,
                         std::function<void(const std::string&)> reply) {
  GtkWindow* w = s.window ? GTK_WINDOW(s.window) : nullptr;
  detail::PageWindowOps ops;
  ops.close = [w] {
    if (w)
      gtk_window_close(w);
  };
  ops.start_dragging = [&s] { start_dragging(s); };
  ops.toggle_maximize = [&s] { toggle_maximize(s); };
  ops.title = [w] {
    const char* t = w ? gtk_window_get_title(w) : nullptr;
    return std::string(t ? t : "");
  };
  ops.is_maximized = [w] { return w && gtk_window_is_maximized(w); };
  ops.is_decorated = [w] { return w && gtk_window_get_decorated(w); };
  ops.is_resizable = [w] { return w && gtk_window_get_resizable(w); };
  ops.is_focused = [w] { return w && gtk_window_is_active(w); };
  ops.on_invoke = [&s] { ++s.page_commands; };
  detail::handle_page_message(s.context, s.builder, ops, message, std::move(reply));
}

} // namespace platform::shell::gtkshell
