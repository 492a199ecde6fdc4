// The web view of the Windows tests' build of the desktop program: no browser,
// but the page's side of the shell driven by the test through two named pipes
// of this process, "\\.\pipe\aurvik-page-<pid>-in" (lines from the test) and
// "-out" (lines to it), one JSON object a line:
//   in  {"post": text, "source": url}  the page posts a bridge message
//   in  {"fetch": url}                 the page requests a file
//   in  {"navigate": url}              the page tries to go elsewhere
//   in  {"fail": true}                 the page's process ends
//   in  {"fail": "browser"}            the browser's process ends
//   in  {"fail": "unresponsive"}       the page does not answer (a web view
//                                      tells it every few seconds meanwhile)
//   in  {"clock": ms}                  the shell's page clock moves on by ms
//                                      (it stands still otherwise)
//   out {"posted": text}               a message from the shell to the page
//   out {"navigated": url} {"zoom": f} {"visible": b} {"focused": true}
//   out {"created": true, "folder": the data folder it was given}
//   out {"closed": true}               the web view was closed
//   out {"fetched": url, "status": n, "headers": {...}, "size": n}
//   out {"navigation": url, "allowed": b}
// The pipes are the process's: a web view made anew speaks through the same.
// Like WebView2's, the web view has a window of its own over the bounds it is
// given, which takes the mouse there, in the ground colour it is given.
// Variables of the environment play what the machine would do:
// AURVIK_TEST_TRAY_REFUSALS (how many first tray icon adds are refused, as
// by a notification area that is not there yet), AURVIK_TEST_TRAY_TIMEOUTS
// (how many are then reported failed although the icon was added, as after
// Shell_NotifyIcon's own timeout), AURVIK_TEST_AUTOHIDE_EDGES (the edges at
// which an auto-hide taskbar waits, "bottom" or "left,top", which Wine has
// none of) and AURVIK_TEST_CREATE_FAIL (the web view cannot be made, with
// that text).
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "shell_state.hpp"

namespace platform::shell::w32 {
namespace {

using nlohmann::json;

constexpr UINT WM_PAGE_LINE = WM_APP + 40;

class TestWebView;
TestWebView* g_view = nullptr;
int g_views_made = 0;
// How far the test moved the page clock (UI thread only).
uint64_t g_clock_ahead_ms = 0;

std::wstring pipe_name(const char* end) {
  return L"\\\\.\\pipe\\aurvik-page-" + std::to_wstring(::GetCurrentProcessId()) + wide(end);
}

std::string env_text(const wchar_t* name) {
  wchar_t buffer[512];
  const DWORD n = ::GetEnvironmentVariableW(name, buffer, DWORD(std::size(buffer)));
  return n && n < std::size(buffer) ? narrow(std::wstring(buffer, n)) : std::string();
}

// The test's end: the pipes and the window that brings their lines to the
// UI thread, made with the first web view and kept for the process.
class Pipes {
public:
  static Pipes& get() {
    static auto* p = new Pipes;
    return *p;
  }
  void send(const json& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(out.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
    ready_.notify_one();
  }

private:
  Pipes() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"AurvikTestPageLines";
    ::RegisterClassExW(&wc);
    window_ = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
    std::thread([this] { read_loop(); }).detach();
    std::thread([this] { write_loop(); }).detach();
  }
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void read_loop();
  void write_loop();

  HWND window_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
};

void send(const json& out) { Pipes::get().send(out); }

class TestWebView final : public WebView {
public:
  ~TestWebView() override {
    if (g_view == this)
      g_view = nullptr;
    if (child_)
      ::DestroyWindow(child_);
    send({{"closed", true}});
  }
  void create(HWND parent, const std::string& folder, uint32_t ground,
              WebViewHandlers handlers) override {
    handlers_ = std::move(handlers);
    g_view = this;
    (void)Pipes::get();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground =
        ::CreateSolidBrush(RGB((ground >> 16) & 0xff, (ground >> 8) & 0xff, ground & 0xff));
    wc.lpszClassName = L"AurvikTestPage";
    ::RegisterClassExW(&wc);
    child_ = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                               nullptr, wc.hInstance, nullptr);
    send({{"created", true}, {"folder", folder}});
    const std::string refused = env_text(L"AURVIK_TEST_CREATE_FAIL");
    // As WebView2 does: creation completes on a later turn of the loop, if
    // this web view is still the one.
    (void)post_to_ui([this, refused, made = ++g_views_made] {
      if (g_view && made == g_views_made && handlers_.on_created)
        handlers_.on_created(refused);
    });
  }
  void serve_origin(const std::string&) override {}
  void add_script(const std::string&) override {}
  void navigate(const std::string& url) override { send({{"navigated", url}}); }
  void post_message(const std::string& text) override { send({{"posted", text}}); }
  void set_zoom(double factor) override { send({{"zoom", factor}}); }
  void set_visible(bool visible) override {
    ::ShowWindow(child_, visible ? SW_SHOWNA : SW_HIDE);
    send({{"visible", visible}});
  }
  void fit(const RECT& r) override {
    ::SetWindowPos(child_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void focus() override {
    ::SetFocus(child_);
    send({{"focused", true}});
  }
  void parent_moved() override {}

  // On the UI thread, as the web view's own events are.
  void on_line(const std::string& line) {
    json in = json::parse(line, nullptr, false);
    if (!in.is_object())
      return;
    if (in.contains("post") && in["post"].is_string() && handlers_.on_message)
      handlers_.on_message(in.value("source", std::string()), in["post"].get<std::string>());
    if (in.contains("fetch") && in["fetch"].is_string()) {
      const std::string url = in["fetch"].get<std::string>();
      auto r = handlers_.on_resource ? handlers_.on_resource(url) : std::nullopt;
      json headers = json::object();
      if (r)
        for (const auto& [k, v] : r->headers)
          headers[k] = v;
      send({{"fetched", url},
            {"status", r ? r->status : 404},
            {"headers", headers},
            {"size", r ? r->body.size() : 0}});
    }
    if (in.contains("navigate") && in["navigate"].is_string()) {
      const std::string url = in["navigate"].get<std::string>();
      send({{"navigation", url},
            {"allowed", handlers_.allow_navigation && handlers_.allow_navigation(url)}});
    }
    if (in.contains("clock") && in["clock"].is_number_unsigned())
      g_clock_ahead_ms += in["clock"].get<uint64_t>();
    if (in.contains("fail") && handlers_.on_process_failed)
      handlers_.on_process_failed(in["fail"] == "browser"        ? ProcessFailure::BrowserExited
                                  : in["fail"] == "unresponsive" ? ProcessFailure::PageUnresponsive
                                                                 : ProcessFailure::PageExited);
  }

private:
  WebViewHandlers handlers_;
  HWND child_ = nullptr;
};

LRESULT CALLBACK Pipes::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAGE_LINE) {
    std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(lp));
    if (g_view)
      g_view->on_line(*line);
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

void Pipes::read_loop() {
  HANDLE pipe = ::CreateNamedPipeW(pipe_name("-in").c_str(), PIPE_ACCESS_INBOUND,
                                   PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                   1 << 16, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE)
    return;
  while (true) {
    if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED)
      return;
    std::string buffer;
    char chunk[4096];
    DWORD n = 0;
    while (::ReadFile(pipe, chunk, sizeof chunk, &n, nullptr) && n > 0) {
      buffer.append(chunk, n);
      size_t end;
      while ((end = buffer.find('\n')) != std::string::npos) {
        // Posted, not sent: the page's lines then keep their place among
        // the work the shell posts to its own loop, as a web view's events do.
        auto* line = new std::string(buffer.substr(0, end));
        buffer.erase(0, end + 1);
        if (!::PostMessageW(window_, WM_PAGE_LINE, 0, reinterpret_cast<LPARAM>(line)))
          delete line;
      }
    }
    ::DisconnectNamedPipe(pipe);
  }
}

// Lines wait here until the test connects, so none is lost.
void Pipes::write_loop() {
  HANDLE pipe = ::CreateNamedPipeW(pipe_name("-out").c_str(), PIPE_ACCESS_OUTBOUND,
                                   PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                   1 << 16, 0, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE)
    return;
  if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED)
    return;
  while (true) {
    std::string line;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return !lines_.empty(); });
      line = std::move(lines_.front());
      lines_.pop_front();
    }
    DWORD n = 0;
    if (!::WriteFile(pipe, line.data(), DWORD(line.size()), &n, nullptr))
      return;
  }
}

} // namespace

std::string webview_available(bool& runtime) {
  runtime = false;
  return {};
}

TrayAddFault tray_add_fault() {
  static int refusals = std::atoi(env_text(L"AURVIK_TEST_TRAY_REFUSALS").c_str());
  static int timeouts = std::atoi(env_text(L"AURVIK_TEST_TRAY_TIMEOUTS").c_str());
  for (auto [left, fault] :
       {std::pair{&refusals, TrayAddFault::Refused}, std::pair{&timeouts, TrayAddFault::TimedOut}})
    if (*left > 0) {
      --*left;
      return fault;
    }
  return TrayAddFault::None;
}

std::optional<unsigned> autohide_bar_edges_told() {
  const std::string told = env_text(L"AURVIK_TEST_AUTOHIDE_EDGES");
  if (told.empty())
    return std::nullopt;
  unsigned edges = 0;
  for (auto [name, edge] : {std::pair{"left", ABE_LEFT}, std::pair{"top", ABE_TOP},
                            std::pair{"right", ABE_RIGHT}, std::pair{"bottom", ABE_BOTTOM}})
    if (told.find(name) != std::string::npos)
      edges |= 1u << edge;
  return edges;
}

// Only the test moves it: what it checks depends on no real time passing.
uint64_t page_clock_ms() {
  static const uint64_t start = ::GetTickCount64();
  return start + g_clock_ahead_ms;
}

std::unique_ptr<WebView> make_webview() { return std::make_unique<TestWebView>(); }

} // namespace platform::shell::w32
