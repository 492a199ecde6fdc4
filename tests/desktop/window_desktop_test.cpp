// The program's window under its own X server: frameless, centred at its
// size, the interface's ground where the page has not painted, fitted to a
// small monitor, and moved by a press on a drag region.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "build_settings.hpp"
#include "desktop_fixture.hpp"
#include "desktop_harness.hpp"
#include "https_peer.hpp"
#include "machine_fixture.hpp"
#include "machine_state.hpp"
#include "platform/registry.hpp"
#include "platform/time.hpp"
#include "sim_machine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace desktop_test;

TEST_F(DesktopTest, ShowsItsFramelessWindowCentredAtItsSize) {
  app_ = launch();
  ASSERT_TRUE(wait_ready());
  ASSERT_TRUE(wait_visible(true));
  ASSERT_TRUE(wait_until(
      [&] { return probe_->window().value("uri", "") == "aurvik://localhost/index.html"; }, 15000));
  const json w = probe_->window();
  EXPECT_EQ(w["decorated"], false);
  EXPECT_EQ(w["title"], "Aurvik");
  // A 1920 x 1080 screen holds 1100 x 680, so the window keeps it, centred.
  EXPECT_EQ(w["width"], 1100);
  EXPECT_EQ(w["height"], 680);
  EXPECT_EQ(w["x"], (1920 - 1100) / 2);
  EXPECT_EQ(w["y"], (1080 - 680) / 2);
  EXPECT_EQ(w["zoom"], 1.0);

  // Let the page start and paint, then keep a picture of the screen for people
  // to look at.
  settle();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const fs::path shots = fs::path(AURVIK_BINARY_DIR) / "desktop-screenshots";
  fs::create_directories(shots);
  ASSERT_TRUE(screenshot(xvfb_.display(), shots / "main-window.png"));
  // Inside the window the page is drawn; around it the screen stays black.
  const std::string convert = fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
  Child inside({convert, (shots / "main-window.png").string(), "-crop", "1100x680+410+200",
                "-format", "%[fx:mean>0.02]", "info:" + (work_ / "inside.txt").string()},
               {});
  ASSERT_EQ(inside.wait(30000), 0);
  std::ifstream in(work_ / "inside.txt");
  std::string painted;
  in >> painted;
  EXPECT_EQ(painted, "1");
}

TEST_F(DesktopTest, WhereThePageHasPaintedNothingTheWindowShowsTheInterfacesGround) {
  start_driver();
  ASSERT_TRUE(wait_visible(true));
  // A page that draws nothing, not even a ground of its own, shows what the
  // window shows before the interface's first paint: that is the interface's
  // own dark ground, so the window never opens white. The page is first made
  // red all over, so that the screen is seen to follow it, then left for the
  // blank page.
  const json w = probe_->window();
  const int x = w["x"], y = w["y"], width = w["width"], height = w["height"];
  const struct {
    const char* where;
    int x, y;
  } points[] = {
      {"the centre", width / 2, height / 2},
      {"the top left", 4, 4},
      {"the bottom right", width - 5, height - 5},
  };
  const fs::path shot = work_ / "bare-page.png";
  std::string seen;
  // The colours at the points once `done` holds for them (or at the limit).
  auto colours_once = [&](const std::function<bool(const std::vector<std::string>&)>& done) {
    std::vector<std::string> colours;
    wait_until(
        [&] {
          colours.clear();
          if (!screenshot(xvfb_.display(), shot))
            return false;
          for (const auto& p : points)
            colours.push_back(pixel_at(shot, x + p.x, y + p.y));
          return done(colours);
        },
        15000);
    return colours;
  };
  ASSERT_EQ(driver_->run("document.querySelectorAll('style, link[rel=stylesheet]')"
                         "  .forEach(e => e.remove());"
                         "document.body.replaceChildren();"
                         "for (const e of [document.documentElement, document.body])"
                         "  e.removeAttribute('style'), e.removeAttribute('class');"
                         "document.documentElement.style.background = '#ff0000';"
                         "return true;"),
            true);
  const std::vector<std::string> red(std::size(points), "ff0000");
  ASSERT_EQ(colours_once([&](const auto& c) { return c == red; }), red)
      << "the screen follows the page";
  // A page of nothing at all: the blank page, which the shell lets a test
  // session open.
  driver_->run("setTimeout(() => { location.href = 'about:blank'; }, 0); return true;");
  ASSERT_TRUE(
      wait_until([&] { return probe_->window().value("uri", "") == "about:blank"; }, 15000));
  const std::vector<std::string> ground(std::size(points), "07080d");
  const auto bare = colours_once([](const auto& c) {
    return std::find(c.begin(), c.end(), "ff0000") == c.end() &&
           std::find(c.begin(), c.end(), "") == c.end();
  });
  EXPECT_EQ(bare, ground) << "at the centre, top left and bottom right";
  std::cerr
      << driver_->run(
             "return document.documentElement.outerHTML.slice(0, 2000) + ' | ' + getComputedStyle(document.documentElement).colorScheme + ' ' + document.styleSheets.length + ' ' + document.adoptedStyleSheets.length;")
      << "\n";
}

class SmallScreenTest : public DesktopTest {
protected:
  std::pair<int, int> screen() const override { return {1280, 720}; }
};

TEST_F(SmallScreenTest, WindowAndZoomFitTheMonitor) {
  app_ = launch();
  ASSERT_TRUE(wait_ready());
  ASSERT_TRUE(wait_visible(true));
  // 1280 x 720 at scale 1: c = 0.9741, so 1072 x 662, centred; the page zoom
  // follows the window: min(1072 / 1100, 662 / 680).
  ASSERT_TRUE(wait_until([&] { return probe_->window()["width"] == 1072; }, 10000))
      << probe_->window().dump();
  const json w = probe_->window();
  EXPECT_EQ(w["height"], 662);
  EXPECT_EQ(w["x"], (1280 - 1072) / 2);
  EXPECT_EQ(w["y"], (720 - 662) / 2);
  EXPECT_TRUE(wait_until(
      [&] { return std::abs(probe_->window().value("zoom", 0.0) - 662.0 / 680) < 1e-9; }, 10000))
      << probe_->window().dump();
}

TEST_F(DesktopTest, APressOnADragRegionMovesTheWindow) {
  start_driver();
  ASSERT_TRUE(wait_visible(true));
  // Whatever page is built in: a marked bar along the top, plain content below.
  driver_->run(R"(
    const bar = document.createElement('div');
    bar.setAttribute('data-aurvik-drag-region', '');
    bar.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:40px;z-index:2147483647';
    // a button on the bar, as the window's own close button sits on the top bar
    const close = document.createElement('button');
    close.style.cssText = 'position:absolute;left:1000px;top:5px;width:60px;height:30px';
    close.addEventListener('click', () => window.__AURVIK__.window.close());
    bar.append(close);
    const rest = document.createElement('div');
    rest.style.cssText = 'position:fixed;left:0;top:40px;width:100%;bottom:0;z-index:2147483647';
    document.body.append(bar, rest);
    // Where the page last saw the pointer, in its own coordinates.
    window.__aurvikTestPointer = null;
    addEventListener('pointermove', (e) => { window.__aurvikTestPointer = [e.clientX, e.clientY]; },
                     true);
    return true;)");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto mouse = [&](std::vector<std::string> args, int settle_ms) {
    args.insert(args.begin(), "xdotool");
    Child c(args, env_);
    c.wait(5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
  };
  auto drag = [&](int x, int y, int dx, int dy) {
    mouse({"mousemove", std::to_string(x), std::to_string(y)}, 200);
    mouse({"mousedown", "1"}, 300);
    mouse({"mousemove", std::to_string(x + dx / 2), std::to_string(y + dy / 2)}, 100);
    mouse({"mousemove", std::to_string(x + dx), std::to_string(y + dy)}, 300);
    mouse({"mouseup", "1"}, 300);
  };
  const json before = probe_->window();
  const int x = before["x"], y = before["y"];
  const auto moves_begun = [&] { return probe_->window().value("moves_begun", uint64_t(0)); };
  // The page's own content is no drag region: nothing moves.
  const uint64_t begun_before = moves_begun();
  drag(x + 500, y + 400, 100, 100);
  EXPECT_EQ(probe_->window()["x"], x);
  EXPECT_EQ(probe_->window()["y"], y);
  EXPECT_EQ(moves_begun(), begun_before);
  // The top bar of the page is one. The move begins when the page's word of
  // the press reaches the shell, which on a busy machine can come long after
  // the press; so the pointer stays where it pressed until the program says
  // the move has begun, and only then goes on, in steps, each once the window
  // has followed the one before, and is let go once it has followed the last.
  // No step waits on a length of time: the window keeps the pressed point
  // under the pointer from the point where it was pressed, so a move begun
  // from any other point (an old press, a pointer read before this one) shows
  // as a window off by the difference.
  auto drag_bar = [&](int dx, int dy) {
    const json w = probe_->window();
    const int from_x = w["x"], from_y = w["y"];
    const int press_x = from_x + 400, press_y = from_y + 20;
    const uint64_t begun = moves_begun();
    // The press goes once the page has seen the pointer at its point: a window
    // just shown again may not yet hand the web view the pointer's events, and
    // a press the page never saw begins no move.
    bool seen = false;
    json last_seen;
    for (int nudge = 0; nudge < 6 && !seen; ++nudge) {
      mouse({"mousemove", std::to_string(press_x + 1), std::to_string(press_y)}, 0);
      mouse({"mousemove", std::to_string(press_x), std::to_string(press_y)}, 0);
      seen = wait_until(
          [&] {
            last_seen = driver_->run("return window.__aurvikTestPointer;");
            return last_seen == json::array({400, 20});
          },
          5000);
    }
    ASSERT_TRUE(seen) << "the page never saw the pointer at the press point (" << press_x << ","
                      << press_y << " on the display); it last saw it at " << last_seen.dump()
                      << ", the window: " << probe_->window().dump();
    mouse({"mousedown", "1"}, 0);
    const bool began = wait_until([&] { return moves_begun() > begun; }, 30000);
    if (began) {
      EXPECT_EQ(moves_begun(), begun + 1) << "one press, one move";
      EXPECT_EQ(probe_->window()["move_from"], json({{"x", press_x}, {"y", press_y}}))
          << "the move begins where the pointer pressed";
      constexpr int STEPS = 4;
      for (int i = 1; i <= STEPS; ++i) {
        const int by_x = dx * i / STEPS, by_y = dy * i / STEPS;
        mouse({"mousemove", std::to_string(press_x + by_x), std::to_string(press_y + by_y)}, 0);
        if (!wait_until(
                [&] {
                  const json now = probe_->window();
                  return now["x"] == from_x + by_x && now["y"] == from_y + by_y;
                },
                15000)) {
          ADD_FAILURE() << "from " << from_x << "," << from_y
                        << ", the window did not follow the pointer moved by " << by_x << ","
                        << by_y << ": " << probe_->window().dump();
          break;
        }
      }
    }
    mouse({"mouseup", "1"}, 0);
    ASSERT_TRUE(began) << "no move began on a press of the top bar: " << probe_->window().dump();
  };
  drag_bar(100, 100);
  // The page takes its presses in order, so a word of the content's press
  // would have come before the bar's: one move in all means none from it.
  EXPECT_EQ(moves_begun(), begun_before + 1);
  // A press on a button of the bar is no drag: closed to the tray by it and shown
  // again, the first drag starts from where the window now is, not from that press.
  const json shown = probe_->window();
  mouse({"mousemove", std::to_string(int(shown["x"]) + 1030), std::to_string(int(shown["y"]) + 20)},
        200);
  mouse({"click", "1"}, 300);
  ASSERT_TRUE(wait_visible(false));
  tray_left_click();
  ASSERT_TRUE(wait_visible(true));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  drag_bar(-150, -60);
  drag_bar(60, 30);
}

} // namespace
