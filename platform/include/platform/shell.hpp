#pragma once
// The desktop web-view shell: the compiled-in application context it is built
// from, the one window "main" with its web view, the tray icon and its menu,
// the page's commands and events, and the plugins of the desktop start-up
// (single instance, opener, start with the system).
//
// Everything here runs on the event-loop thread unless a line says otherwise;
// `Reply` and `App::emit` may be used from any thread.
#include "platform/app.hpp"
#include "platform/result.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::shell {

template <class T> using ShellResult = Result<T, std::string>;
using ShellStatus = Status<std::string>;

// --- the compiled-in application context ---------------------------------

struct PackageInfo {
  std::string product_name; // also the window title
  std::string version;
  uint32_t version_major = 0, version_minor = 0, version_patch = 0;
  std::string identifier; // names the per-user data folder
  std::string description;
  std::vector<std::string> authors;
  std::string package_name;
};

struct WindowConfig {
  std::string label;
  std::string start_page; // a path of the page table, without the leading "/"
  std::string title;
  double width = 0, height = 0;         // logical pixels
  double min_width = 0, min_height = 0; // logical pixels
  bool center = true;
  bool visible = true;
  bool decorations = true;
  bool shadow = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool focus = true, focusable = true;
  bool transparent = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
  bool browser_extensions = false;
  bool incognito = false;    // false: local storage lives on between runs
  bool https_scheme = false; // the page scheme's https form
  bool scripts = true;
};

// The ground a window and its web view show where the page has drawn nothing
// yet: the interface's own document ground, so that a dark page never opens
// on a white frame.
struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};
inline constexpr Rgb DEFAULT_GROUND{0x07, 0x08, 0x0d};

// An image as rows of red-green-blue-alpha bytes, not premultiplied.
struct Icon {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  bool operator==(const Icon&) const = default;
};

// One embedded page file: its path ("/index.html") and its Brotli bytes.
struct PageFile {
  const char* path;
  const uint8_t* brotli;
  size_t brotli_size;
  size_t size; // inflated
};

// The shell operations the page of one window may call; every other one is refused.
struct Grants {
  std::string window_label;
  std::set<std::string> operations;      // "area:operation", e.g. "window:minimize"
  std::vector<std::string> url_patterns; // for "opener:open-url": "https://*", ...
};

// A page file as the shell serves it.
struct ServedPage {
  std::vector<uint8_t> bytes;
  std::string content_type;
};

struct Context {
  PackageInfo package;
  WindowConfig window;
  std::optional<Icon> default_icon;
  std::map<std::string, std::string> csp; // directive -> sources
  Grants grants;
  std::map<std::string, std::vector<std::string>> plugin_permissions; // granted to no window
  std::vector<std::string> icon_files;
  std::string dev_url;
  std::string dist_dir;
  const PageFile* pages = nullptr;
  size_t page_count = 0;

  // What a shell asks of the compiled-in context, so that it needs nothing
  // else of it: the page file at a path ("/index.html"; none when there is no
  // such file or it does not inflate), the policy's header value for the
  // start page, whether a window's page may call an operation and the text
  // of a refusal, and whether a URL may be opened.
  std::function<std::optional<ServedPage>(const std::string& path)> serve_page;
  std::string csp_header;
  std::function<bool(const std::string& window_label, const std::string& operation)> granted;
  std::function<std::string(const std::string& operation, const std::string& window_label)>
      refusal_text;
  std::function<bool(const std::string& url)> url_allowed;
};

// Builds the whole context; defined by the compiled-in context (context/).
Context generate_context();

// Runs `fn` on a new thread with a stack of `stack_bytes` and waits for it.
// False when the thread could not be created (fn did not run).
bool run_on_thread_with_stack(size_t stack_bytes, const std::function<void()>& fn);

// --- window "main" ---------------------------------------------------------

struct PhysicalSize {
  uint32_t width = 0, height = 0;
};
struct Monitor {
  int32_t x = 0, y = 0;           // physical pixels
  uint32_t width = 0, height = 0; // physical pixels
  double scale = 1;
};

// A window by its label. Every operation fails with a text when the window is
// gone; none of them throws.
class Window {
public:
  explicit Window(std::string label) : label_(std::move(label)) {}
  const std::string& label() const { return label_; }

  ShellStatus show() const;
  ShellStatus hide() const;
  ShellStatus unminimize() const;
  ShellStatus minimize() const;
  ShellStatus set_focus() const;
  ShellResult<bool> is_visible() const;
  ShellResult<bool> is_minimized() const;
  ShellResult<PhysicalSize> inner_size() const;
  ShellResult<double> scale_factor() const;
  // None when the system names no monitor for the window.
  ShellResult<std::optional<Monitor>> current_monitor() const;
  ShellStatus set_size(double logical_width, double logical_height) const;
  ShellStatus center() const;

  // The web view inside the window.
  ShellStatus webview_show() const;
  ShellStatus webview_hide() const;
  ShellStatus set_zoom(double factor) const;

private:
  std::string label_;
};

// The web-view window with that label, when it exists.
std::optional<Window> find_window(const std::string& label);

enum class WindowEventKind { Resized, ScaleFactorChanged, CloseRequested, Focused, Other };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Other;
  PhysicalSize size; // Resized: the new inner size (0 x 0 when minimized)
  double scale = 1;  // ScaleFactorChanged
  // CloseRequested: keeps the window open; the handler decides what happens.
  void prevent_close() { close_prevented = true; }
  bool close_prevented = false;
};

enum class RunEvent { Ready, ExitRequested, Exit };

// --- commands from the page -------------------------------------------------

// The answer to one command: resolve with a JSON value or reject with an error
// text. Only the first answer counts; usable from any thread.
class Reply {
public:
  using Deliver = std::function<void(bool ok, const std::string& json_text)>;
  Reply() = default;
  explicit Reply(Deliver deliver) : state_(std::make_shared<State>(std::move(deliver))) {}
  void resolve(const nlohmann::json& value) const {
    send(true, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  // Records keep their members in field order.
  void resolve(const nlohmann::ordered_json& value) const {
    send(true, value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  }
  void reject(const std::string& error) const {
    send(false,
         nlohmann::json(error).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

private:
  struct State {
    explicit State(Deliver d) : deliver(std::move(d)) {}
    Deliver deliver;
    std::atomic<bool> done{false};
  };
  void send(bool ok, const std::string& text) const {
    if (state_ && !state_->done.exchange(true) && state_->deliver)
      state_->deliver(ok, text);
  }
  std::shared_ptr<State> state_;
};

struct Invoke {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  Reply reply;
  std::string window_label;
};

// --- tray -------------------------------------------------------------------

class MenuItem {
public:
  MenuItem() = default;
  explicit MenuItem(std::string id) : id_(std::move(id)) {}
  const std::string& id() const { return id_; }
  ShellStatus set_text(const std::string& text) const;

private:
  std::string id_;
};
ShellResult<MenuItem> create_menu_item(const std::string& id, const std::string& text);

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };
struct TrayClick {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave } kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::optional<Icon> icon;
  std::vector<MenuItem> menu;
  bool menu_on_left_click = true;
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(const TrayClick&)> on_click;
};
ShellStatus create_tray(const TraySpec& spec);
bool tray_exists(const std::string& id);
ShellStatus tray_set_icon(const std::string& id, const std::optional<Icon>& icon);
ShellStatus tray_set_tooltip(const std::string& id, const std::string& tooltip);

// --- plugins ----------------------------------------------------------------

// Start with the system: the entry "Aurvik" runs the executable with the
// launch arguments given to the builder. The self-checks read the same value.
inline constexpr const char* AUTOSTART_RUN_KEY =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* AUTOSTART_VALUE_NAME = "Aurvik";
ShellResult<bool> autostart_is_enabled();
ShellStatus autostart_enable();
ShellStatus autostart_disable();

// Opens a URL with the system's handler (an argument list, never a shell).
ShellStatus open_url(const std::string& url);

// --- building and running ---------------------------------------------------

struct Builder {
  AppHandle app = std::make_shared<App>();
  // Single instance: a second launch hands its arguments and working folder
  // to this callback in the running instance and ends with exit code 0.
  std::function<void(const AppHandle&, const std::vector<std::string>& args,
                     const std::string& cwd)>
      on_second_instance;
  bool single_instance = false;
  bool opener = false;
  std::optional<std::vector<std::string>> autostart_args;
  std::function<ShellStatus(const AppHandle&)> setup;
  std::function<void(const AppHandle&, const Window&, WindowEvent&)> on_window_event;
  // Returns false for a command it does not know: the shell then rejects it
  // with "Command {} not found".
  std::function<bool(const AppHandle&, Invoke&)> invoke_handler;
  std::function<void(const AppHandle&, RunEvent)> on_run_event;
};

class Shell {
public:
  Shell();
  ~Shell();
  Shell(Shell&&) noexcept;
  Shell& operator=(Shell&&) noexcept;
  struct State;

private:
  friend ShellResult<Shell> build(Builder, Context, const std::vector<std::string>&);
  friend int run(Shell&&);
  std::unique_ptr<State> state_;
};

// Builds the shell: the single-instance check first (a second launch hands
// over and ends the process with 0 here), then the window from the context,
// hidden as configured. `args` are the process's arguments, its path first.
ShellResult<Shell> build(Builder builder, Context context, const std::vector<std::string>& args);
// Runs the event loop until an exit is requested; returns the exit code.
int run(Shell&& shell);

// Asks the running loop to end with the code (App::request_exit does the same).
void request_exit(int code);

} // namespace platform::shell
