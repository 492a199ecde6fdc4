#include "test_probe.hpp"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "main_loop.hpp"
#include "shell_state.hpp"
#include "unix_socket.hpp"

namespace platform::gtk {
namespace {

using nlohmann::json;
namespace gs = platform::shell::gtkshell;

json window_state() {
  json out = json::object();
  auto* s = gs::current();
  if (!s || !s->window)
    return out;
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(s->window), &w, &h);
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(s->window), &x, &y);
  out["visible"] = bool(gtk_widget_get_visible(s->window));
  out["minimized"] = s->minimized;
  out["width"] = w;
  out["height"] = h;
  out["x"] = x;
  out["y"] = y;
  out["decorated"] = bool(gtk_window_get_decorated(GTK_WINDOW(s->window)));
  out["webview_visible"] = s->webview && gtk_widget_get_visible(GTK_WIDGET(s->webview));
  out["zoom"] = s->webview ? webkit_web_view_get_zoom_level(s->webview) : 0.0;
  out["uri"] =
      s->webview && webkit_web_view_get_uri(s->webview) ? webkit_web_view_get_uri(s->webview) : "";
  out["painted"] = s->painted;
  out["page_commands"] = s->page_commands;
  out["page_restarts"] = s->page_restarts;
  out["moves_begun"] = s->moves_begun;
  out["move_from"] = {{"x", s->move_from_x}, {"y", s->move_from_y}};
  // Every window the shell shows (a print dialog or an inspector would be one
  // more), and the menus open over them (the browser's context menu).
  int toplevels = 0, menus = 0;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(w))
      continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
    if (gtk_window_get_window_type(GTK_WINDOW(w)) == GTK_WINDOW_POPUP)
      menus += child && GTK_IS_MENU(child);
    else
      ++toplevels;
  }
  g_list_free(all);
  out["toplevels"] = toplevels;
  out["menus_open"] = menus;
  out["title"] = gtk_window_get_title(GTK_WINDOW(s->window))
                     ? gtk_window_get_title(GTK_WINDOW(s->window))
                     : "";
  return out;
}

json answer(const json& req) {
  const std::string op = req.value("op", "");
  if (op == "tray-click") {
    gs::tray_probe_click(req.value("button", "left"), req.value("state", "up"),
                         req.value("kind", "click"));
    return {{"ok", true}};
  }
  if (op == "tray-menu") {
    gs::tray_probe_menu(req.value("id", ""));
    return {{"ok", true}};
  }
  if (op == "tray")
    return gs::tray_probe_state();
  if (op == "window")
    return window_state();
  return {{"error", "unknown op"}};
}

// A command through the dispatcher, as the page would send it; the answer
// may come from a task thread.
json invoke_command(const json& req) {
  struct Wait {
    std::mutex m;
    std::condition_variable cv;
    std::optional<json> result;
  };
  auto w = std::make_shared<Wait>();
  platform::shell::Reply reply([w](bool ok, const std::string& text) {
    json value = json::parse(text, nullptr, false);
    std::lock_guard g(w->m);
    w->result = ok ? json{{"ok", value}} : json{{"err", value}};
    w->cv.notify_one();
  });
  const std::string cmd = req.value("cmd", "");
  const json args = req.contains("args") && req["args"].is_object() ? req["args"] : json::object();
  if (!post_to_main([reply, cmd, args] {
        auto* s = gs::current();
        platform::shell::Invoke call;
        call.command = cmd;
        call.args = args;
        call.reply = reply;
        call.window_label = "main";
        if (!s || !s->builder.invoke_handler || !s->builder.invoke_handler(s->builder.app, call))
          call.reply.reject("Command " + cmd + " not found");
      }))
    return {{"error", "the loop has ended"}};
  std::unique_lock lock(w->m);
  if (!w->cv.wait_for(lock, std::chrono::seconds(30), [&] { return w->result.has_value(); }))
    return {{"error", "no answer"}};
  return *w->result;
}

json on_main(const json& req) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  json result;
  if (!post_to_main([&] {
        json r = answer(req);
        std::lock_guard g(m);
        result = std::move(r);
        done = true;
        cv.notify_one();
      }))
    return {{"error", "the loop has ended"}};
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
  return result;
}

// Only a process of this very user reaches here (the accept loop sees to it).
void serve(int fd) {
  std::string buf;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0)
      break;
    buf.append(chunk, size_t(n));
    size_t lf;
    while ((lf = buf.find('\n')) != std::string::npos) {
      const std::string line = buf.substr(0, lf);
      buf.erase(0, lf + 1);
      json req = json::parse(line, nullptr, false);
      const json out = !req.is_object()                  ? json{{"error", "bad request"}}
                       : req.value("op", "") == "invoke" ? invoke_command(req)
                                                         : on_main(req);
      const std::string text = out.dump() + "\n";
      if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) < 0)
        break;
    }
    if (buf.size() > 65536)
      break;
  }
  ::close(fd);
}

} // namespace

void start_test_probe_if_asked() {
  const char* path = std::getenv("AURVIK_SHELL_PROBE");
  if (!path || !*path || std::strlen(path) >= sizeof(sockaddr_un::sun_path))
    return;
  const int fd = shell::detail::listen_at(path, 4);
  if (fd < 0)
    return;
  shell::detail::accept_forever(fd, serve);
}

} // namespace platform::gtk
