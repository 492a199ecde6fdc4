/* The bare window the desktop benchmark measures the program against: one GTK
 * window with one WebKitGTK view and nothing else, showing a folder of built
 * pages through a scheme of its own (as the program serves its page) or
 * about:blank.
 *
 * usage: bare_webview [--page DIR | --blank] [--hidden] [--automation]
 *
 * It prints "loaded" once the page has loaded and "painted" once the loaded
 * page has been drawn in the shown window, each on a line of its own. With
 * --automation it lets WebKitWebDriver drive its view, as the program does.
 *
 * Without a graphics card it has the page painted on the processor, by the GTK
 * shell's own choice (software_paint.h): the two then paint the same way, and
 * their memory and time compare. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

#include "../platform/gtk/software_paint.h"

static const char* page_dir = NULL;
static gboolean hidden = FALSE, automation = FALSE, loaded = FALSE, painted = FALSE;
static GtkWidget* window = NULL;
static WebKitWebView* view = NULL;

static const char* type_of(const char* path) {
  static const struct {
    const char *tail, *type;
  } types[] = {
      {".html", "text/html"},    {".js", "text/javascript"},    {".css", "text/css"},
      {".woff2", "font/woff2"},  {".woff", "font/woff"},        {".png", "image/png"},
      {".webp", "image/webp"},   {".webm", "video/webm"},       {".mp3", "audio/mpeg"},
      {".svg", "image/svg+xml"}, {".json", "application/json"},
  };
  const size_t n = strlen(path);
  for (size_t i = 0; i < sizeof types / sizeof types[0]; ++i) {
    const size_t t = strlen(types[i].tail);
    if (n >= t && strcmp(path + n - t, types[i].tail) == 0)
      return types[i].type;
  }
  return "application/octet-stream";
}

static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || !*path || strcmp(path, "/") == 0)
    path = "/index.html";
  char* file = NULL;
  gchar* contents = NULL;
  gsize size = 0;
  if (!strstr(path, ".."))
    file = g_build_filename(page_dir, path, NULL);
  if (!file || !g_file_get_contents(file, &contents, &size, NULL)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, (gssize)size, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)size, type_of(path));
  g_object_unref(stream);
  g_free(file);
}

static void say(const char* what) {
  printf("%s\n", what);
  fflush(stdout);
}

static void on_load_changed(WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
  (void)v;
  (void)data;
  if (event == WEBKIT_LOAD_FINISHED && !loaded) {
    loaded = TRUE;
    say("loaded");
  }
}

static gboolean on_draw(GtkWidget* w, cairo_t* cr, gpointer data) {
  (void)w;
  (void)cr;
  (void)data;
  if (loaded && !painted && gtk_widget_get_visible(window)) {
    painted = TRUE;
    say("painted");
  }
  return FALSE;
}

static WebKitWebView* on_automation_view(WebKitAutomationSession* s, gpointer data) {
  (void)s;
  (void)data;
  return view;
}

static void on_automation(WebKitWebContext* c, WebKitAutomationSession* session, gpointer data) {
  (void)c;
  (void)data;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare_webview");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), NULL);
}

int main(int argc, char** argv) {
  gboolean blank = FALSE;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--page") == 0 && i + 1 < argc)
      page_dir = argv[++i];
    else if (strcmp(argv[i], "--blank") == 0)
      blank = TRUE;
    else if (strcmp(argv[i], "--hidden") == 0)
      hidden = TRUE;
    else if (strcmp(argv[i], "--automation") == 0)
      automation = TRUE;
  }
  if (!page_dir && !blank) {
    fprintf(stderr, "usage: bare_webview [--page DIR | --blank] [--hidden] [--automation]\n");
    return 2;
  }
  aurvik_paint_on_the_processor_without_a_graphics_card();
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", on_scheme, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation), NULL);
  }

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 680);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                      "is-controlled-by-automation", automation, NULL));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), NULL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  webkit_web_view_load_uri(view, blank ? "about:blank" : "bare://localhost/index.html");
  if (!hidden)
    gtk_widget_show(window);
  gtk_main();
  return 0;
}
