// The page of window "main": the web view, the page served from the
// compiled-in table on the app's own origin with the security policy, refused
// navigation to anything else, the bridge script and its messages, events to
// the page, and the page loaded again when its process fails.
#include <windows.h>
// after windows.h, whose types it uses
#include <shlobj.h>

#include <string_view>

#include "shell_state.hpp"

namespace platform::shell::w32 {
namespace {

using nlohmann::json;

constexpr const char* ORIGIN = "http://aurvik.localhost";

// A page whose process fails is loaded again, as a browser brings back a tab;
// one that fails at every start is given up on after a few tries.
constexpr size_t RELOADS_PER_MINUTE = 3;
constexpr uint64_t RELOADS_SPAN_MS = 60 * 1000;
// A page that does not answer is waited for, not reloaded: the web view says
// so every few seconds while the machine is busy (a game on every core), and
// a reload would drop the page's state, its undo history with it. Only a
// page that stays silent this long is made anew.
constexpr uint64_t UNRESPONSIVE_LIMIT_MS = 30 * 1000;

bool same_origin(const Shell::State& s, const std::string& url) {
  const std::string prefix = s.origin + "/";
  return url.compare(0, prefix.size(), prefix) == 0;
}

std::string percent_decoded(const std::string& s) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(char(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::optional<WebResponse> serve(Shell::State& s, const std::string& url) {
  if (!same_origin(s, url))
    return std::nullopt;
  std::string path = url.substr(s.origin.size());
  path = percent_decoded(path.substr(0, path.find_first_of("?#")));
  if (path == "/")
    path = "/" + s.context.window.start_page;
  auto page = s.context.serve_page ? s.context.serve_page(path) : std::nullopt;
  if (!page)
    return std::nullopt;
  WebResponse r;
  r.body = std::move(page->bytes);
  r.headers.emplace_back("Content-Type", page->content_type);
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // Asked for anew each load: after an update the new interface shows, never
  // the old one from the browser's cache.
  r.headers.emplace_back("Cache-Control", "no-cache");
  if (page->content_type.compare(0, 9, "text/html") == 0)
    r.headers.emplace_back("Content-Security-Policy", s.context.csp_header);
  return r;
}

void load_start_page(Shell::State& s) {
  if (s.webview)
    s.webview->navigate(s.origin + "/" + s.context.window.start_page);
}

void make_webview_anew(Shell::State& s);

// A window that can show nothing is not left open: the program ends, and
// running.flag goes with it as on every exit. The box waits for the user, so
// it is shown from the loop, not from the web view's handler; once, however
// many failures follow before the end.
void end_with_fault(const std::string& error) {
  static bool told = false;
  if (told)
    return;
  told = true;
  std::fprintf(stderr, "error while running Aurvik: %s\n", error.c_str());
  std::fflush(stderr);
  (void)post_to_ui([error] {
    tell_fault(error);
    detail::exit_on_loop(1);
  });
}

void page_answers(Shell::State& s) { s.unresponsive_since.reset(); }

void on_process_failed(Shell::State& s, ProcessFailure failure) {
  if (s.exiting)
    return;
  const uint64_t now = page_clock_ms();
  std::string what;
  if (failure == ProcessFailure::PageUnresponsive) {
    if (!s.unresponsive_since) {
      std::fprintf(stderr, "aurvik: the web view's page does not answer\n");
      s.unresponsive_since = now;
    }
    if (now - *s.unresponsive_since < UNRESPONSIVE_LIMIT_MS)
      return;
    what = "it did not answer for " + std::to_string(UNRESPONSIVE_LIMIT_MS / 1000) + " s";
  } else {
    what = failure == ProcessFailure::BrowserExited ? "the browser's process ended"
                                                    : "its process ended";
  }
  std::fprintf(stderr, "aurvik: the web view's page is loaded again: %s\n", what.c_str());
  s.unresponsive_since.reset();
  auto& recent = s.page_reloads;
  while (!recent.empty() && now - recent.front() > RELOADS_SPAN_MS)
    recent.erase(recent.begin());
  if (recent.size() >= RELOADS_PER_MINUTE) {
    end_with_fault("the page cannot be shown: it failed " + std::to_string(RELOADS_PER_MINUTE + 1) +
                   " times within a minute (last, " + what + ")");
    return;
  }
  recent.push_back(now);
  // Not from inside the web view's own notification: the next turn of the
  // loop. A page that exited has a web view to load it again; one that hangs
  // may hold a reload on its own hung process, and the browser's end takes
  // the web view with it: both are made anew.
  (void)post_to_ui([&s, failure] {
    if (s.exiting)
      return;
    if (failure == ProcessFailure::PageExited)
      load_start_page(s);
    else
      make_webview_anew(s);
  });
}

// FOLDERID_LocalAppData: the browser's profile stays on this machine, as its
// makers ask; a roaming profile copied at every logon slows the logon and
// can lose the profile's data.
std::string local_appdata_folder() {
  static const GUID LOCAL_APP_DATA = {
      0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(::SHGetKnownFolderPath(LOCAL_APP_DATA, 0, nullptr, &path)) && path)
    out = narrow(std::wstring(path));
  ::CoTaskMemFree(path);
  return out;
}

void start_webview(Shell::State& s);

// One message of the page: {"id": n, "op": ..., "args": ...}; the answer
// carries the same id.
void on_message(Shell::State& s, const std::string& source, const std::string& text) {
  // Any message shows that the page's process runs.
  page_answers(s);
  // Only the app's own page may talk to the backend.
  if (!same_origin(s, source))
    return;
  // The id, which the bridge writes first, without parsing what may be nested
  // too deeply.
  constexpr std::string_view ID = "{\"id\":";
  if (text.compare(0, ID.size(), ID) != 0)
    return;
  size_t at = ID.size();
  uint64_t id = 0;
  bool digits = false;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && id < (1ull << 50)) {
    id = id * 10 + uint64_t(text[at++] - '0');
    digits = true;
  }
  if (!digits)
    return;
  handle_page_message(s, text, [id](const std::string& answer) {
    // {"ok":...} becomes {"id":n,"ok":...}
    std::string framed = "{\"id\":" + std::to_string(id) + "," + answer.substr(1);
    auto send = [framed] {
      if (auto* st = current(); st && st->webview)
        st->webview->post_message(framed);
    };
    if (on_ui_thread())
      send();
    else
      (void)post_to_ui(send);
  });
}

void start_webview(Shell::State& s) {
  s.webview = make_webview();
  WebViewHandlers h;
  h.on_message = [&s](const std::string& source, const std::string& text) {
    on_message(s, source, text);
  };
  h.on_resource = [&s](const std::string& url) { return serve(s, url); };
  h.allow_navigation = [&s](const std::string& url) { return same_origin(s, url); };
  h.on_process_failed = [&s](ProcessFailure failure) { on_process_failed(s, failure); };
  h.on_answered = [&s] { page_answers(s); };
  h.on_created = [](const std::string& error) {
    if (!error.empty())
      end_with_fault(error);
  };
  std::string data_folder;
  if (std::string local = local_appdata_folder(); !local.empty())
    data_folder = local + "\\" + s.context.package.identifier + "\\webview";
  s.webview->serve_origin(s.origin);
  s.webview->add_script(bridge_script());
  s.webview->create(s.window, data_folder, document_ground_rgb(), std::move(h));
  fit_webview(s);
  load_start_page(s);
}

// The browser's process ended and took this web view with it, or the page
// hangs: the web view is closed (its processes with it) and made again, with
// the page loaded anew.
void make_webview_anew(Shell::State& s) {
  s.webview.reset();
  s.unresponsive_since.reset();
  start_webview(s);
  s.webview->set_zoom(s.zoom);
  s.webview->set_visible(s.webview_visible);
}

} // namespace

void create_page(Shell::State& s) {
  s.origin = ORIGIN;
  start_webview(s);
}

} // namespace platform::shell::w32

namespace platform::shell {

void detail::deliver_event(Shell::State& s, const std::string& event,
                           const std::string& payload_json) {
  using nlohmann::json;
  if (!s.webview)
    return;
  const std::string name = json(event).dump(-1, ' ', false, json::error_handler_t::replace);
  s.webview->post_message("{\"event\":" + name + ",\"payload\":" + payload_json + "}");
}

} // namespace platform::shell
