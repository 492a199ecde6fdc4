#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "context/csp.hpp"
#include "context/default_icon.hpp"
#include "context/grants.hpp"
#include "context/page_table.hpp"
#include "platform/app.hpp"
#include "platform/image.hpp"
#include "platform/version.hpp"

namespace {

using platform::shell::Context;

const Context& ctx() {
  static const Context c = platform::shell::generate_context();
  return c;
}

// One version: the project's. The program's texts come from it, and the
// interface's package and its lock file carry the same, so a release that
// moves one and not the other fails here.
TEST(AppContext, EveryVersionTextIsTheProjects) {
  const auto ui = std::filesystem::path(AURVIK_SOURCE_DIR) / "ui";
  const auto version_in = [&](const char* file, const nlohmann::json::json_pointer& at) {
    std::ifstream in(ui / file);
    const auto doc = nlohmann::json::parse(in, nullptr, false);
    return doc.is_object() && doc.contains(at) && doc[at].is_string() ? doc[at].get<std::string>()
                                                                      : std::string("(none)");
  };
  const struct {
    const char* where;
    std::string version;
  } texts[] = {
      {"ui/package.json", version_in("package.json", nlohmann::json::json_pointer("/version"))},
      {"ui/package-lock.json",
       version_in("package-lock.json", nlohmann::json::json_pointer("/version"))},
      {"ui/package-lock.json's own package",
       version_in("package-lock.json", nlohmann::json::json_pointer("/packages//version"))},
      {"the application context", ctx().package.version},
      {"the application handle", platform::App().version},
  };
  for (const auto& t : texts)
    EXPECT_EQ(t.version, platform::VERSION) << t.where;
}

TEST(AppContext, PackageAndWindow) {
  const auto& c = ctx();
  EXPECT_EQ(c.package.product_name, "Aurvik");
  EXPECT_EQ(c.package.version, "1.8.0");
  EXPECT_EQ(c.package.version_major, 1u);
  EXPECT_EQ(c.package.version_minor, 8u);
  EXPECT_EQ(c.package.version_patch, 0u);
  EXPECT_EQ(c.package.identifier, "pro.pelloran.aurvik");
  const auto& w = c.window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Aurvik");
  EXPECT_EQ(w.start_page, "index.html");
  EXPECT_EQ(w.width, 1100);
  EXPECT_EQ(w.height, 680);
  EXPECT_EQ(w.min_width, 770);
  EXPECT_EQ(w.min_height, 476);
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.decorations);
  EXPECT_FALSE(w.zoom_hotkeys);
  EXPECT_FALSE(w.incognito);
  EXPECT_FALSE(w.skip_taskbar);
  EXPECT_TRUE(w.resizable && w.minimizable && w.maximizable && w.closable);
}

TEST(AppContext, SecurityPolicy) {
  const auto& csp = ctx().csp;
  EXPECT_EQ(csp.size(), 12u);
  EXPECT_EQ(csp.at("default-src"), "'self'");
  EXPECT_EQ(csp.at("script-src"), "'self' 'wasm-unsafe-eval'");
  EXPECT_EQ(csp.at("frame-ancestors"), "'none'");
  EXPECT_NE(csp.at("connect-src").find("'self'"), std::string::npos);
  EXPECT_EQ(context::csp_header_value({{"a", "x y"}, {"b", ""}, {"c", "'none'"}}),
            "a x y; b; c 'none'");
  const std::string header = context::csp_header_value(csp);
  EXPECT_NE(header.find("object-src 'none'"), std::string::npos);
}

TEST(AppContext, GrantsOfWindowMain) {
  const auto& g = ctx().grants;
  for (const char* op : {"window:close", "window:minimize", "window:start-dragging",
                         "window:toggle-maximize", "window:is-visible", "window:is-minimized",
                         "app:version", "event:listen", "event:unlisten", "opener:open-url"})
    EXPECT_TRUE(context::operation_granted(g, "main", op)) << op;
  for (const char* op : {"window:show", "window:hide", "window:set-focus", "window:unminimize",
                         "window:set-size", "window:set-position", "webview:set-zoom",
                         "window:create", "webview:create", "autostart:enable", "autostart:disable",
                         "autostart:is-enabled", "opener:open-path", "app:exit", "", "invoke"})
    EXPECT_FALSE(context::operation_granted(g, "main", op)) << op;
  EXPECT_FALSE(context::operation_granted(g, "other", "window:close"));
  EXPECT_EQ(context::not_allowed_text("window:show", "main"),
            "window:show not allowed on window main");
}

TEST(AppContext, OpenableUrls) {
  const auto& p = ctx().grants.url_patterns;
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://pelloran.pro/aurvik", true},
      {"http://example.org", true},
      {"mailto:help@pelloran.pro", true},
      {"tel:+100", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.org", false},
      {"ftp://example.org", false},
      {"https://exa mple.org", false},
      {"https://example.org\n--flag", false},
      {"", false},
      {" https://example.org", false},
      {"-https://x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(context::url_allowed(p, c.url), c.ok) << c.url;
  EXPECT_FALSE(context::url_allowed(p, std::string("https://a\0b", 11)));
}

// A shell gets everything of the context through the Context alone.
TEST(AppContext, HandsTheShellItsPagesPolicyAndGrants) {
  const auto& c = ctx();
  ASSERT_TRUE(c.serve_page && c.granted && c.refusal_text && c.url_allowed);
  const auto index = c.serve_page("/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
  EXPECT_EQ(index->bytes.size(), context::find_page(c.pages, c.page_count, "/index.html")->size);
  EXPECT_FALSE(c.serve_page("/missing.js"));
  EXPECT_EQ(c.csp_header, context::csp_header_value(c.csp));
  EXPECT_TRUE(c.granted("main", "window:minimize"));
  EXPECT_FALSE(c.granted("main", "window:show"));
  EXPECT_FALSE(c.granted("other", "window:minimize"));
  EXPECT_EQ(c.refusal_text("window:show", "main"),
            context::not_allowed_text("window:show", "main"));
  EXPECT_TRUE(c.url_allowed("https://example.org/"));
  EXPECT_FALSE(c.url_allowed("file:///etc/passwd"));
}

TEST(PageTable, ServesEveryFileInflatedWithItsType) {
  const auto& c = ctx();
  ASSERT_GT(c.page_count, 0u);
  const auto* index = context::find_page(c.pages, c.page_count, "/index.html");
  ASSERT_NE(index, nullptr);
  for (size_t i = 0; i < c.page_count; ++i) {
    auto bytes = context::inflate_page(c.pages[i]);
    ASSERT_TRUE(bytes) << c.pages[i].path;
    EXPECT_EQ(bytes->size(), c.pages[i].size);
    EXPECT_LT(c.pages[i].brotli_size, c.pages[i].size + 64);
  }
  const auto html = context::inflate_page(*index);
  const std::string text(html->begin(), html->end());
  EXPECT_NE(text.find("<html"), std::string::npos);
  EXPECT_EQ(context::find_page(c.pages, c.page_count, "/missing.js"), nullptr);
  EXPECT_EQ(context::find_page(c.pages, c.page_count, "index.html"), nullptr);
  EXPECT_EQ(context::find_page(c.pages, c.page_count, "/INDEX.HTML"), nullptr);
}

TEST(PageTable, TornDataDoesNotInflate) {
  const auto& c = ctx();
  const auto* index = context::find_page(c.pages, c.page_count, "/index.html");
  ASSERT_NE(index, nullptr);
  platform::shell::PageFile torn = *index;
  torn.brotli_size /= 2;
  EXPECT_FALSE(context::inflate_page(torn));
  platform::shell::PageFile wrong_size = *index;
  wrong_size.size += 1;
  EXPECT_FALSE(context::inflate_page(wrong_size));
}

TEST(PageTable, ContentTypes) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-Bwrm38ol.js", "text/javascript; charset=utf-8"},
      {"/assets/index-BfhyOJlX.css", "text/css; charset=utf-8"},
      {"/assets/inter-latin-wght-normal-B-_oQOMI.woff2", "font/woff2"},
      {"/assets/unbounded-latin-600-normal-BPdB_PEv.woff", "font/woff"},
      {"/assets/hs-bass-1.MP3", "audio/mpeg"},
      {"/assets/aurvik-anim.webm", "video/webm"},
      {"/assets/rust-mark.png", "image/png"},
      {"/assets/pl-holo-before.webp", "image/webp"},
      {"/assets/noext", "application/octet-stream"},
      {"/assets.dir/noext", "application/octet-stream"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(context::content_type_for(c.path), c.type) << c.path;
}

TEST(DefaultIcon, DecodesTheCompiledInIcon) {
  const auto& icon = ctx().default_icon;
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  EXPECT_EQ(icon->rgba.size(), 32u * 32u * 4u);
  EXPECT_EQ(icon->rgba[3], 0u); // a transparent corner
  const size_t centre = (16 * 32 + 16) * 4;
  EXPECT_EQ(icon->rgba[centre + 3], 255u);
  const uint8_t junk[] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(platform::decode_png(junk, sizeof junk).ok());
}

} // namespace
