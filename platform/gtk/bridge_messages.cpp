// The page's messages: commands for the dispatcher, and the shell operations
// that the context grants to window "main". Anything else is refused.
#include <string_view>
#include <webkit2/webkit2.h>

#include "shell_state.hpp"

namespace platform::shell::gtkshell {

// The result of the drag is not passed back, so the reply to the page says only that it was asked
// for.
void start_dragging(Shell::State& s);
void toggle_maximize(Shell::State& s);

namespace {

using nlohmann::json;

// Bytes that are not valid UTF-8 become U+FFFD, where dump would otherwise throw. A null value
// gives {"ok":true,"value":null}.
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
  // With a limit of 2, `[[[` stops at the third bracket, while `{"a":"[["}` only reaches depth 1.
  size_t depth = 0;
  bool in_string = false, escaped = false;
  for (const char ch : text) {
    if (in_string) {
      // The character after a backslash is passed over whatever it is, so an escaped quote does
      // not end the string.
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
      // The guard on depth keeps a stray closer from wrapping the unsigned count. Which bracket
      // closes which is not compared: `[}` counts as closed here and the parser rejects it later.
      --depth;
    }
  }
  return false;
}

} // namespace

// Checks run in order: nesting, JSON shape, then the grant, and only then the operation itself. A
// refused message still gets a reply, and a command that the dispatcher accepts is answered
// through call.reply, which may outlive this call.
void handle_page_message(Shell::State& s, const std::string& message,
                         std::function<void(const std::string&)> reply) {
  if (nested_deeper_than(message, MAX_MESSAGE_DEPTH)) {
    reply(error_text("invalid message: nested too deeply"));
    return;
  }
  // Parsing without exceptions gives a discarded value on bad JSON. `contains` comes before `[]`
  // because `[]` on a missing key would add it as null.
  json msg = json::parse(message, nullptr, false);
  if (msg.is_discarded() || !msg.is_object() || !msg.contains("op") || !msg["op"].is_string()) {
    reply(error_text("invalid message"));
    return;
  }
  const std::string op = msg["op"].get<std::string>();
  // Missing or null args become an empty object, but another type passes through, so each
  // operation that reads args checks for an object first.
  json args = msg.contains("args") && !msg["args"].is_null() ? msg["args"] : json::object();
  // The label comes from the shell's state, not from the message, so the page cannot name another
  // window to gain its grants.
  const std::string& label = s.context.window.label;

  if (op == "invoke") {
    // Counted before the checks, so a malformed or unknown command counts as well.
    ++s.page_commands;
    // The program's own commands need no grant; the dispatcher checks them.
    if (!args.is_object() || !args.contains("cmd") || !args["cmd"].is_string()) {
      reply(error_text("invalid message"));
      return;
    }
    Invoke call;
    call.command = args["cmd"].get<std::string>();
    call.window_label = label;
    // The conditional yields a temporary, a copy of the inner args or null, and the reference
    // keeps it alive to the end of this block.
    const json& cargs = args.contains("args") ? args["args"] : json();
    if (!cargs.is_null() && !cargs.is_object()) {
      reply(error_text("invalid args `args` for command `" + call.command +
                       "`: invalid type: expected a map"));
      return;
    }
    call.args = cargs.is_object() ? cargs : json::object();
    // The text is joined in as it stands, so it must already be JSON. `reply` is captured by value
    // because an answer may come after this function has returned.
    call.reply = Reply([reply](bool ok, const std::string& text) {
      reply(ok ? "{\"ok\":true,\"value\":" + text + "}" : "{\"ok\":false,\"error\":" + text + "}");
    });
    // Copied first, so the refusal below does not depend on what the handler leaves in `call`.
    const std::string name = call.command;
    const bool handled = s.builder.invoke_handler && s.builder.invoke_handler(s.builder.app, call);
    if (!handled)
      call.reply.reject("Command " + name + " not found");
    return;
  }

  // An empty `granted` refuses every operation. The check precedes all the branches below, so a
  // new branch is covered without a check of its own.
  if (!s.context.granted || !s.context.granted(label, op)) {
    reply(error_text(s.context.refusal_text ? s.context.refusal_text(op, label)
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
  // The reply tells that closing was requested, not that the window is gone; with no window it is
  // the same.
  if (op == "window:close") {
    if (s.window)
      gtk_window_close(GTK_WINDOW(s.window));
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
  // GTK returns null for a title that was never set, and the page gets an empty string instead.
  if (op == "window:title")
    return reply(ok_text(gtk_window_get_title(GTK_WINDOW(s.window))
                             ? gtk_window_get_title(GTK_WINDOW(s.window))
                             : ""));
  if (op == "window:scale-factor") {
    auto r = w.scale_factor();
    return reply(r ? ok_text(*r) : error_text(r.error()));
  }
  if (op == "window:inner-size") {
    auto r = w.inner_size();
    return reply(r ? ok_text(json{{"width", r->width}, {"height", r->height}})
                   : error_text(r.error()));
  }
  // GTK's gboolean is an int: without the cast the page would get 1 or 0 instead of true or false.
  if (op == "window:is-maximized")
    return reply(ok_text(bool(gtk_window_is_maximized(GTK_WINDOW(s.window)))));
  if (op == "window:is-decorated")
    return reply(ok_text(bool(gtk_window_get_decorated(GTK_WINDOW(s.window)))));
  if (op == "window:is-resizable")
    return reply(ok_text(bool(gtk_window_get_resizable(GTK_WINDOW(s.window)))));
  if (op == "window:is-focused")
    return reply(ok_text(bool(gtk_window_is_active(GTK_WINDOW(s.window)))));
  if (op == "app:version")
    return reply(ok_text(s.context.package.version));
  if (op == "app:identifier")
    return reply(ok_text(s.context.package.identifier));
  if (op == "event:listen" || op == "event:unlisten")
    return reply(ok_text(nullptr));
  if (op == "opener:open-url") {
    if (!args.is_object() || !args.contains("url") || !args["url"].is_string())
      return reply(error_text("invalid args `url` for command `open_url`: "
                              "command open_url missing required key url"));
    const std::string url = args["url"].get<std::string>();
    // A second check after the grant: an empty `url_allowed` refuses every address, and the string
    // checked is the one opened.
    if (!s.context.url_allowed || !s.context.url_allowed(url))
      return reply(error_text("opening " + url + " is not allowed"));
    return status(open_url(url));
  }
  // Reached only by an operation that is granted but has no branch above.
  reply(error_text("operation " + op + " is not available"));
}

} // namespace platform::shell::gtkshell
