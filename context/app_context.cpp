// The compiled-in application context of the desktop program.
#include "common/app_identity.hpp"
#include "context/csp.hpp"
#include "context/default_icon.hpp"
#include "context/grants.hpp"
#include "context/page_table.hpp"
#include "platform/shell.hpp"
#include "platform/version.hpp"

namespace platform::shell {

namespace {

// The names the main window's page may call, compared whole by operation_granted: there are no
// wildcards or prefixes, so a new operation stays refused until its exact name is added here.
std::set<std::string> main_window_operations() {
  return {
      // application
      "app:version",
      "app:identifier",
      "app:bundle-type",
      "app:shell-version",
      "app:supports-multiple-windows",
      "app:register-listener",
      "app:remove-listener",
      // events
      "event:emit",
      "event:emit-to",
      "event:listen",
      "event:unlisten",
      // images
      "image:from-rgba",
      "image:from-bytes",
      "image:from-path",
      "image:rgba",
      "image:size",
      // menus
      "menu:append",
      "menu:create-default",
      "menu:insert",
      "menu:is-checked",
      "menu:is-enabled",
      "menu:items",
      "menu:popup",
      "menu:prepend",
      "menu:remove",
      "menu:remove-at",
      "menu:set-accelerator",
      "menu:set-as-app-menu",
      "menu:set-as-window-menu",
      "menu:set-as-help-menu",
      "menu:set-as-windows-menu",
      "menu:set-checked",
      "menu:set-enabled",
      "menu:set-icon",
      "menu:set-text",
      "menu:text",
      // opening with the system
      "opener:open-url",
      "opener:reveal-item-in-folder",
      // paths
      "path:basename",
      "path:dirname",
      "path:extname",
      "path:is-absolute",
      "path:join",
      "path:normalize",
      "path:resolve",
      "path:resolve-known-folder",
      // resources
      "resources:close",
      // tray
      "tray:get-by-id",
      "tray:remove-by-id",
      "tray:set-icon",
      "tray:set-icon-as-template",
      "tray:set-menu",
      "tray:set-show-menu-on-left-click",
      "tray:set-temp-dir-path",
      "tray:set-title",
      "tray:set-tooltip",
      "tray:set-visible",
      // web views
      "webview:list",
      "webview:toggle-devtools",
      "webview:position",
      "webview:size",
      // window
      "window:close",
      "window:minimize",
      "window:start-dragging",
      "window:toggle-maximize",
      "window:title",
      "window:theme",
      "window:scale-factor",
      "window:inner-position",
      "window:outer-position",
      "window:inner-size",
      "window:outer-size",
      "window:current-monitor",
      "window:primary-monitor",
      "window:available-monitors",
      "window:monitor-from-point",
      "window:cursor-position",
      "window:list",
      "window:activity-name",
      "window:scene-identifier",
      "window:is-always-on-top",
      "window:is-closable",
      "window:is-decorated",
      "window:is-enabled",
      "window:is-focused",
      "window:is-fullscreen",
      "window:is-maximizable",
      "window:is-maximized",
      "window:is-minimizable",
      "window:is-minimized",
      "window:is-resizable",
      "window:is-visible",
  };
}

} // namespace

// Fills the plain data first and builds the callbacks last, because each callback copies the data
// it needs when it is created. A change made to the grants, patterns or policy after that point
// would not reach the callbacks or the finished header.
Context generate_context() {
  Context c;
  c.package.product_name = "Aurvik";
  c.package.version = platform::VERSION;
  c.package.identifier = common::APP_IDENTIFIER;

  WindowConfig& w = c.window;
  w.label = "main";
  w.start_page = "index.html";
  w.title = "Aurvik";
  w.width = 1100;
  w.height = 680;
  // The smallest size is 70 percent of the starting one on both sides, 1100 to 770 and 680 to 476,
  // so it has the same proportions.
  w.min_width = 770;
  w.min_height = 476;
  w.center = true;
  w.visible = false;
  w.decorations = false;
  w.shadow = true;
  w.resizable = w.maximizable = w.minimizable = w.closable = true;
  w.fullscreen = w.maximized = false;
  w.focus = w.focusable = true;
  w.transparent = false;
  w.always_on_top = w.always_on_bottom = w.visible_on_all_workspaces = false;
  w.content_protected = false;
  w.skip_taskbar = false;
  w.drag_drop = true;
  w.zoom_hotkeys = false;
  w.browser_extensions = false;
  w.incognito = false;
  w.https_scheme = false;
  w.scripts = true;

  // The bridge talks over the web view's own message channel, which the
  // policy does not govern; 'self' lets the page fetch its own files.
  c.csp = {
      {"base-uri", "'none'"},
      {"connect-src", "ipc: 'self'"},
      {"default-src", "'self'"},
      {"font-src", "'self' data:"},
      {"form-action", "'none'"},
      {"frame-ancestors", "'none'"},
      {"img-src", "'self' data: blob:"},
      {"media-src", "'self' data: blob:"},
      {"object-src", "'none'"},
      {"script-src", "'self' 'wasm-unsafe-eval'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"worker-src", "'self' blob:"},
  };
  c.dev_url = "http://localhost:1420";
  c.dist_dir = "../dist";
  c.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
  // May be empty when the icon cannot be loaded; the rest of the context is built all the same.
  c.default_icon = context::default_window_icon();

  // For "1.2.3" the first part is the text before the first dot, "1". The second starts from
  // "2.3", where stoul stops at the dot and gives 2, and the third is the text after the last dot,
  // "3". Each part must begin with a digit, or stoul throws and no context is made.
  const std::string v = c.package.version;
  c.package.version_major = uint32_t(std::stoul(v.substr(0, v.find('.'))));
  c.package.version_minor = uint32_t(std::stoul(v.substr(v.find('.') + 1)));
  c.package.version_patch = uint32_t(std::stoul(v.substr(v.rfind('.') + 1)));
  c.package.description = "Aurvik: equalizer for Rust players";
  c.package.package_name = "aurvik";

  // The granted callback below does not read this list; it looks only in grants.operations. A name
  // that stands here alone, such as opener:open-path, is therefore refused by it.
  c.plugin_permissions = {
      {"opener", {"opener:open-url", "opener:reveal-item-in-folder", "opener:open-path"}},
      {"autostart", {"autostart:enable", "autostart:disable", "autostart:is-enabled"}},
  };
  // Must equal the label given to the window above, since operation_granted compares the two
  // exactly and a mismatch would refuse every operation.
  c.grants.window_label = "main";
  c.grants.operations = main_window_operations();
  c.grants.url_patterns = {"mailto:*", "tel:*", "http://*", "https://*"};

  c.pages = context::page_table();
  c.page_count = context::page_count();

  // Captures the table's pointer and count by value; the generated table is a static array, so the
  // pointer stays good for as long as the callback lives. Files are inflated anew on each request,
  // with no cache.
  c.serve_page = [pages = c.pages,
                  count = c.page_count](const std::string& path) -> std::optional<ServedPage> {
    // The path must be the table's own, with its leading slash, as in "/index.html"; no query is
    // cut off and no index file is filled in here.
    const PageFile* file = context::find_page(pages, count, path);
    auto bytes = file ? context::inflate_page(*file) : std::nullopt;
    // An unknown path and data that fails to inflate give the same empty answer, so the caller
    // cannot tell them apart.
    if (!bytes)
      return std::nullopt;
    return ServedPage{std::move(*bytes), context::content_type_for(path)};
  };
  // Needs the finished c.csp. The map is sorted by directive, so the value begins "base-uri
  // 'none'; connect-src ipc: 'self'".
  c.csp_header = context::csp_header_value(c.csp);
  // Holds its own copy of the grants, so the check does not depend on where the context is moved
  // or how long it lives.
  c.granted = [grants = c.grants](const std::string& label, const std::string& op) {
    return context::operation_granted(grants, label, op);
  };
  c.refusal_text = context::not_allowed_text;
  c.url_allowed = [patterns = c.grants.url_patterns](const std::string& url) {
    return context::url_allowed(patterns, url);
  };
  return c;
}

} // namespace platform::shell
