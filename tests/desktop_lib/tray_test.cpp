#include <gtest/gtest.h>

#include "desktop/tray.hpp"
#include "fake_shell.hpp"

namespace {

using namespace aurvik;
using platform::shell::ButtonState;
using platform::shell::Icon;
using platform::shell::MouseButton;
using platform::shell::TrayClick;

Icon icon_of(std::vector<uint8_t> rgba, uint32_t w, uint32_t h) {
  return Icon{w, h, std::move(rgba)};
}

TEST(TrayIcon, GreyPixels) {
  struct Case {
    std::vector<uint8_t> in, out;
  } cases[] = {
      {{200, 100, 50, 255}, {68, 68, 68, 178}}, {{255, 255, 255, 255}, {140, 140, 140, 178}},
      {{0, 0, 0, 128}, {0, 0, 0, 89}},          {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{10, 250, 3, 1}, {82, 82, 82, 0}}, // lum = 150, grey = 82
  };
  for (const auto& c : cases)
    EXPECT_EQ(grey_icon(icon_of(c.in, 1, 1)).rgba, c.out);
  // Sizes are kept and a partial last pixel is left alone.
  const Icon g = grey_icon(icon_of({200, 100, 50, 255, 7, 8, 9}, 1, 2));
  EXPECT_EQ(g.width, 1u);
  EXPECT_EQ(g.height, 2u);
  EXPECT_EQ(g.rgba, (std::vector<uint8_t>{68, 68, 68, 178, 7, 8, 9}));
}

TEST(TrayIcon, Tooltips) {
  EXPECT_STREQ(tray_tooltip(true, true), "Aurvik: equalizer on");
  EXPECT_STREQ(tray_tooltip(false, true), "Aurvik: equalizer off");
  EXPECT_STREQ(tray_tooltip(true, false), "Aurvik: эквалайзер включён");
  EXPECT_STREQ(tray_tooltip(false, false), "Aurvik: эквалайзер выключен");
}

class TrayTest : public ::testing::Test {
protected:
  void SetUp() override {
    fake_shell::reset();
    set_default_window_icon(icon_of({200, 100, 50, 255}, 1, 1));
    app_ = std::make_shared<platform::App>();
    app_->set_event_sink([this](const std::string& e, const std::string& p) {
      events_.emplace_back(e, p);
      return true;
    });
    app_->request_exit = [this](int code) { exits_.push_back(code); };
  }
  void TearDown() override { set_default_window_icon(std::nullopt); }
  platform::AppHandle app_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::vector<int> exits_;
};

TEST_F(TrayTest, BuildsTheIconAndItsRussianMenu) {
  ASSERT_TRUE(build_tray(app_).ok());
  const auto& tray = fake_shell::state().tray;
  EXPECT_TRUE(tray.exists);
  EXPECT_EQ(tray.spec.id, "main");
  EXPECT_EQ(tray.tooltip, "Aurvik");
  EXPECT_FALSE(tray.spec.menu_on_left_click);
  EXPECT_EQ(tray.icon, default_window_icon());
  EXPECT_EQ(fake_shell::state().menu_items,
            (std::vector<std::pair<std::string, std::string>>{
                {"open", "Открыть Aurvik"}, {"toggle", "Эквалайзер вкл/выкл"}, {"quit", "Выйти"}}));
  ASSERT_NE(app_->try_state<TrayMenu>(), nullptr);
  EXPECT_EQ(app_->state<TrayMenu>().quit.id(), "quit");
}

TEST_F(TrayTest, AFailedMenuItemFailsTheSetup) {
  fake_shell::state().fail_menu_item = "toggle";
  auto built = build_tray(app_);
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error(), "menu item toggle refused");
  EXPECT_FALSE(fake_shell::state().tray.exists);
}

TEST_F(TrayTest, OnlyALeftReleaseShowsTheWindow) {
  struct Case {
    TrayClick::Kind kind;
    MouseButton button;
    ButtonState state;
    bool shows;
  } cases[] = {
      {TrayClick::Kind::Click, MouseButton::Left, ButtonState::Up, true},
      {TrayClick::Kind::Click, MouseButton::Left, ButtonState::Down, false},
      {TrayClick::Kind::Click, MouseButton::Right, ButtonState::Up, false},
      {TrayClick::Kind::Click, MouseButton::Middle, ButtonState::Up, false},
      {TrayClick::Kind::DoubleClick, MouseButton::Left, ButtonState::Up, false},
      {TrayClick::Kind::Enter, MouseButton::Left, ButtonState::Up, false},
      {TrayClick::Kind::Move, MouseButton::Left, ButtonState::Up, false},
      {TrayClick::Kind::Leave, MouseButton::Left, ButtonState::Up, false},
  };
  for (const auto& c : cases) {
    fake_shell::state().window.visible = false;
    on_tray_click(app_, TrayClick{c.kind, c.button, c.state});
    EXPECT_EQ(fake_shell::state().window.visible, c.shows) << int(c.kind) << int(c.button);
  }
}

TEST_F(TrayTest, MenuChoices) {
  on_tray_menu(app_, "toggle");
  EXPECT_EQ(events_, (std::vector<std::pair<std::string, std::string>>{{"aurvik-toggle", "null"}}));
  on_tray_menu(app_, "open");
  EXPECT_TRUE(fake_shell::state().window.visible);
  on_tray_menu(app_, "nothing");
  on_tray_menu(app_, "quit");
  EXPECT_EQ(exits_, std::vector<int>{0});
  // A second launch shows the window whatever it says.
  fake_shell::state().window.visible = false;
  on_second_instance(app_, {"aurvik", "--hidden"}, "/");
  EXPECT_TRUE(fake_shell::state().window.visible);
}

TEST_F(TrayTest, TrayStateSwitchesIconAndTooltip) {
  ASSERT_TRUE(build_tray(app_).ok());
  auto& tray = fake_shell::state().tray;
  struct Case {
    bool on;
    std::optional<bool> en;
    const char* tooltip;
    bool grey;
  } cases[] = {
      {false, std::nullopt, "Aurvik: эквалайзер выключен", true},
      {true, true, "Aurvik: equalizer on", false},
      {true, std::nullopt, "Aurvik: эквалайзер включён", false},
      {false, true, "Aurvik: equalizer off", true},
      {false, false, "Aurvik: эквалайзер выключен", true},
  };
  for (const auto& c : cases) {
    tray_state(c.on, c.en);
    EXPECT_EQ(tray.tooltip, c.tooltip);
    ASSERT_TRUE(tray.icon);
    const std::vector<uint8_t> want =
        c.grey ? std::vector<uint8_t>{68, 68, 68, 178} : std::vector<uint8_t>{200, 100, 50, 255};
    EXPECT_EQ(tray.icon->rgba, want);
  }
}

TEST_F(TrayTest, TrayStateChangesNothingWithoutAnIcon) {
  tray_state(false, true); // no tray yet
  EXPECT_FALSE(fake_shell::state().tray.exists);
  set_default_window_icon(std::nullopt);
  ASSERT_TRUE(build_tray(app_).ok());
  tray_state(false, true);
  EXPECT_EQ(fake_shell::state().tray.tooltip, "Aurvik");
  EXPECT_EQ(fake_shell::state().tray.icon_sets, 0);
}

} // namespace
