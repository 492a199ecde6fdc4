// The desktop program under Wine: aurvik_test_page.exe (the program with a web
// view that plays the page through two pipes) in a display that
// scripts/test-windows.sh starts for these tests alone, and aurvik.exe itself
// where no WebView2 runtime is installed.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/registry.hpp"
#include "wide.hpp"
#include "wine.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::win::narrow;
using platform::win::wide;

constexpr DWORD LONG_WAIT_MS = 60000;

fs::path beside(const char* name) { return platform::current_exe_path().parent_path() / name; }

bool have_display() { return platform::env_var("DISPLAY").has_value(); }

fs::path data_folder() {
  return fs::path(platform::win::wide(*platform::roaming_appdata_folder())) / "pro.pelloran.aurvik";
}

// A run of one of the programs, its standard output and error in a file.
class Program {
public:
  // `output` false: started as from Explorer, with no standard handles.
  Program(const char* exe, const std::vector<std::string>& args, bool output = true) {
    log_ = fs::temp_directory_path() / ("aurvik-desktop-" + std::to_string(::GetTickCount64()) +
                                        "-" + std::to_string(counter()++) + ".log");
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out = ::CreateFileW(log_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                               CREATE_ALWAYS, 0, nullptr);
    std::wstring line = L"\"" + beside(exe).wstring() + L"\"";
    for (const auto& a : args)
      line += L" " + wide(a);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = output ? out : nullptr;
    si.hStdError = output ? out : nullptr;
    PROCESS_INFORMATION pi{};
    started_ = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, output ? TRUE : FALSE, 0,
                                nullptr, nullptr, &si, &pi) != FALSE;
    ::CloseHandle(out);
    if (started_) {
      process_ = pi.hProcess;
      pid_ = pi.dwProcessId;
      ::CloseHandle(pi.hThread);
    }
  }
  ~Program() {
    if (process_) {
      if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT)
        ::TerminateProcess(process_, 9);
      ::WaitForSingleObject(process_, LONG_WAIT_MS);
      ::CloseHandle(process_);
    }
  }
  bool started() const { return started_; }
  DWORD pid() const { return pid_; }
  // The exit code, or none while it still runs after `wait_ms`.
  std::optional<DWORD> wait(DWORD wait_ms = LONG_WAIT_MS) const {
    if (!process_ || ::WaitForSingleObject(process_, wait_ms) != WAIT_OBJECT_0)
      return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    return code;
  }
  std::string output() const {
    auto bytes = platform::read_whole_file(log_, 1 << 20);
    return bytes ? *bytes : std::string();
  }

private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  fs::path log_;
  bool started_ = false;
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

// A variable of the environment for the programs started while it lives.
class ScopedEnv {
public:
  ScopedEnv(const wchar_t* name, const std::string& value) : name_(name) {
    ::SetEnvironmentVariableW(name, wide(value).c_str());
  }
  ~ScopedEnv() { ::SetEnvironmentVariableW(name_, nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const wchar_t* name_;
};

// The test's end of the page's pipes.
class Page {
public:
  explicit Page(const Program& program) {
    const std::wstring base = L"\\\\.\\pipe\\aurvik-page-" + std::to_wstring(program.pid());
    in_ = open(program, base + L"-in", GENERIC_WRITE);
    out_ = open(program, base + L"-out", GENERIC_READ);
  }
  ~Page() {
    for (HANDLE h : {in_, out_})
      if (h != INVALID_HANDLE_VALUE)
        ::CloseHandle(h);
  }
  bool connected() const { return in_ != INVALID_HANDLE_VALUE && out_ != INVALID_HANDLE_VALUE; }
  void send(const json& line) {
    const std::string text = line.dump() + "\n";
    DWORD n = 0;
    ::WriteFile(in_, text.data(), DWORD(text.size()), &n, nullptr);
  }
  // A bridge message as the page's bridge writes it: the id first.
  void post(uint64_t id, const json& body, const std::string& source = ORIGIN) {
    send({{"post", "{\"id\":" + std::to_string(id) + "," + body.dump().substr(1)},
          {"source", source}});
  }
  void invoke(uint64_t id, const std::string& cmd, const json& args = json::object()) {
    post(id, {{"op", "invoke"}, {"args", {{"cmd", cmd}, {"args", args}}}});
  }
  // The next line that matches, reading on until it comes or the program ends.
  std::optional<json> next(const std::function<bool(const json&)>& match,
                           DWORD wait_ms = LONG_WAIT_MS) {
    const ULONGLONG deadline = ::GetTickCount64() + wait_ms;
    while (true) {
      size_t end;
      while ((end = buffer_.find('\n')) != std::string::npos) {
        json line = json::parse(buffer_.substr(0, end), nullptr, false);
        buffer_.erase(0, end + 1);
        seen_.push_back(line);
        if (match(line))
          return line;
      }
      DWORD avail = 0;
      if (!::PeekNamedPipe(out_, nullptr, 0, nullptr, &avail, nullptr))
        return std::nullopt;
      if (avail) {
        std::string chunk(avail, '\0');
        DWORD n = 0;
        if (!::ReadFile(out_, chunk.data(), avail, &n, nullptr))
          return std::nullopt;
        buffer_.append(chunk, 0, n);
        continue;
      }
      if (::GetTickCount64() >= deadline)
        return std::nullopt;
      ::Sleep(10);
    }
  }
  // The shell's answer to the message with that id.
  std::optional<json> reply(uint64_t id) {
    auto line = next([id](const json& l) { return posted(l).value("id", uint64_t(0)) == id; });
    return line ? std::optional<json>(posted(*line)) : std::nullopt;
  }
  std::optional<json> event(const std::string& name) {
    auto line =
        next([&](const json& l) { return posted(l).value("event", std::string()) == name; });
    return line ? std::optional<json>(posted(*line)) : std::nullopt;
  }
  static json posted(const json& line) {
    if (!line.is_object() || !line.contains("posted"))
      return json::object();
    json m = json::parse(line["posted"].get<std::string>(), nullptr, false);
    return m.is_object() ? m : json::object();
  }
  const std::vector<json>& seen() const { return seen_; }
  static constexpr const char* ORIGIN = "http://aurvik.localhost/index.html";

private:
  // Until the program makes its pipes, or ends without them.
  static HANDLE open(const Program& program, const std::wstring& name, DWORD access) {
    const ULONGLONG deadline = ::GetTickCount64() + LONG_WAIT_MS;
    while (::GetTickCount64() < deadline && program.started() && !program.wait(0)) {
      HANDLE h = ::CreateFileW(name.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h != INVALID_HANDLE_VALUE)
        return h;
      ::Sleep(20);
    }
    return INVALID_HANDLE_VALUE;
  }
  HANDLE in_ = INVALID_HANDLE_VALUE, out_ = INVALID_HANDLE_VALUE;
  std::string buffer_;
  std::vector<json> seen_;
};

HWND window_of(DWORD pid, const wchar_t* class_name) {
  HWND found = nullptr;
  for (HWND w = ::FindWindowExW(nullptr, nullptr, class_name, nullptr); w;
       w = ::FindWindowExW(nullptr, w, class_name, nullptr)) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(w, &owner);
    if (owner == pid)
      found = w;
  }
  return found;
}

// Window "main" of a program started shown, once the page has been told it
// is visible; null, with the failure said, otherwise.
HWND shown_main_window(const Program& app, Page& page) {
  if (!page.connected()) {
    ADD_FAILURE() << "the page's pipes did not come: " << app.output();
    return nullptr;
  }
  if (!page.event("aurvik-visible")) {
    ADD_FAILURE() << "the page was not told the window is visible: " << app.output();
    return nullptr;
  }
  return window_of(app.pid(), L"AurvikMainWindow");
}

void key(WORD vk, bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  ::SendInput(1, &in, sizeof in);
}

void click(int x, int y, bool right) {
  ::SetCursorPos(x, y);
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
  ::SendInput(2, in, sizeof(INPUT));
}

// The first icon of Wine's tray window, where no tray host of the desktop runs.
std::optional<POINT> tray_icon_point() {
  const ULONGLONG deadline = ::GetTickCount64() + LONG_WAIT_MS;
  while (::GetTickCount64() < deadline) {
    if (HWND tray = ::FindWindowW(nullptr, L"Wine System Tray"); tray && ::IsWindowVisible(tray)) {
      RECT r{};
      ::GetWindowRect(tray, &r);
      const int side = r.bottom - r.top;
      return POINT{r.left + side / 2, r.top + side / 2};
    }
    ::Sleep(20);
  }
  return std::nullopt;
}

// A left click on the tray icon, which shows the program's window; the icon's
// point, or none when the icon or the window's showing did not come.
std::optional<POINT> click_tray_icon(Page& page) {
  auto icon = tray_icon_point();
  if (!icon) {
    ADD_FAILURE() << "the tray icon did not appear in Wine's tray window";
    return std::nullopt;
  }
  click(icon->x, icon->y, false);
  auto shown = page.event("aurvik-visible");
  if (!shown || (*shown)["payload"] != true) {
    ADD_FAILURE() << "a click on the tray icon did not show the window";
    return std::nullopt;
  }
  return icon;
}

// Starts a program of the machine under Wine itself (Wine runs it natively);
// its end cannot be waited for from here, only its effect.
bool run_unix(const std::string& command) {
  std::wstring line = L"Z:" + wide(command.substr(0, command.find(' ')));
  for (auto& c : line)
    if (c == L'/')
      c = L'\\';
  line += wide(command.substr(command.find(' ')));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
    return false;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return true;
}

struct Desktop : ::testing::Test {
  void SetUp() override {
    if (!have_display())
      GTEST_SKIP() << "no display: scripts/test-windows.sh runs these with one of their own";
    fs::remove(data_folder() / "running.flag");
  }
};

// The running instance ends through the tray's quit or the window's close.
void set_prefs(Page& page, uint64_t id, bool tray, const std::string& hotkey,
               bool autostart = false) {
  page.invoke(id, "set_app_prefs",
              {{"autostart", autostart}, {"tray", tray}, {"hotkey", hotkey}, {"lang", "en"}});
  auto r = page.reply(id);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["ok"], true) << r->dump();
}

TEST_F(Desktop, WindowFramelessAtItsSizeHiddenThenShownByASecondLaunch) {
  Program app("aurvik_test_page.exe", {"--hidden"});
  ASSERT_TRUE(app.started());
  Page page(app);
  ASSERT_TRUE(page.connected()) << app.output();
  ASSERT_TRUE(page.next([](const json& l) { return l.contains("navigated"); }));
  // The start-up commands reach the dispatcher: the window is fitted by now.
  page.invoke(1, "sound_status");
  ASSERT_TRUE(page.reply(1));
  HWND w = window_of(app.pid(), L"AurvikMainWindow");
  ASSERT_TRUE(w);
  EXPECT_FALSE(::IsWindowVisible(w)) << "--hidden keeps the window hidden";
  RECT outer{}, inner{};
  ::GetWindowRect(w, &outer);
  ::GetClientRect(w, &inner);
  EXPECT_EQ(outer.right - outer.left, 1100);
  EXPECT_EQ(outer.bottom - outer.top, 680);
  // Frameless: no title bar and no border around the page.
  EXPECT_EQ(inner.right - inner.left, outer.right - outer.left);
  EXPECT_EQ(inner.bottom - inner.top, outer.bottom - outer.top);
  EXPECT_EQ(::GetWindowLongPtrW(w, GWL_STYLE) & WS_CAPTION, 0);
  EXPECT_TRUE(fs::exists(data_folder() / "running.flag"));

  Program second("aurvik_test_page.exe", {"--hidden", "more"});
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.wait(), 0u) << second.output();
  auto visible = page.event("aurvik-visible");
  ASSERT_TRUE(visible);
  EXPECT_EQ((*visible)["payload"], true);
  EXPECT_TRUE(::IsWindowVisible(w));
  // The keys reach the page at once: the focus is moved into the web view.
  auto focused = [](const json& l) { return l.contains("focused"); };
  EXPECT_TRUE(std::any_of(page.seen().begin(), page.seen().end(), focused) || page.next(focused))
      << "the web view was not given the focus";
  // Dark from the first frame: the document ground where the page has not
  // drawn (the test's web view draws nothing).
  ::GetWindowRect(w, &outer);
  COLORREF ground = CLR_INVALID;
  for (int i = 0; i < 500 && ground != RGB(7, 8, 13); ++i) {
    HDC screen = ::GetDC(nullptr);
    ground = ::GetPixel(screen, (outer.left + outer.right) / 2, (outer.top + outer.bottom) / 2);
    ::ReleaseDC(nullptr, screen);
    if (ground != RGB(7, 8, 13))
      ::Sleep(20);
  }
  EXPECT_EQ(ground, RGB(7, 8, 13));

  // The window's close with the tray off ends the program, and running.flag with it.
  set_prefs(page, 2, false, "");
  page.post(3, {{"op", "window:close"}});
  EXPECT_EQ(app.wait(), 0u) << app.output();
  EXPECT_FALSE(fs::exists(data_folder() / "running.flag"));
}

TEST_F(Desktop, BridgeCommandsGrantsOriginsAndThePageFiles) {
  Program app("aurvik_test_page.exe", {"--hidden"});
  Page page(app);
  ASSERT_TRUE(page.connected()) << app.output();
  struct Case {
    const char* what;
    json body;
    std::string source;
    std::optional<json> value; // ok with this value
    std::string error;         // or refused with this text (a part of it)
  };
  const std::vector<Case> cases = {
      {"a command",
       {{"op", "invoke"}, {"args", {{"cmd", "tray_state"}, {"args", {{"on", true}}}}}},
       Page::ORIGIN,
       json(nullptr),
       ""},
      {"an unknown command",
       {{"op", "invoke"}, {"args", {{"cmd", "Tray_state"}, {"args", json::object()}}}},
       Page::ORIGIN,
       std::nullopt,
       "Command Tray_state not found"},
      {"a granted query", {{"op", "app:version"}}, Page::ORIGIN, json("1.8.0"), ""},
      {"an operation not granted",
       {{"op", "window:show"}},
       Page::ORIGIN,
       std::nullopt,
       "window:show"},
      {"a file URL",
       {{"op", "opener:open-url"}, {"args", {{"url", "file:///C:/Windows/notepad.exe"}}}},
       Page::ORIGIN,
       std::nullopt,
       "not allowed"},
  };
  uint64_t id = 10;
  for (const auto& c : cases) {
    page.post(++id, c.body, c.source);
    auto r = page.reply(id);
    ASSERT_TRUE(r) << c.what;
    if (c.value) {
      EXPECT_EQ((*r)["ok"], true) << c.what << ": " << r->dump();
      EXPECT_EQ((*r)["value"], *c.value) << c.what;
    } else {
      EXPECT_EQ((*r)["ok"], false) << c.what;
      EXPECT_NE((*r)["error"].get<std::string>().find(c.error), std::string::npos)
          << c.what << ": " << r->dump();
    }
  }
  // A message of a document of another origin is never answered: the answer
  // to the next message of the page comes, and none came for it before.
  page.post(100, {{"op", "app:version"}}, "https://example.com/");
  page.post(101, {{"op", "app:version"}});
  ASSERT_TRUE(page.reply(101));
  for (const auto& l : page.seen())
    EXPECT_NE(Page::posted(l).value("id", uint64_t(0)), 100u) << l.dump();

  struct Fetch {
    std::string url;
    int status;
    bool policy;
  };
  for (const Fetch& f : std::vector<Fetch>{{"http://aurvik.localhost/index.html", 200, true},
                                           {"http://aurvik.localhost/", 200, true},
                                           {"http://aurvik.localhost/no-such-file.js", 404, false},
                                           {"https://example.com/index.html", 404, false}}) {
    page.send({{"fetch", f.url}});
    auto r = page.next([&](const json& l) { return l.value("fetched", std::string()) == f.url; });
    ASSERT_TRUE(r) << f.url;
    EXPECT_EQ((*r)["status"], f.status) << f.url;
    EXPECT_EQ((*r)["headers"].contains("Content-Security-Policy"), f.policy) << f.url;
    // Never the old interface from the cache after an update.
    if (f.status == 200) {
      EXPECT_EQ((*r)["headers"].value("Cache-Control", std::string()), "no-cache") << f.url;
    }
  }
  for (const auto& [url, allowed] :
       std::vector<std::pair<std::string, bool>>{{"http://aurvik.localhost/index.html", true},
                                                 {"https://example.com/", false},
                                                 {"http://aurvik.localhost.example.com/", false}}) {
    page.send({{"navigate", url}});
    auto r = page.next([&](const json& l) { return l.value("navigation", std::string()) == url; });
    ASSERT_TRUE(r) << url;
    EXPECT_EQ((*r)["allowed"], allowed) << url;
  }
  set_prefs(page, 200, false, "");
  page.post(201, {{"op", "window:close"}});
  EXPECT_EQ(app.wait(), 0u);
}

TEST_F(Desktop, RunValueHotKeyTrayAndQuit) {
  Program app("aurvik_test_page.exe", {});
  Page page(app);
  // The event of the setup step's showing first: read past while waiting for
  // an answer, it would not be found after it.
  HWND w = shown_main_window(app, page);
  ASSERT_TRUE(w);
  set_prefs(page, 1, true, "Ctrl+Alt+S", true);
  {
    auto key_ = platform::reg::open_key(platform::reg::Hive::CurrentUser,
                                        "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                        platform::reg::KEY_QUERY_VALUE_ACCESS);
    ASSERT_TRUE(key_);
    auto value = platform::reg::query_text(*key_, "Aurvik");
    ASSERT_TRUE(value);
    EXPECT_EQ(*value,
              "\"" + platform::windows_path(beside("aurvik_test_page.exe")) + "\" --hidden");
  }
  // The hot key, held as a person holds it (several of the watcher's polls),
  // while the window has the keyboard: Wine sees keys only then. xdotool
  // types into the display as a keyboard would.
  ASSERT_TRUE(run_unix("/usr/bin/xdotool search --name ^Aurvik$ windowfocus --sync %1 sleep 0.2 "
                       "keydown ctrl+alt+s sleep 0.4 keyup ctrl+alt+s"));
  EXPECT_TRUE(page.event("aurvik-toggle"));

  // Closing with the tray on hides the window; a left click on the tray icon
  // brings it back.
  page.post(2, {{"op", "window:close"}});
  auto hidden = page.event("aurvik-visible");
  ASSERT_TRUE(hidden);
  EXPECT_EQ((*hidden)["payload"], false);
  EXPECT_FALSE(::IsWindowVisible(w));
  auto icon = click_tray_icon(page);
  ASSERT_TRUE(icon);

  // The menu's last item, Quit, from the keyboard: the program ends with 0.
  click(icon->x, icon->y, true);
  HWND menu_window = nullptr;
  for (int i = 0; i < 500 && !(menu_window = ::FindWindowW(L"#32768", nullptr)); ++i)
    ::Sleep(20);
  ASSERT_TRUE(menu_window) << "the tray's menu did not open";
  key(VK_UP, true);
  key(VK_UP, false);
  key(VK_RETURN, true);
  key(VK_RETURN, false);
  EXPECT_EQ(app.wait(), 0u) << app.output();
  EXPECT_FALSE(fs::exists(data_folder() / "running.flag"));
}

// Whether the window's thread is in the system's move or size loop.
bool in_move_loop(HWND w) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return ::GetGUIThreadInfo(::GetWindowThreadProcessId(w, nullptr), &info) &&
         (info.flags & GUI_INMOVESIZE);
}

using testwin::wait_for;

void mouse(DWORD flags, int x = 0, int y = 0) {
  // Wine answers GetCursorPos from the display's own pointer once the last
  // input is a moment old, and only a set position moves that pointer.
  if (flags & MOUSEEVENTF_MOVE)
    ::SetCursorPos(x, y);
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  if (flags & MOUSEEVENTF_MOVE) {
    // Absolute: the screen's corners are 0 and 65535.
    in.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE;
    in.mi.dx = LONG((x * 65536.0 + 32768) / ::GetSystemMetrics(SM_CXSCREEN));
    in.mi.dy = LONG((y * 65536.0 + 32768) / ::GetSystemMetrics(SM_CYSCREEN));
  }
  ::SendInput(1, &in, sizeof in);
}

// Where Wine stands the pointer now: the point it stamps on a message posted
// now, the one a move loop begun on that message starts from.
POINT pointer_of_messages() {
  MSG m{};
  ::PostThreadMessageW(::GetCurrentThreadId(), WM_APP, 0, 0);
  ::PeekMessageW(&m, nullptr, WM_APP, WM_APP, PM_REMOVE);
  return m.pt;
}

// The pointer set at `at`, in Wine and on the display alike. Wine refuses to
// move the display's pointer while a move or size loop holds it, so after a
// test's drag it still stands where that drag pressed; a report of it from
// the display (a window mapped under it) then puts Wine's pointer back there,
// and a move begun after the next press would start from that old point.
void place_pointer(POINT at) {
  bool moved = false;
  const bool placed = wait_for([&] {
    // A set position moves the display's pointer only when it changes Wine's.
    if (moved)
      mouse(MOUSEEVENTF_MOVE, at.x + 1, at.y);
    mouse(MOUSEEVENTF_MOVE, at.x, at.y);
    moved = true;
    // GetCursorPos reads the display once the last input is 100 ms old.
    ::Sleep(150);
    POINT display{};
    const POINT wine = pointer_of_messages();
    return ::GetCursorPos(&display) && display.x == at.x && display.y == at.y && wine.x == at.x &&
           wine.y == at.y;
  });
  EXPECT_TRUE(placed) << "the pointer does not stand at " << at.x << "," << at.y;
}

// Whether the window, as it is `now`, has followed the pointer moved by `by`
// from where it was pressed.
using Follows = std::function<bool(const RECT& now, POINT by)>;

// A press at `from`, the pointer moved to `to` in steps once the window's
// move or size loop runs (or after `before_moving`), and the release.
// Each step is taken only once the window has followed the one before, and
// the release once it has followed the last. Wine folds a pointer move into
// the one the loop's thread is taking from the queue at that moment, and the
// newer position goes with it; the loop moves the window to the last
// position it took, so a release sent after quick steps could end the drag
// a step or two short. A step the window has not followed after a while is
// reported again: the pointer is at rest there, and a report of where it
// already is moves nothing.
void press_move_release(HWND w, POINT from, POINT to, const Follows& follows,
                        const std::function<void()>& before_moving = {}) {
  place_pointer(from);
  mouse(MOUSEEVENTF_LEFTDOWN);
  if (before_moving)
    before_moving();
  EXPECT_TRUE(wait_for([w] { return in_move_loop(w); }, 10000)) << "no move or size loop began";
  for (int i = 1; i <= 10; ++i) {
    const POINT by{(to.x - from.x) * i / 10, (to.y - from.y) * i / 10};
    const auto followed = [&] {
      RECT now{};
      return ::GetWindowRect(w, &now) && follows(now, by);
    };
    bool done = false;
    for (int report = 0; report < 10 && !done; ++report) {
      mouse(MOUSEEVENTF_MOVE, from.x + by.x, from.y + by.y);
      done = wait_for(followed, 1000);
    }
    if (!done) {
      ADD_FAILURE() << "the window did not follow the pointer moved by " << by.x << "," << by.y;
      break;
    }
  }
  mouse(MOUSEEVENTF_LEFTUP);
  EXPECT_TRUE(wait_for([w] { return !in_move_loop(w); }, 10000));
}

// The program's end through the window's close with the tray off.
void close_and_end(Program& app, Page& page, uint64_t id) {
  set_prefs(page, id, false, "");
  page.post(id + 1, {{"op", "window:close"}});
  EXPECT_EQ(app.wait(), 0u) << app.output();
}

// The texts of a window and of every window inside it.
std::string texts_of(HWND w) {
  std::string all;
  auto add = [&all](HWND h) {
    wchar_t buffer[2048]{};
    DWORD_PTR n = 0;
    if (::SendMessageTimeoutW(h, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer),
                              SMTO_ABORTIFHUNG, 5000, &n))
      all += narrow(std::wstring(buffer, std::min<size_t>(n, std::size(buffer)))) + "\n";
  };
  add(w);
  ::EnumChildWindows(
      w,
      [](HWND child, LPARAM fn) {
        (*reinterpret_cast<decltype(add)*>(fn))(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&add));
  return all;
}

// The text of the tip that Wine's tray shows over the icon at `icon`, once it
// is `want`; the last text seen otherwise.
std::string tray_tip_text(POINT icon, const std::string& want) {
  std::string seen;
  wait_for(
      [&] {
        // The tip opens a moment after the pointer comes onto the icon.
        mouse(MOUSEEVENTF_MOVE, icon.x + 1, icon.y);
        mouse(MOUSEEVENTF_MOVE, icon.x, icon.y);
        return wait_for(
            [&] {
              for (HWND tip = ::FindWindowExW(nullptr, nullptr, L"tooltips_class32", nullptr); tip;
                   tip = ::FindWindowExW(nullptr, tip, L"tooltips_class32", nullptr))
                if (::IsWindowVisible(tip)) {
                  seen = texts_of(tip);
                  while (!seen.empty() && seen.back() == '\n')
                    seen.pop_back();
                  if (seen == want)
                    return true;
                }
              return false;
            },
            3000);
      },
      20000);
  return seen;
}

TEST_F(Desktop, ATrayIconWhoseFirstAddFailsIsShownAndTakesTheProgramsChanges) {
  struct Case {
    const char* what;
    const wchar_t* fault; // the variable that makes the first add fail
    bool taskbar_comes;   // Explorer's word that it is ready is needed
  };
  for (const Case& c : {
           // The notification area is not there yet when the Run value starts
           // the program: the first add of the icon is refused.
           Case{"refused at logon", L"AURVIK_TEST_TRAY_REFUSALS", true},
           // Shell_NotifyIcon reports the first add failed after its own
           // timeout, while the notification area still adds the icon.
           Case{"timed out", L"AURVIK_TEST_TRAY_TIMEOUTS", false},
       }) {
    SCOPED_TRACE(c.what);
    ScopedEnv fault(c.fault, "1");
    Program app("aurvik_test_page.exe", {"--hidden"});
    Page page(app);
    ASSERT_TRUE(page.connected()) << app.output();
    page.invoke(1, "sound_status");
    ASSERT_TRUE(page.reply(1)) << "the program did not carry on: " << app.output();
    EXPECT_FALSE(app.wait(0)) << app.output();
    // The setup step went on past the tray: the unclean-exit check wrote the flag.
    EXPECT_TRUE(wait_for([] { return fs::exists(data_folder() / "running.flag"); }));
    // Explorer says it is ready, as it does to every top-level window.
    if (c.taskbar_comes)
      ::PostMessageW(HWND_BROADCAST, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    // It is the program's: a click on it shows the window.
    auto icon = click_tray_icon(page);
    ASSERT_TRUE(icon);
    // And the program's changes reach it.
    page.invoke(2, "tray_state", {{"on", false}, {"en", true}});
    auto r = page.reply(2);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["ok"], true) << r->dump();
    EXPECT_EQ(tray_tip_text(*icon, "Aurvik: equalizer off"), "Aurvik: equalizer off")
        << "the icon did not take the program's tooltip";
    close_and_end(app, page, 3);
  }
}

// The window's client area on the screen.
RECT client_on_screen(HWND w) {
  RECT r{};
  ::GetClientRect(w, &r);
  ::MapWindowPoints(w, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

TEST_F(Desktop, AMaximizedWindowLeavesTheEdgesWhereAnAutoHideTaskbarWaits) {
  struct Case {
    const char* edges; // where the system says an auto-hide bar waits
    RECT left;         // what the window leaves at each edge: left, top, right, bottom
  };
  for (const Case& c :
       {Case{"", {0, 0, 0, 0}}, Case{"bottom", {0, 0, 0, 2}}, Case{"left,top", {2, 2, 0, 0}}}) {
    SCOPED_TRACE(std::string("auto-hide bars at: ") + c.edges);
    ScopedEnv bars(L"AURVIK_TEST_AUTOHIDE_EDGES", c.edges);
    Program app("aurvik_test_page.exe", {});
    Page page(app);
    HWND w = shown_main_window(app, page);
    ASSERT_TRUE(w);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &mi));
    // As under an auto-hide taskbar, Wine's work area is the whole monitor.
    ASSERT_TRUE(::EqualRect(&mi.rcWork, &mi.rcMonitor));
    const RECT& m = mi.rcMonitor;
    const RECT want{m.left + c.left.left, m.top + c.left.top, m.right - c.left.right,
                    m.bottom - c.left.bottom};
    page.post(1, {{"op", "window:toggle-maximize"}});
    ASSERT_TRUE(page.reply(1));
    RECT got{};
    EXPECT_TRUE(wait_for(
        [&] {
          got = client_on_screen(w);
          return ::IsZoomed(w) && ::EqualRect(&got, &want);
        },
        20000))
        << "the page covers " << got.left << "," << got.top << " - " << got.right << ","
        << got.bottom << " of the monitor " << m.left << "," << m.top << " - " << m.right << ","
        << m.bottom;
    close_and_end(app, page, 2);
  }
}

TEST_F(Desktop, TheSessionsEndRunsTheExitStepsBeforeItReturns) {
  Program app("aurvik_test_page.exe", {"--hidden"});
  Page page(app);
  ASSERT_TRUE(page.connected()) << app.output();
  page.invoke(1, "sound_status");
  ASSERT_TRUE(page.reply(1));
  HWND w = window_of(app.pid(), L"AurvikMainWindow");
  ASSERT_TRUE(w);
  ASSERT_TRUE(wait_for([] { return fs::exists(data_folder() / "running.flag"); }));
  DWORD_PTR answer = 0;
  ASSERT_TRUE(::SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK,
                                    LONG_WAIT_MS, &answer));
  EXPECT_EQ(answer, DWORD_PTR(TRUE)) << "the logoff is not held up";
  ASSERT_TRUE(::SendMessageTimeoutW(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK,
                                    LONG_WAIT_MS, &answer));
  // The system may end the process from here on: the flag is gone already.
  EXPECT_FALSE(fs::exists(data_folder() / "running.flag"));
  EXPECT_EQ(app.wait(), 0u) << app.output();
}

// Until every failure sent so far has had its answer: each asks for its load
// on the loop, so once the answer to a line sent after the first answer is
// back, every load asked for has been made. The page's navigation attempts,
// not its messages, which would tell the shell that the page answers.
void settle(Page& page) {
  for (int i = 0; i < 2; ++i) {
    page.send({{"navigate", "https://example.com/"}});
    ASSERT_TRUE(page.next([](const json& l) { return l.contains("navigation"); }));
  }
}

int count_seen(const Page& page, const char* what) {
  int n = 0;
  for (const auto& l : page.seen())
    n += l.contains(what);
  return n;
}

// Three failures within a minute are each answered with a new load; the
// fourth ends the program with the fault box, as a window that can show
// nothing is not left open (started as from Explorer) or with the line on
// standard error (started with one).
TEST_F(Desktop, AFailedPageIsLoadedAgainThreeTimesAMinuteAndThenTheUserIsTold) {
  struct Case {
    json fail;
    bool output;
    int created; // web views made, the first among them
  };
  for (const Case& c : {Case{true, false, 1}, Case{"browser", true, 1 + 3}}) {
    Program app("aurvik_test_page.exe", {"--hidden"}, c.output);
    Page page(app);
    ASSERT_TRUE(page.connected()) << app.output();
    ASSERT_TRUE(page.next([](const json& l) { return l.contains("navigated"); }));
    for (int i = 0; i < 3; ++i)
      page.send({{"fail", c.fail}});
    settle(page);
    EXPECT_EQ(count_seen(page, "navigated"), 1 + 3) << c.fail << ": the first load and three more";
    EXPECT_EQ(count_seen(page, "created"), c.created) << c.fail;
    EXPECT_EQ(count_seen(page, "closed"), c.created - 1)
        << c.fail << ": each dead web view is closed before the next is made";
    if (c.fail == "browser") {
      // The browser's profile stays on this machine, not in the roaming folder.
      const std::string local =
          *platform::env_var("LOCALAPPDATA") + "\\pro.pelloran.aurvik\\webview";
      for (const auto& l : page.seen())
        if (l.contains("created")) {
          EXPECT_EQ(l.value("folder", std::string()), local) << l.dump();
        }
    }
    page.send({{"fail", c.fail}});
    if (c.output) {
      EXPECT_EQ(app.wait(), 1u) << app.output();
      EXPECT_NE(app.output().find("error while running Aurvik: the page cannot be shown: it "
                                  "failed 4 times within a minute"),
                std::string::npos)
          << app.output();
    } else {
      HWND box = nullptr;
      EXPECT_TRUE(wait_for([&] {
        box = window_of(app.pid(), L"#32770");
        return box != nullptr || app.wait(0);
      }));
      ASSERT_TRUE(box) << "no box was shown";
      EXPECT_NE(texts_of(box).find("error while running Aurvik"), std::string::npos)
          << texts_of(box);
      EXPECT_FALSE(app.wait(0)) << "the box waits for the user";
      ::PostMessageW(box, WM_COMMAND, IDOK, 0);
      EXPECT_EQ(app.wait(), 1u);
    }
    EXPECT_EQ(count_seen(page, "navigated"), 1 + 3) << c.fail << ": no fourth load";
  }
}

// A page that does not answer is told again every few seconds while the
// machine is busy; it is waited for, and only 30 s without a sign of it on
// the shell's page clock (which the test moves) make the web view anew. Any
// message from the page is such a sign and starts the count again.
TEST_F(Desktop, AnUnresponsivePageIsWaitedForAndMadeAnewAfterThirtySilentSeconds) {
  Program app("aurvik_test_page.exe", {"--hidden"});
  Page page(app);
  ASSERT_TRUE(page.connected()) << app.output();
  ASSERT_TRUE(page.next([](const json& l) { return l.contains("navigated"); }));
  auto silent_for = [&page](std::initializer_list<uint64_t> gaps) {
    page.send({{"fail", "unresponsive"}});
    for (uint64_t gap : gaps) {
      page.send({{"clock", gap}});
      page.send({{"fail", "unresponsive"}});
    }
    settle(page);
  };
  silent_for({5000, 5000, 10000, 9000}); // 29 s
  EXPECT_EQ(count_seen(page, "navigated"), 1) << "a busy page is not loaded again";
  page.post(1, {{"op", "app:version"}}); // it answers again
  ASSERT_TRUE(page.reply(1));
  silent_for({20000, 9999}); // 29.999 s of this spell, 59 s since the first
  EXPECT_EQ(count_seen(page, "navigated"), 1) << "the count starts again at an answer";
  EXPECT_EQ(count_seen(page, "created"), 1);
  page.send({{"clock", 1}});
  silent_for({}); // 30 s
  EXPECT_EQ(count_seen(page, "closed"), 1) << "the hung page's web view is closed";
  EXPECT_EQ(count_seen(page, "created"), 2) << "and made anew";
  EXPECT_EQ(count_seen(page, "navigated"), 2);
  // The new page's count starts at its own first report.
  silent_for({29000});
  EXPECT_EQ(count_seen(page, "created"), 2);
  page.post(2, {{"op", "app:version"}});
  ASSERT_TRUE(page.reply(2)) << "the new web view does not carry the bridge";
  close_and_end(app, page, 3);
}

TEST_F(Desktop, AStartWithoutTheRuntimeIsToldSoEvenWhileAnInstanceRuns) {
  Program running("aurvik_test_page.exe", {"--hidden"});
  Page page(running);
  ASSERT_TRUE(page.connected()) << running.output();
  page.invoke(1, "sound_status");
  ASSERT_TRUE(page.reply(1));
  // aurvik.exe, where no WebView2 runtime is installed, has the same
  // instance name: it says what is missing and hands nothing over.
  Program app("aurvik.exe", {});
  ASSERT_TRUE(app.started());
  const auto code = app.wait();
  ASSERT_TRUE(code) << "aurvik.exe did not end";
  EXPECT_NE(*code, 0u);
  EXPECT_NE(app.output().find("WebView2 Runtime"), std::string::npos) << app.output();
  page.post(2, {{"op", "app:version"}});
  ASSERT_TRUE(page.reply(2));
  for (const auto& l : page.seen())
    EXPECT_NE(Page::posted(l).value("event", std::string()), "aurvik-visible") << l.dump();
  close_and_end(running, page, 3);
}

TEST_F(Desktop, AWebViewThatCannotBeMadeIsToldInABoxAndTheProgramEnds) {
  ScopedEnv refuse(L"AURVIK_TEST_CREATE_FAIL", "no browser here");
  // As from Explorer: no standard error to write to.
  Program app("aurvik_test_page.exe", {"--hidden"}, false);
  ASSERT_TRUE(app.started());
  HWND box = nullptr;
  EXPECT_TRUE(wait_for([&] {
    box = window_of(app.pid(), L"#32770");
    return box != nullptr || app.wait(0);
  }));
  ASSERT_TRUE(box) << "no box was shown";
  EXPECT_NE(texts_of(box).find("error while running Aurvik"), std::string::npos) << texts_of(box);
  EXPECT_FALSE(app.wait(0)) << "the box waits for the user";
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(app.wait(), 1u);
}

TEST_F(Desktop, APressAndMoveOnTheRightEdgeResizesTheWindow) {
  Program app("aurvik_test_page.exe", {});
  Page page(app);
  HWND w = shown_main_window(app, page);
  ASSERT_TRUE(w);
  RECT before{};
  ::GetWindowRect(w, &before);
  const int y = (before.top + before.bottom) / 2;
  // The right edge goes with the pointer; the left stays.
  press_move_release(w, {before.right - 2, y}, {before.right - 2 + 120, y},
                     [&](const RECT& now, POINT by) {
                       return now.right == before.right + by.x && now.left == before.left;
                     });
  RECT after{};
  ::GetWindowRect(w, &after);
  EXPECT_GE(after.right - after.left, before.right - before.left + 100);
  EXPECT_EQ(after.left, before.left);
  close_and_end(app, page, 1);
}

TEST_F(Desktop, ADragThePageStartsMovesTheWindowWithThePointerAfterItsAnswer) {
  Program app("aurvik_test_page.exe", {});
  Page page(app);
  HWND w = shown_main_window(app, page);
  ASSERT_TRUE(w);
  RECT before{};
  ::GetWindowRect(w, &before);
  const POINT from{(before.left + before.right) / 2, before.top + 20};
  // The whole window goes with the pointer, at its size.
  const Follows follows = [&](const RECT& now, POINT by) {
    return now.left == before.left + by.x && now.top == before.top + by.y &&
           now.right == before.right + by.x && now.bottom == before.bottom + by.y;
  };
  press_move_release(w, from, {from.x + 90, from.y + 70}, follows, [&] {
    // The page's top bar asks for the move on the press; its answer comes
    // while the button is still held, before the move loop holds the thread.
    page.post(1, {{"op", "window:start-dragging"}});
    auto r = page.reply(1);
    ASSERT_TRUE(r) << "no answer while the button is held";
    EXPECT_EQ((*r)["ok"], true) << r->dump();
  });
  RECT after{};
  ::GetWindowRect(w, &after);
  EXPECT_NEAR(after.left - before.left, 90, 2);
  EXPECT_NEAR(after.top - before.top, 70, 2);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  close_and_end(app, page, 2);
}

TEST(DesktopWithoutRuntime, SaysWhereTheRuntimeComesFromAndEnds) {
  fs::remove(data_folder() / "running.flag");
  Program app("aurvik.exe", {});
  ASSERT_TRUE(app.started());
  const auto code = app.wait();
  ASSERT_TRUE(code) << "aurvik.exe did not end";
  EXPECT_NE(*code, 0u);
  const std::string out = app.output();
  EXPECT_NE(out.find("error while running Aurvik: "), std::string::npos) << out;
  EXPECT_NE(out.find("WebView2 Runtime"), std::string::npos) << out;
  EXPECT_NE(out.find("https://developer.microsoft.com/microsoft-edge/webview2/"), std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists(data_folder() / "running.flag"));
  EXPECT_TRUE(fs::exists(beside("WebView2Loader.dll")));
}

} // namespace
