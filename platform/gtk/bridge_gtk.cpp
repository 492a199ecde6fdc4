// The page's side of the bridge (the script put into every document before
// the page's own) and the shell's side, answered by the shells' common rules
// with this shell's window operations.
#include "bridge_script.hpp"
#include "page_messages.hpp"
#include "shell_state.hpp"

namespace platform::shell::gtkshell {

void start_dragging(Shell::State& s);
void toggle_maximize(Shell::State& s);

// The bridge over WebKit's message handler "aurvik", whose replies are the
// promises of postMessage; events come through __AURVIK_DELIVER__.
const char* bridge_script() {
  // Never destroyed: a destructor run at exit would make this file the one
  // that brings std::string's destructor to the link, and with it the whole
  // shell into test_desktop_lib, which has a fake shell and links the real one for
  // the single instance alone.
  static const std::string& script = *new std::string(detail::bridge_script_over(
      R"JS(  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.aurvik;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);

  function send(text) {
    return post(text).then(function (answer) {
      var r;
      try { r = parse(answer); } catch (e) { throw 'invalid reply'; }
      if (r && r.ok === true) return r.value;
      throw r && typeof r.error === 'string' ? r.error : 'invalid reply';
    }, function (e) {
      throw String(e && e.message ? e.message : e);
    });
  }

  Object.defineProperty(window, '__AURVIK_DELIVER__', {
    value: deliver, writable: false, configurable: false, enumerable: false
  });
)JS"));
  return script.c_str();
}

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
