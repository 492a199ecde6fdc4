// The page's messages: commands for the dispatcher, and the shell operations
// that the context grants to the window. Anything else is refused.
#include "page_messages.hpp"

#include <string_view>

namespace platform::shell::detail {

namespace {

using nlohmann::json;

std::string ok_text(const json& value) {
  return json{{"ok", true}, {"value", value}}.dump(-1, ' ', false, json::error_handler_t::replace);
}
std::string error_text(const std::string& error) {
  return json{{"ok", false}, {"error", error}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Far deeper than any message of the page nests. Parsing, copying and freeing
// a value each recurse once per level, so a message nested a hundred thousand
// levels deep would end the program on its stack.
constexpr size_t MAX_MESSAGE_DEPTH = 128;

// Whether the text opens more than `limit` arrays or objects inside each
// other, counted outside strings, before any parser sees it.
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

} // namespace

void handle_page_message(const Context& context, const Builder& builder,
                         const PageWindowOps& window, const std::string& message,
                         std::function<void(const std::string&)> reply) {
  if (nested_deeper_than(message, MAX_MESSAGE_DEPTH)) {
    reply(error_text("invalid message: nested too deeply"));
    return;
  }
  json msg = json::parse(message, nullptr, false);
  if (msg.is_discarded() || !msg.is_object() || !msg.contains("op") || !msg["op"].is_string()) {
    reply(error_text("invalid message"));
    return;
  }
  const std::string op = msg["op"].get<std::string>();
  json args = msg.contains("args") && !msg["args"].is_null() ? msg["args"] : json::object();
  const std::string& label = context.window.label;

  if (op == "invoke") {
    if (window.on_invoke)
      window.on_invoke();
    // The program's own commands need no grant; the dispatcher checks them.
    if (!args.is_object() || !args.contains("cmd") || !args["cmd"].is_string()) {
      reply(error_text("invalid message"));
      return;
    }
    Invoke call;
    call.command = args["cmd"].get<std::string>();
    call.window_label = label;
    const json& cargs = args.contains("args") ? args["args"] : json();
    if (!cargs.is_null() && !cargs.is_object()) {
      reply(error_text("invalid args `args` for command `" + call.command +
                       "`: invalid type: expected a map"));
      return;
    }
    call.args = cargs.is_object() ? cargs : json::object();
    call.reply = Reply([reply](bool ok, const std::string& text) {
      reply(ok ? "{\"ok\":true,\"value\":" + text + "}" : "{\"ok\":false,\"error\":" + text + "}");
    });
    const std::string name = call.command;
    const bool handled = builder.invoke_handler && builder.invoke_handler(builder.app, call);
    if (!handled)
      call.reply.reject("Command " + name + " not found");
    return;
  }

  if (!context.granted || !context.granted(label, op)) {
    reply(error_text(context.refusal_text ? context.refusal_text(op, label)
                                          : "operation " + op + " is not allowed"));
    return;
  }
  Window w(label);
  auto status = [&](const ShellStatus& st) {
    reply(st ? ok_text(nullptr) : error_text(st.error()));
  };
  auto boolean = [&](const ShellResult<bool>& r) {
    reply(r ? ok_text(*r) : error_text(r.error()));
  };

  if (op == "window:minimize")
    return status(w.minimize());
  // The window's own operations; one a shell cannot do answers as done.
  auto run = [&](const std::function<void()>& fn) {
    if (fn)
      fn();
    reply(ok_text(nullptr));
  };
  auto ask = [&](const std::function<bool()>& fn) { reply(ok_text(fn ? fn() : false)); };
  if (op == "window:close")
    return run(window.close);
  if (op == "window:is-visible")
    return boolean(w.is_visible());
  if (op == "window:is-minimized")
    return boolean(w.is_minimized());
  if (op == "window:start-dragging")
    return run(window.start_dragging);
  if (op == "window:toggle-maximize")
    return run(window.toggle_maximize);
  if (op == "window:title")
    return reply(ok_text(window.title ? window.title() : std::string()));
  if (op == "window:scale-factor") {
    auto r = w.scale_factor();
    return reply(r ? ok_text(*r) : error_text(r.error()));
  }
  if (op == "window:inner-size") {
    auto r = w.inner_size();
    return reply(r ? ok_text(json{{"width", r->width}, {"height", r->height}})
                   : error_text(r.error()));
  }
  if (op == "window:is-maximized")
    return ask(window.is_maximized);
  if (op == "window:is-decorated")
    return ask(window.is_decorated);
  if (op == "window:is-resizable")
    return ask(window.is_resizable);
  if (op == "window:is-focused")
    return ask(window.is_focused);
  if (op == "app:version")
    return reply(ok_text(context.package.version));
  if (op == "app:identifier")
    return reply(ok_text(context.package.identifier));
  if (op == "event:listen" || op == "event:unlisten")
    return reply(ok_text(nullptr));
  if (op == "opener:open-url") {
    if (!args.is_object() || !args.contains("url") || !args["url"].is_string())
      return reply(error_text("invalid args `url` for command `open_url`: "
                              "command open_url missing required key url"));
    const std::string url = args["url"].get<std::string>();
    if (!context.url_allowed || !context.url_allowed(url))
      return reply(error_text("opening " + url + " is not allowed"));
    return status(open_url(url));
  }
  reply(error_text("operation " + op + " is not available"));
}

} // namespace platform::shell::detail
