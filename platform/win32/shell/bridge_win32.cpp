// The page's side of the bridge (the script put into every document before
// the page's own) and the shell's side: commands for the dispatcher and the
// shell operations that the context grants to window "main". Anything else
// is refused.
#include <string_view>

#include "shell_state.hpp"

namespace platform::shell::w32 {
namespace {

using nlohmann::json;

std::string ok_text(const json& value) {
  return json{{"ok", true}, {"value", value}}.dump(-1, ' ', false, json::error_handler_t::replace);
}
std::string error_text_of(const std::string& error) {
  return json{{"ok", false}, {"error", error}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Far deeper than any message of the page nests. Parsing, copying and freeing
// a value each recurse once per level, so a message nested a hundred thousand
// levels deep would end the program on its stack.
constexpr size_t MAX_MESSAGE_DEPTH = 128;

bool nested_deeper_than(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false, escaped = false;
  for (const char ch : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (ch == '\\')
        escaped = true;
      else if (ch == '"')
        in_string = false;
    } else if (ch == '"') {
      in_string = true;
    } else if (ch == '[' || ch == '{') {
      if (++depth > limit)
        return true;
    } else if ((ch == ']' || ch == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::string window_title(HWND hwnd) {
  wchar_t buffer[256];
  const int n = ::GetWindowTextW(hwnd, buffer, int(std::size(buffer)));
  return n > 0 ? narrow(std::wstring(buffer, size_t(n))) : std::string();
}

} // namespace

const char* bridge_script() {
  return R"JS((function () {
  'use strict';
  if (window.top !== window || window.__AURVIK__) return;
  var channel = window.chrome && window.chrome.webview;
  if (!channel) return;
  var parse = JSON.parse, stringify = JSON.stringify;
  var pending = new Map();
  var nextCall = 1;

  function call(op, args) {
    var id = nextCall++;
    var text;
    try {
      text = stringify({ op: op, args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    if (typeof text !== 'string') return Promise.reject('invalid message');
    return new Promise(function (resolve, reject) {
      pending.set(id, { resolve: resolve, reject: reject });
      channel.postMessage('{"id":' + id + ',' + text.slice(1));
    });
  }

  var listeners = new Map();
  var nextId = 1;
  function deliver(event, payload) {
    listeners.forEach(function (l) {
      if (l.event !== event) return;
      try { l.cb(payload); } catch (e) { setTimeout(function () { throw e; }); }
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

  var api = Object.freeze({
    invoke: function (cmd, args) {
      return call('invoke', { cmd: String(cmd), args: args === undefined ? {} : args });
    },
    listen: function (event, cb) {
      var id = nextId++;
      listeners.set(id, { event: String(event), cb: cb });
      return id;
    },
    unlisten: function (id) { listeners.delete(id); },
    window: Object.freeze({
      minimize: function () { return call('window:minimize'); },
      close: function () { return call('window:close'); },
      isVisible: function () { return call('window:is-visible'); },
      isMinimized: function () { return call('window:is-minimized'); }
    }),
    version: function () { return call('app:version'); },
    openUrl: function (url) { return call('opener:open-url', { url: String(url) }); }
  });
  Object.defineProperty(window, '__AURVIK__', {
    value: api, writable: false, configurable: false, enumerable: false
  });

  // A press on a drag region moves the window; a double press toggles maximize.
  // Only the marked element itself counts, never what it contains: a press on a
  // button of the top bar must stay a click.
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0) return;
    var el = e.target;
    if (!(el instanceof Element)) return;
    if (!el.hasAttribute('data-aurvik-drag-region')) return;
    e.preventDefault();
    if (e.detail === 2) call('window:toggle-maximize').catch(function () {});
    else if (e.detail === 1) call('window:start-dragging').catch(function () {});
  }, true);
})();)JS";
}

void handle_page_message(Shell::State& s, const std::string& message,
                         std::function<void(const std::string&)> reply) {
  if (nested_deeper_than(message, MAX_MESSAGE_DEPTH)) {
    reply(error_text_of("invalid message: nested too deeply"));
    return;
  }
  json msg = json::parse(message, nullptr, false);
  if (msg.is_discarded() || !msg.is_object() || !msg.contains("op") || !msg["op"].is_string()) {
    reply(error_text_of("invalid message"));
    return;
  }
  const std::string op = msg["op"].get<std::string>();
  json args = msg.contains("args") && !msg["args"].is_null() ? msg["args"] : json::object();
  const std::string& label = s.context.window.label;

  if (op == "invoke") {
    // The program's own commands need no grant; the dispatcher checks them.
    if (!args.is_object() || !args.contains("cmd") || !args["cmd"].is_string()) {
      reply(error_text_of("invalid message"));
      return;
    }
    Invoke call;
    call.command = args["cmd"].get<std::string>();
    call.window_label = label;
    const json& cargs = args.contains("args") ? args["args"] : json();
    if (!cargs.is_null() && !cargs.is_object()) {
      reply(error_text_of("invalid args `args` for command `" + call.command +
                          "`: invalid type: expected a map"));
      return;
    }
    call.args = cargs.is_object() ? cargs : json::object();
    call.reply = Reply([reply](bool ok, const std::string& text) {
      reply(ok ? "{\"ok\":true,\"value\":" + text + "}" : "{\"ok\":false,\"error\":" + text + "}");
    });
    const std::string name = call.command;
    const bool handled = s.builder.invoke_handler && s.builder.invoke_handler(s.builder.app, call);
    if (!handled)
      call.reply.reject("Command " + name + " not found");
    return;
  }

  if (!s.context.granted || !s.context.granted(label, op)) {
    reply(error_text_of(s.context.refusal_text ? s.context.refusal_text(op, label)
                                               : "operation " + op + " is not allowed"));
    return;
  }
  Window w(label);
  auto status = [&](const ShellStatus& st) {
    reply(st ? ok_text(nullptr) : error_text_of(st.error()));
  };
  auto boolean = [&](const ShellResult<bool>& r) {
    reply(r ? ok_text(*r) : error_text_of(r.error()));
  };
  const LONG_PTR style = ::GetWindowLongPtrW(s.window, GWL_STYLE);

  if (op == "window:minimize")
    return status(w.minimize());
  if (op == "window:close") {
    ::PostMessageW(s.window, WM_CLOSE, 0, 0);
    return reply(ok_text(nullptr));
  }
  if (op == "window:is-visible")
    return boolean(w.is_visible());
  if (op == "window:is-minimized")
    return boolean(w.is_minimized());
  if (op == "window:start-dragging") {
    start_dragging(s);
    return reply(ok_text(nullptr));
  }
  if (op == "window:toggle-maximize") {
    toggle_maximize(s);
    return reply(ok_text(nullptr));
  }
  if (op == "window:title")
    return reply(ok_text(window_title(s.window)));
  if (op == "window:scale-factor") {
    auto r = w.scale_factor();
    return reply(r ? ok_text(*r) : error_text_of(r.error()));
  }
  if (op == "window:inner-size") {
    auto r = w.inner_size();
    return reply(r ? ok_text(json{{"width", r->width}, {"height", r->height}})
                   : error_text_of(r.error()));
  }
  if (op == "window:is-maximized")
    return reply(ok_text(bool(::IsZoomed(s.window))));
  if (op == "window:is-decorated")
    return reply(ok_text((style & WS_CAPTION) == WS_CAPTION));
  if (op == "window:is-resizable")
    return reply(ok_text((style & WS_THICKFRAME) != 0));
  if (op == "window:is-focused")
    return reply(ok_text(::GetForegroundWindow() == s.window));
  if (op == "app:version")
    return reply(ok_text(s.context.package.version));
  if (op == "app:identifier")
    return reply(ok_text(s.context.package.identifier));
  if (op == "event:listen" || op == "event:unlisten")
    return reply(ok_text(nullptr));
  if (op == "opener:open-url") {
    if (!args.is_object() || !args.contains("url") || !args["url"].is_string())
      return reply(error_text_of("invalid args `url` for command `open_url`: "
                                 "command open_url missing required key url"));
    const std::string url = args["url"].get<std::string>();
    if (!s.context.url_allowed || !s.context.url_allowed(url))
      return reply(error_text_of("opening " + url + " is not allowed"));
    return status(open_url(url));
  }
  reply(error_text_of("operation " + op + " is not available"));
}

} // namespace platform::shell::w32
