// The program's web view: Microsoft Edge WebView2, through WebView2Loader.dll
// beside the executable, loaded when the desktop program starts (its import
// library is MSVC's, and the command-line modes need none of it).
#include <windows.h>
// after windows.h, whose types it uses
#include <objbase.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunknown-pragmas"
#include "EventToken.h"
#include "WebView2.h"
#pragma GCC diagnostic pop

#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <type_traits>

#include "shell_state.hpp"

namespace platform::shell::w32 {
namespace {

// The oldest runtime whose page platform the interface is written for.
constexpr int OLDEST_RUNTIME_MAJOR = 110;
constexpr const char* RUNTIME_SOURCE =
    "install the Microsoft Edge WebView2 Runtime (the Evergreen Runtime from Microsoft's "
    "WebView2 page, https://developer.microsoft.com/microsoft-edge/webview2/) and start Aurvik "
    "again";

using CreateEnvironment =
    HRESULT(STDMETHODCALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using AvailableVersion = HRESULT(STDMETHODCALLTYPE*)(PCWSTR, LPWSTR*);

CreateEnvironment g_create = nullptr;

std::wstring loader_path() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
  std::wstring path(buffer, n < std::size(buffer) ? n : 0);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"WebView2Loader.dll";
}

std::string hresult_text(HRESULT hr) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(hr));
  return error_text(DWORD(hr)) + " [" + hex + "]";
}

// A completion or event handler of the SDK over a function.
template <class Interface, const IID& Iid, class... Args> class Handler final : public Interface {
public:
  explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0)
      delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out)
      return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, Iid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

private:
  std::atomic<ULONG> refs_{1};
  std::function<HRESULT(Args...)> fn_;
};

// The one reference that whoever makes a handler holds, given up at the end
// of its scope: the call it was handed to (a creation, add_*) has taken its
// own by then, and the handler goes once the web view drops that.
template <class Interface> class Made {
public:
  explicit Made(Interface* p) : p_(p) {}
  ~Made() { p_->Release(); }
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;
  Interface* get() const { return p_; }

private:
  Interface* p_;
};

template <class Interface, const IID& Iid, class... Args>
Made<Interface> handler(std::type_identity_t<std::function<HRESULT(Args...)>> fn) {
  return Made<Interface>(new Handler<Interface, Iid, Args...>(std::move(fn)));
}

// What a newer interface of `object` sets, where the runtime has it; an older
// runtime goes without.
template <class Interface>
void with_interface(IUnknown* object, const IID& iid, const std::function<void(Interface*)>& fn) {
  Interface* newer = nullptr;
  if (SUCCEEDED(object->QueryInterface(iid, reinterpret_cast<void**>(&newer))) && newer) {
    fn(newer);
    newer->Release();
  }
}

std::string take_text(LPWSTR text) {
  std::string out = text ? narrow(std::wstring(text)) : std::string();
  if (text)
    ::CoTaskMemFree(text);
  return out;
}

class WebView2 final : public WebView {
public:
  ~WebView2() override {
    // A creation still under way finds this web view gone.
    *alive_ = false;
    if (view_)
      view_->Release();
    // Closed, not only released: the controller's window and its browser
    // processes go now, so that a web view made anew starts afresh.
    if (controller_) {
      controller_->Close();
      controller_->Release();
    }
    if (environment_)
      environment_->Release();
  }

  void create(HWND parent, const std::string& data_folder, uint32_t background_rgb,
              WebViewHandlers handlers) override {
    parent_ = parent;
    handlers_ = std::move(handlers);
    background_ = background_rgb;
    const std::wstring folder = wide(data_folder);
    // The ground under the page from the browser's first frame, before the
    // controller exists to be told (ARGB, opaque).
    wchar_t ground[16];
    std::swprintf(ground, std::size(ground), L"FF%06X", unsigned(background_rgb & 0xffffff));
    ::SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", ground);
    const auto done = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                              IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                              HRESULT, ICoreWebView2Environment*>(
        [this, alive = alive_](HRESULT hr, ICoreWebView2Environment* env) {
          return *alive ? on_environment(hr, env) : S_OK;
        });
    const HRESULT hr =
        g_create ? g_create(nullptr, folder.empty() ? nullptr : folder.c_str(), nullptr, done.get())
                 : E_FAIL;
    if (FAILED(hr))
      failed("the web view's environment cannot be made: " + hresult_text(hr));
  }

  void serve_origin(const std::string& origin) override { origin_ = origin; }
  void add_script(const std::string& script) override {
    scripts_.push_back(script);
    if (view_)
      view_->AddScriptToExecuteOnDocumentCreated(wide(script).c_str(), nullptr);
  }
  void navigate(const std::string& url) override {
    url_ = url;
    if (view_)
      view_->Navigate(wide(url).c_str());
  }
  void post_message(const std::string& text) override {
    if (view_)
      view_->PostWebMessageAsString(wide(text).c_str());
  }
  void set_zoom(double factor) override {
    zoom_ = factor;
    if (controller_)
      controller_->put_ZoomFactor(factor);
  }
  void set_visible(bool visible) override {
    visible_ = visible;
    if (controller_)
      controller_->put_IsVisible(visible ? TRUE : FALSE);
  }
  void fit(const RECT& client) override {
    bounds_ = client;
    if (controller_)
      controller_->put_Bounds(client);
  }
  void focus() override {
    if (controller_)
      controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  void parent_moved() override {
    if (controller_)
      controller_->NotifyParentWindowPositionChanged();
  }

private:
  // A page that is told unresponsive may well answer again without posting
  // anything: a script run on it completes once its process runs again.
  void ask_for_answer() {
    if (!view_)
      return;
    view_->ExecuteScript(L"0", handler<ICoreWebView2ExecuteScriptCompletedHandler,
                                       IID_ICoreWebView2ExecuteScriptCompletedHandler, HRESULT,
                                       LPCWSTR>([this, alive = alive_](HRESULT hr, LPCWSTR) {
                                 if (*alive && SUCCEEDED(hr) && handlers_.on_answered)
                                   handlers_.on_answered();
                                 return S_OK;
                               }).get());
  }

  void failed(const std::string& why) {
    if (handlers_.on_created)
      handlers_.on_created(why);
  }

  HRESULT on_environment(HRESULT hr, ICoreWebView2Environment* env) {
    if (FAILED(hr) || !env) {
      failed("the web view's environment cannot be made: " + hresult_text(hr));
      return S_OK;
    }
    environment_ = env;
    environment_->AddRef();
    const auto done = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                              IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                              HRESULT, ICoreWebView2Controller*>(
        [this, alive = alive_](HRESULT h, ICoreWebView2Controller* c) {
          if (!*alive) {
            if (c)
              c->Close();
            return S_OK;
          }
          return on_controller(h, c);
        });
    const HRESULT made = environment_->CreateCoreWebView2Controller(parent_, done.get());
    if (FAILED(made))
      failed("the web view cannot be made: " + hresult_text(made));
    return S_OK;
  }

  HRESULT on_controller(HRESULT hr, ICoreWebView2Controller* controller) {
    if (FAILED(hr) || !controller) {
      failed("the web view cannot be made: " + hresult_text(hr));
      return S_OK;
    }
    controller_ = controller;
    controller_->AddRef();
    controller_->get_CoreWebView2(&view_);
    if (!view_) {
      failed(std::string("the web view cannot be made"));
      return S_OK;
    }
    with_interface<ICoreWebView2Controller2>(
        controller_, IID_ICoreWebView2Controller2, [this](ICoreWebView2Controller2* c2) {
          COREWEBVIEW2_COLOR ground{255, BYTE((background_ >> 16) & 0xff),
                                    BYTE((background_ >> 8) & 0xff), BYTE(background_ & 0xff)};
          c2->put_DefaultBackgroundColor(ground);
        });
    ICoreWebView2Settings* settings = nullptr;
    if (SUCCEEDED(view_->get_Settings(&settings)) && settings) {
      // A desktop program, not a browser: no developer tools, no browser
      // context menu, and none of the browser's own keys (F5 would reload the
      // page mid-session and drop its undo history). The editing keys of text
      // fields (Ctrl+C/V/X/A/Z) stay. The zoom is the backend's alone.
      settings->put_AreDevToolsEnabled(FALSE);
      settings->put_AreDefaultContextMenusEnabled(FALSE);
      settings->put_IsZoomControlEnabled(FALSE);
      settings->put_IsStatusBarEnabled(FALSE);
      settings->put_IsWebMessageEnabled(TRUE);
      with_interface<ICoreWebView2Settings3>(
          settings, IID_ICoreWebView2Settings3,
          [](ICoreWebView2Settings3* s3) { s3->put_AreBrowserAcceleratorKeysEnabled(FALSE); });
      // Nor the browser's own gestures and memory: a pinch on a touchpad would
      // scale the page past the zoom the backend sets and clip it, a swipe
      // would go back in a history the page never has, and the browser would
      // offer to fill in or keep what is typed into the page's fields.
      with_interface<ICoreWebView2Settings4>(settings, IID_ICoreWebView2Settings4,
                                             [](ICoreWebView2Settings4* s4) {
                                               s4->put_IsGeneralAutofillEnabled(FALSE);
                                               s4->put_IsPasswordAutosaveEnabled(FALSE);
                                             });
      with_interface<ICoreWebView2Settings5>(
          settings, IID_ICoreWebView2Settings5,
          [](ICoreWebView2Settings5* s5) { s5->put_IsPinchZoomEnabled(FALSE); });
      with_interface<ICoreWebView2Settings6>(
          settings, IID_ICoreWebView2Settings6,
          [](ICoreWebView2Settings6* s6) { s6->put_IsSwipeNavigationEnabled(FALSE); });
      settings->Release();
    }
    EventRegistrationToken token{};
    view_->add_WebMessageReceived(
        handler<ICoreWebView2WebMessageReceivedEventHandler,
                IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                ICoreWebView2WebMessageReceivedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
              LPWSTR source = nullptr, text = nullptr;
              args->get_Source(&source);
              const HRESULT got = args->TryGetWebMessageAsString(&text);
              const std::string from = take_text(source), message = take_text(text);
              if (SUCCEEDED(got) && handlers_.on_message)
                handlers_.on_message(from, message);
              return S_OK;
            })
            .get(),
        &token);
    view_->AddWebResourceRequestedFilter(wide(origin_ + "/*").c_str(),
                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    view_->add_WebResourceRequested(
        handler<ICoreWebView2WebResourceRequestedEventHandler,
                IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2WebResourceRequestedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
              return on_request(args);
            })
            .get(),
        &token);
    view_->add_NavigationStarting(
        handler<ICoreWebView2NavigationStartingEventHandler,
                IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                ICoreWebView2NavigationStartingEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              LPWSTR uri = nullptr;
              args->get_Uri(&uri);
              const std::string url = take_text(uri);
              if (!handlers_.allow_navigation || !handlers_.allow_navigation(url))
                args->put_Cancel(TRUE);
              return S_OK;
            })
            .get(),
        &token);
    view_->add_NewWindowRequested(
        handler<ICoreWebView2NewWindowRequestedEventHandler,
                IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2NewWindowRequestedEventArgs*>(
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
              args->put_Handled(TRUE); // and no window made: refused
              return S_OK;
            })
            .get(),
        &token);
    view_->add_ProcessFailed(
        handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
              COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
              args->get_ProcessFailedKind(&kind);
              // Only the page's own process takes the page with it; the
              // browser's takes the whole web view, which is then closed.
              // Other processes (a frame's, the GPU's) come back by themselves.
              if (!handlers_.on_process_failed)
                return S_OK;
              if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
                handlers_.on_process_failed(ProcessFailure::BrowserExited);
              else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
                handlers_.on_process_failed(ProcessFailure::PageExited);
              else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
                ask_for_answer();
                handlers_.on_process_failed(ProcessFailure::PageUnresponsive);
              }
              return S_OK;
            })
            .get(),
        &token);
    view_->add_NavigationCompleted(
        handler<ICoreWebView2NavigationCompletedEventHandler,
                IID_ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                ICoreWebView2NavigationCompletedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
              // Some navigations put the zoom back to the browser's own.
              if (controller_)
                controller_->put_ZoomFactor(zoom_);
              return S_OK;
            })
            .get(),
        &token);
    for (const auto& script : scripts_)
      view_->AddScriptToExecuteOnDocumentCreated(wide(script).c_str(), nullptr);
    controller_->put_Bounds(bounds_);
    controller_->put_ZoomFactor(zoom_);
    controller_->put_IsVisible(visible_ ? TRUE : FALSE);
    if (!url_.empty())
      view_->Navigate(wide(url_).c_str());
    if (handlers_.on_created)
      handlers_.on_created(std::string());
    return S_OK;
  }

  HRESULT on_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ICoreWebView2WebResourceRequest* request = nullptr;
    if (FAILED(args->get_Request(&request)) || !request)
      return S_OK;
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    request->Release();
    const std::string url = take_text(uri);
    std::optional<WebResponse> page =
        handlers_.on_resource ? handlers_.on_resource(url) : std::nullopt;
    WebResponse r;
    if (page)
      r = std::move(*page);
    else {
      r.status = 404;
      r.reason = "Not Found";
      r.headers.emplace_back("Content-Type", "text/plain");
    }
    IStream* body = nullptr;
    if (FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, &body)) || !body)
      return S_OK;
    ULONG written = 0;
    if (!r.body.empty())
      body->Write(r.body.data(), ULONG(r.body.size()), &written);
    LARGE_INTEGER zero{};
    body->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::string headers;
    for (const auto& [name, value] : r.headers)
      headers += name + ": " + value + "\r\n";
    ICoreWebView2WebResourceResponse* response = nullptr;
    if (SUCCEEDED(environment_->CreateWebResourceResponse(body, r.status, wide(r.reason).c_str(),
                                                          wide(headers).c_str(), &response)) &&
        response) {
      args->put_Response(response);
      response->Release();
    }
    body->Release();
    return S_OK;
  }

  HWND parent_ = nullptr;
  WebViewHandlers handlers_;
  uint32_t background_ = 0;
  std::string origin_, url_;
  std::vector<std::string> scripts_;
  double zoom_ = 1;
  bool visible_ = true;
  RECT bounds_{};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  ICoreWebView2Environment* environment_ = nullptr;
  ICoreWebView2Controller* controller_ = nullptr;
  ICoreWebView2* view_ = nullptr;
};

} // namespace

std::string webview_available(bool& runtime) {
  runtime = false;
  // What the loader needs in turn comes from beside it and from System32,
  // never from the current folder or the PATH.
  HMODULE loader =
      ::LoadLibraryExW(loader_path().c_str(), nullptr,
                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!loader)
    return "WebView2Loader.dll, which shows Aurvik's window, is missing beside aurvik.exe (" +
           error_text(::GetLastError()) + "): install Aurvik again";
  g_create = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
      ::GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  auto version = reinterpret_cast<AvailableVersion>(reinterpret_cast<void*>(
      ::GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
  if (!g_create || !version)
    return "WebView2Loader.dll beside aurvik.exe is damaged: install Aurvik again";
  LPWSTR text = nullptr;
  const HRESULT hr = version(nullptr, &text);
  const std::string found = take_text(text);
  runtime = true;
  if (FAILED(hr) || found.empty())
    return "the Microsoft Edge WebView2 Runtime, which shows Aurvik's window, is not installed "
           "on this computer: " +
           std::string(RUNTIME_SOURCE);
  const int major = std::atoi(found.c_str());
  if (major < OLDEST_RUNTIME_MAJOR)
    return "the Microsoft Edge WebView2 Runtime on this computer is too old (version " + found +
           "; Aurvik needs " + std::to_string(OLDEST_RUNTIME_MAJOR) +
           " or later): " + RUNTIME_SOURCE;
  runtime = false;
  return {};
}

TrayAddFault tray_add_fault() { return TrayAddFault::None; }

std::optional<unsigned> autohide_bar_edges_told() { return std::nullopt; }

uint64_t page_clock_ms() { return ::GetTickCount64(); }

std::unique_ptr<WebView> make_webview() { return std::make_unique<WebView2>(); }

} // namespace platform::shell::w32
