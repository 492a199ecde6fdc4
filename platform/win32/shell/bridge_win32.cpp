// The page's side of the bridge (the script put into every document before
// the page's own) and the shell's side, answered by the shells' common rules
// with this shell's window operations.
#include "bridge_script.hpp"
#include "page_messages.hpp"
#include "shell_state.hpp"

namespace platform::shell::w32 {
namespace {

std::string window_title(HWND hwnd) {
  wchar_t buffer[256];
  const int n = ::GetWindowTextW(hwnd, buffer, int(std::size(buffer)));
  return n > 0 ? narrow(std::wstring(buffer, size_t(n))) : std::string();
}

} // namespace

// The bridge over WebView2's message channel: every call carries an id that
// its answer comes back with; events arrive as {"event", "payload"}.
const char* bridge_script() {
  static const std::string script =
      detail::bridge_script_over(R"JS(  var channel = window.chrome && window.chrome.webview;
  if (!channel) return;
  var pending = new Map();
  var nextCall = 1;

  function send(text) {
    var id = nextCall++;
    return new Promise(function (resolve, reject) {
      pending.set(id, { resolve: resolve, reject: reject });
      channel.postMessage('{"id":' + id + ',' + text.slice(1));
    });
  }

  channel.addEventListener('message', function (e) {
    var m;
    try { m = typeof e.data === 'string' ? parse(e.data) : e.data; } catch (err) { return; }
    if (!m || typeof m !== 'object') return;
    if (typeof m.event === 'string') { deliver(m.event, m.payload); return; }
    var p = pending.get(m.id);
    if (!p) return;
    pending.delete(m.id);
    if (m.ok === true) p.resolve(m.value);
    else p.reject(typeof m.error === 'string' ? m.error : 'invalid reply');
  });

)JS");
  return script.c_str();
}

void handle_page_message(Shell::State& s, const std::string& message,
                         std::function<void(const std::string&)> reply) {
  HWND w = s.window;
  auto style = [w] { return ::GetWindowLongPtrW(w, GWL_STYLE); };
  detail::PageWindowOps ops;
  ops.close = [w] { ::PostMessageW(w, WM_CLOSE, 0, 0); };
  ops.start_dragging = [&s] { start_dragging(s); };
  ops.toggle_maximize = [&s] { toggle_maximize(s); };
  ops.title = [w] { return window_title(w); };
  ops.is_maximized = [w] { return ::IsZoomed(w) != FALSE; };
  ops.is_decorated = [style] { return (style() & WS_CAPTION) == WS_CAPTION; };
  ops.is_resizable = [style] { return (style() & WS_THICKFRAME) != 0; };
  ops.is_focused = [w] { return ::GetForegroundWindow() == w; };
  detail::handle_page_message(s.context, s.builder, ops, message, std::move(reply));
}

} // namespace platform::shell::w32
