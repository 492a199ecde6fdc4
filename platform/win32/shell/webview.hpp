#pragma once
// The web view inside window "main", as the Windows shell uses it. The
// program puts Microsoft Edge WebView2 behind it; the Windows tests put a web
// view of their own there that plays the page's side. Every call and every
// handler runs on the UI thread.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace platform::shell::w32 {

// A response for a request of the page, served from the compiled-in table.
struct WebResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<uint8_t> body;
};

enum class ProcessFailure { PageExited, PageUnresponsive, BrowserExited };

struct WebViewHandlers {
  // A message that the page posted, with the address of the document that
  // posted it.
  std::function<void(const std::string& source, const std::string& text)> on_message;
  // A request for an address of the app's origin; none: 404.
  std::function<std::optional<WebResponse>(const std::string& url)> on_resource;
  // Whether the top document may go to the address.
  std::function<bool(const std::string& url)> allow_navigation;
  // The page's process ended (crashed, or was ended for its memory), or the
  // browser's own (this web view is then dead and has to be made anew), or
  // the page did not answer for a few seconds: told again every few seconds
  // while it stays so (a busy machine, a long script), and over once a
  // message of the page or `on_answered` comes.
  std::function<void(ProcessFailure failure)> on_process_failed;
  // The page's process ran what the web view asked of it after it was told
  // unresponsive: it answers again.
  std::function<void()> on_answered;
  // Creation finished: an empty text, or why the web view cannot be had.
  std::function<void(const std::string& error)> on_created;
};

class WebView {
public:
  virtual ~WebView() = default;
  // Starts creating the web view as a child of `parent`, filling its client
  // area; `on_created` tells when it is there. Scripts, navigation and the
  // rest may be asked for before: they are applied once it exists.
  virtual void create(HWND parent, const std::string& data_folder, uint32_t background_rgb,
                      WebViewHandlers handlers) = 0;
  // The origin that every request is filtered on ("http://aurvik.localhost").
  virtual void serve_origin(const std::string& origin) = 0;
  virtual void add_script(const std::string& script) = 0;
  virtual void navigate(const std::string& url) = 0;
  // A text message to the page's message listeners.
  virtual void post_message(const std::string& text) = 0;
  virtual void set_zoom(double factor) = 0;
  virtual void set_visible(bool visible) = 0;
  virtual void fit(const RECT& client) = 0;
  // The keyboard focus into the page.
  virtual void focus() = 0;
  // The parent window moved: pop-ups and the page's idea of its place follow.
  virtual void parent_moved() = 0;
};

// Whether a web view can be had at all on this machine: an empty text, or in
// words why not and where to get what is missing (`runtime` tells that the
// runtime itself is missing or too old, not a file of the program). Called
// before any window or instance claim exists, so that a machine without it
// never shows an empty window.
std::string webview_available(bool& runtime);
// The web view of this build.
std::unique_ptr<WebView> make_webview();

} // namespace platform::shell::w32
