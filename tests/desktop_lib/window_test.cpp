#include <gtest/gtest.h>

#include "desktop/prefs.hpp"
#include "desktop/window.hpp"
#include "fake_shell.hpp"

namespace {

using namespace aurvik;
using platform::shell::Monitor;
using platform::shell::WindowEvent;
using platform::shell::WindowEventKind;

struct Events {
  std::vector<std::pair<std::string, std::string>> seen;
};

class WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    fake_shell::reset();
    CURRENT_ZOOM_MILLI = 0;
    app_ = std::make_shared<platform::App>();
    app_->manage(std::make_shared<Prefs>());
    app_->set_event_sink([this](const std::string& e, const std::string& p) {
      events_.seen.emplace_back(e, p);
      return true;
    });
    app_->request_exit = [this](int code) { exits_.push_back(code); };
  }
  fake_shell::FakeWindow& win() { return fake_shell::state().window; }
  void event(WindowEventKind kind) {
    WindowEvent e;
    e.kind = kind;
    on_window_event(app_, platform::shell::Window("main"), e);
    last_prevented_ = e.close_prevented;
  }

  platform::AppHandle app_;
  Events events_;
  std::vector<int> exits_;
  bool last_prevented_ = false;
};

TEST(WindowFit, FirstSizeOnSeveralMonitors) {
  struct Case {
    uint32_t w, h;
    double scale;
    std::optional<LogicalSize> size;
  } cases[] = {
      {1920, 1080, 1, std::nullopt},           // c = 1.4612: fits
      {1366, 768, 1, std::nullopt},            // c = 1.0391
      {1280, 720, 1.5, LogicalSize{770, 476}}, // c = 0.6494, raised to 0.7
      {1280, 720, 1, LogicalSize{1072, 662}},  // 1071.53 and 662.4 rounded
      {3840, 2160, 2, std::nullopt},           // logical 1920 x 1080
      {1024, 600, 1, LogicalSize{893, 552}},   // c = 0.8118: 892.94 and 552.0
      {800, 600, 1, LogicalSize{770, 476}},    // never below 0.7
  };
  for (const auto& c : cases)
    EXPECT_EQ(first_window_size(c.w, c.h, c.scale), c.size) << c.w << "x" << c.h << "@" << c.scale;
}

TEST(WindowFit, ZoomFactorStaysBetweenMinimumAndOne) {
  struct Case {
    uint32_t w, h;
    double scale, factor;
    uint32_t milli;
  } cases[] = {
      {880, 680, 1, 0.8, 800}, {881, 680, 1, 881.0 / 1100, 801},    {2200, 1360, 1, 1, 1000},
      {500, 300, 1, 0.7, 700}, {1760, 1360, 2, 0.8, 800},           {1100, 340, 1, 0.7, 700},
      {1100, 680, 1, 1, 1000}, {1000, 1000, 1, 1000.0 / 1100, 909},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(zoom_factor(c.w, c.h, c.scale), c.factor) << c.w << "x" << c.h;
    EXPECT_EQ(zoom_milli(zoom_factor(c.w, c.h, c.scale)), c.milli) << c.w << "x" << c.h;
  }
}

TEST_F(WindowTest, FittingToTheMonitorResizesAndCentresOnlyWhenTooBig) {
  win().monitor = Monitor{0, 0, 1920, 1080, 1};
  fit_window_to_monitor(platform::shell::Window("main"));
  EXPECT_TRUE(win().calls.empty());
  win().monitor = Monitor{0, 0, 1280, 720, 1.5};
  fit_window_to_monitor(platform::shell::Window("main"));
  EXPECT_EQ(win().calls, (std::vector<std::string>{"size 770x476", "center"}));
  win().calls.clear();
  win().monitor.reset();
  fit_window_to_monitor(platform::shell::Window("main"));
  win().monitor_fails = true;
  fit_window_to_monitor(platform::shell::Window("main"));
  EXPECT_TRUE(win().calls.empty());
}

TEST_F(WindowTest, ZoomIsSetOnlyWhenItsThousandthsChange) {
  const platform::shell::Window w("main");
  struct Step {
    uint32_t width, height;
    bool minimized;
    std::vector<std::string> calls;
  } steps[] = {
      {880, 680, false, {"zoom 0.8"}},
      {880, 680, false, {}},                // same milli: nothing
      {881, 680, false, {"zoom 0.800909"}}, // the exact factor, not milli / 1000
      {881, 681, false, {}},
      {500, 300, true, {}}, // minimized: nothing
      {0, 0, false, {}},    // no width: nothing
      {2200, 1360, false, {"zoom 1"}},
  };
  for (const auto& s : steps) {
    win().calls.clear();
    win().inner = {s.width, s.height};
    win().minimized = s.minimized;
    fit_zoom(w);
    EXPECT_EQ(win().calls, s.calls) << s.width << "x" << s.height;
  }
  // The first fit of a run always applies, even at 1.
  CURRENT_ZOOM_MILLI = 0;
  win().calls.clear();
  win().inner = {1100, 680};
  fit_zoom(w);
  EXPECT_EQ(win().calls, (std::vector<std::string>{"zoom 1"}));
}

TEST_F(WindowTest, MinimizingAndRestoringTellThePage) {
  win().visible = true;
  win().minimized = true;
  event(WindowEventKind::Resized);
  EXPECT_FALSE(win().webview_visible);
  win().minimized = false;
  win().inner = {880, 680};
  event(WindowEventKind::Resized);
  EXPECT_TRUE(win().webview_visible);
  EXPECT_EQ(events_.seen, (std::vector<std::pair<std::string, std::string>>{
                              {"aurvik-visible", "false"}, {"aurvik-visible", "true"}}));
  // A hidden window says nothing.
  win().visible = false;
  event(WindowEventKind::Resized);
  win().visible = true;
  win().visible_query_fails = true;
  event(WindowEventKind::Resized);
  EXPECT_EQ(events_.seen.size(), 2u);
  // A failing minimized query counts as shown.
  win().visible_query_fails = false;
  win().minimized_query_fails = true;
  event(WindowEventKind::Resized);
  EXPECT_EQ(events_.seen.back(),
            std::make_pair(std::string("aurvik-visible"), std::string("true")));
}

TEST_F(WindowTest, CloseHidesToTheTrayOrEndsTheProgram) {
  win().visible = true;
  event(WindowEventKind::CloseRequested);
  EXPECT_TRUE(last_prevented_);
  EXPECT_FALSE(win().visible);
  EXPECT_FALSE(win().webview_visible);
  EXPECT_EQ(events_.seen,
            (std::vector<std::pair<std::string, std::string>>{{"aurvik-visible", "false"}}));
  EXPECT_TRUE(exits_.empty());

  app_->state<Prefs>().tray = false;
  events_.seen.clear();
  win().visible = true;
  event(WindowEventKind::CloseRequested);
  EXPECT_FALSE(last_prevented_);
  EXPECT_EQ(exits_, std::vector<int>{0});
  EXPECT_TRUE(events_.seen.empty());
  EXPECT_TRUE(win().visible);
}

TEST_F(WindowTest, ShowingRestoresFocusesAndTells) {
  win().minimized = true;
  win().webview_visible = false;
  show_main_window(app_);
  EXPECT_EQ(win().calls, (std::vector<std::string>{"webview_show", "unminimize", "show", "focus"}));
  EXPECT_EQ(events_.seen,
            (std::vector<std::pair<std::string, std::string>>{{"aurvik-visible", "true"}}));
  // Without the window nothing happens.
  win().exists = false;
  show_main_window(app_);
  EXPECT_EQ(events_.seen.size(), 1u);
}

} // namespace
