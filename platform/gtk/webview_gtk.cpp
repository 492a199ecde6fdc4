// The web view of window "main": the page served from the compiled-in table
// through our own scheme, the security policy, the bridge script and its
// message channel, refused navigation, and WebDriver automation.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "main_loop.hpp"
#include "shell_state.hpp"

namespace platform::shell {
namespace gtkshell {
namespace {

constexpr const char* SCHEME = "aurvik";
constexpr const char* HANDLER = "aurvik";

std::string percent_decoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(uint8_t(s[i + 1])) &&
        std::isxdigit(uint8_t(s[i + 2]))) {
      out.push_back(char(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

void finish_not_found(WebKitURISchemeRequest* request) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(empty);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* s = static_cast<Shell::State*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string prefix = s->origin + "/";
  if (uri.compare(0, prefix.size(), prefix) != 0) {
    finish_not_found(request);
    return;
  }
  std::string path = uri.substr(prefix.size() - 1);
  path = path.substr(0, path.find_first_of("?#"));
  path = percent_decoded(path);
  if (path == "/")
    path = "/" + s->context.window.start_page;
  auto page = s->context.serve_page ? s->context.serve_page(path) : std::nullopt;
  if (!page) {
    finish_not_found(request);
    return;
  }
  const std::string& type = page->content_type;
  GBytes* body = g_bytes_new(page->bytes.data(), page->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, gint64(page->bytes.size()));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (type.compare(0, 9, "text/html") == 0)
    soup_message_headers_append(headers, "Content-Security-Policy", s->context.csp_header.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

bool same_origin(const Shell::State& s, const char* uri) {
  if (!uri)
    return false;
  const std::string prefix = s.origin + "/";
  return std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* s = static_cast<Shell::State*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(req);
    // about:blank is where WebDriver sessions may begin; nothing loads from it.
    if (!same_origin(*s, uri) && !(s->automation && uri && std::strcmp(uri, "about:blank") == 0)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// A desktop program shows no browser menu (back, reload, inspect...): the
// page is the program's whole interface.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* s = static_cast<Shell::State*>(data);
  if (!same_origin(*s, webkit_web_view_get_uri(s->webview))) {
    webkit_script_message_reply_return_error_message(reply, "refused");
    return TRUE;
  }
  std::string text;
  if (jsc_value_is_string(value)) {
    char* c = jsc_value_to_string(value);
    text = c ? c : "";
    g_free(c);
  }
  webkit_script_message_reply_ref(reply);
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  handle_page_message(*s, text, [reply, js](const std::string& answer) {
    auto send = [reply, js, answer] {
      JSCValue* v = jsc_value_new_string(js, answer.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    };
    if (gtk::on_main_thread())
      send();
    else
      (void)gtk::post_to_main(send);
  });
  return TRUE;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell::State*>(data)->webview;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* s = static_cast<Shell::State*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, s->context.package.product_name.c_str());
  webkit_application_info_set_version(info, guint64(s->context.package.version_major),
                                      guint64(s->context.package.version_minor),
                                      guint64(s->context.package.version_patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), s);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED)
    static_cast<Shell::State*>(data)->page_loaded = true;
}

gboolean on_draw(GtkWidget*, cairo_t*, gpointer data) {
  auto* s = static_cast<Shell::State*>(data);
  if (s->page_loaded && gtk_widget_get_visible(s->window))
    s->painted = true;
  return FALSE;
}

// A web process that crashed (the software GL driver has been seen to) or was
// ended for its memory leaves a blank window; a player expects the page back,
// as a browser brings back a tab. A page that dies at every start is given up
// on after a few tries rather than restarted for ever.
constexpr int RELOADS_PER_MINUTE = 3;

void load_start_page(Shell::State& s) {
  const std::string start = s.origin + "/" + s.context.window.start_page;
  webkit_web_view_load_uri(s.webview, start.c_str());
}

gboolean reload_page(gpointer data) {
  auto* s = static_cast<Shell::State*>(data);
  if (s->webview && !s->exiting) {
    s->page_loaded = false;
    load_start_page(*s);
  }
  return G_SOURCE_REMOVE;
}

void on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* s = static_cast<Shell::State*>(data);
  std::fprintf(stderr, "aurvik: the web view's process ended (%d)\n", int(reason));
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || s->exiting)
    return;
  const gint64 now = g_get_monotonic_time();
  auto& recent = s->page_reloads;
  while (!recent.empty() && now - recent.front() > 60 * G_USEC_PER_SEC)
    recent.erase(recent.begin());
  if (int(recent.size()) >= RELOADS_PER_MINUTE) {
    std::fprintf(stderr,
                 "aurvik: the page is not started again: its process ended %d times "
                 "within a minute\n",
                 RELOADS_PER_MINUTE + 1);
    return;
  }
  recent.push_back(now);
  ++s->page_restarts;
  // Not from inside WebKit's own notification: the next turn of the loop.
  g_idle_add(reload_page, s);
}

} // namespace

ShellStatus create_webview(Shell::State& s) {
  s.origin = std::string(SCHEME) + "://localhost";
  std::string data_dir, cache_dir;
  if (!s.data_dir_host.empty()) {
    data_dir = (std::filesystem::path(s.data_dir_host) / "webview" / "data").string();
    cache_dir = (std::filesystem::path(s.data_dir_host) / "webview" / "cache").string();
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitWebsiteDataManager* manager =
      s.context.window.incognito || data_dir.empty()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                            "base-cache-directory", cache_dir.c_str(), nullptr);
  s.web_context = webkit_web_context_new_with_website_data_manager(manager);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(manager);

  webkit_web_context_register_uri_scheme(s.web_context, SCHEME, on_scheme_request, &s, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);
  if (s.automation) {
    webkit_web_context_set_automation_allowed(s.web_context, TRUE);
    g_signal_connect(s.web_context, "automation-started", G_CALLBACK(on_automation_started), &s);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, HANDLER, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::aurvik", G_CALLBACK(on_message),
                   &s);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, s.context.window.scripts);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // No inspector, and none of its keys: the page is not a page under development.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (std::getenv("AURVIK_WEBVIEW_CONSOLE"))
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  GtkWidget* view = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", s.web_context, "user-content-manager", content,
      "settings", settings, "is-controlled-by-automation", gboolean(s.automation), nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  if (!view)
    return fail(std::string("the web view could not be created"));
  s.webview = WEBKIT_WEB_VIEW(view);
  // What the view shows before the page's first paint, and under a page that
  // paints no ground of its own.
  const GdkRGBA ground{DEFAULT_GROUND.r / 255.0, DEFAULT_GROUND.g / 255.0, DEFAULT_GROUND.b / 255.0,
                       1.0};
  webkit_web_view_set_background_color(s.webview, &ground);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &s);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &s);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), &s);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_gone), &s);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &s);
  g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), &s);
  gtk_container_add(GTK_CONTAINER(s.window), view);
  gtk_widget_show(view);
  load_start_page(s);
  return {};
}

} // namespace gtkshell

void detail::deliver_event(Shell::State& s, const std::string& event,
                           const std::string& payload_json) {
  if (!s.webview)
    return;
  const std::string name =
      nlohmann::json(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::string script =
      "window.__AURVIK_DELIVER__&&window.__AURVIK_DELIVER__(" + name + "," + payload_json + ")";
  webkit_web_view_evaluate_javascript(s.webview, script.c_str(), gssize(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

} // namespace platform::shell
