#include <gtest/gtest.h>

#include "desktop/hotkey.hpp"
#include "desktop/prefs.hpp"
#include "desktop/tray.hpp"
#include "fake_shell.hpp"

namespace {

using namespace aurvik;

class PrefsTest : public ::testing::Test {
protected:
  void SetUp() override {
    fake_shell::reset();
    ACTIVE_HOTKEY = 0;
    app_ = std::make_shared<platform::App>();
    app_->manage(std::make_shared<Prefs>());
  }
  void with_tray() { ASSERT_TRUE(build_tray(app_).ok()); }
  std::string label(const std::string& id) {
    for (const auto& [i, t] : fake_shell::state().menu_items)
      if (i == id)
        return t;
    return "";
  }
  platform::Status<std::string> apply(bool autostart, bool tray, const std::string& hotkey,
                                      const std::optional<std::string>& lang) {
    return apply_app_prefs(app_, app_->state<Prefs>(), autostart, tray, hotkey, lang);
  }
  Prefs& prefs() { return app_->state<Prefs>(); }
  platform::AppHandle app_;
};

TEST_F(PrefsTest, LanguageOfLabels) {
  with_tray();
  struct Case {
    std::optional<std::string> lang;
    const char* quit;
    bool en;
  } cases[] = {
      {"en", "Quit", true},      {"ru", "Выйти", false}, {"EN", "Выйти", false},
      {"en-US", "Выйти", false}, {"", "Выйти", false},   {std::nullopt, "Выйти", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(apply(false, true, "", c.lang).ok());
    EXPECT_EQ(label("quit"), c.quit);
    EXPECT_EQ(prefs().en, c.en);
  }
  ASSERT_TRUE(apply(false, true, "", "en").ok());
  EXPECT_EQ(label("open"), "Open Aurvik");
  EXPECT_EQ(label("toggle"), "Equalizer on/off");
}

TEST_F(PrefsTest, BeforeTheTrayExistsNothingIsRelabelled) {
  ASSERT_TRUE(apply(false, false, "F5", "en").ok());
  EXPECT_TRUE(fake_shell::state().menu_items.empty());
  EXPECT_FALSE(prefs().tray);
  EXPECT_EQ(ACTIVE_HOTKEY, 116u);
}

TEST_F(PrefsTest, StartWithTheSystemSwitchesOnlyWhenItDiffers) {
  auto& a = fake_shell::state().autostart;
  ASSERT_TRUE(apply(false, true, "", "en").ok());
  EXPECT_EQ(a.enables + a.disables, 0);
  ASSERT_TRUE(apply(true, true, "", "en").ok());
  EXPECT_EQ(a.enables, 1);
  ASSERT_TRUE(apply(true, true, "", "en").ok());
  EXPECT_EQ(a.enables, 1);
  ASSERT_TRUE(apply(false, true, "", "en").ok());
  EXPECT_EQ(a.disables, 1);
  // A query that fails counts as off.
  a.query_fails = true;
  a.enabled = true;
  ASSERT_TRUE(apply(false, true, "", "en").ok());
  EXPECT_EQ(a.disables, 1);
  ASSERT_TRUE(apply(true, true, "", "en").ok());
  EXPECT_EQ(a.enables, 2);
}

TEST_F(PrefsTest, FailedSwitchIsReportedInTheCallsLanguageAndKeepsPrefs) {
  with_tray();
  fake_shell::state().autostart.switch_error = "Access is denied. (os error 5)";
  auto en = apply(true, false, "F5", "en");
  ASSERT_FALSE(en.ok());
  EXPECT_EQ(en.error(), "Autostart did not switch: Access is denied. (os error 5)");
  EXPECT_EQ(label("quit"), "Quit"); // the relabel already happened
  auto ru = apply(true, false, "F5", std::nullopt);
  ASSERT_FALSE(ru.ok());
  EXPECT_EQ(ru.error(), "Автозапуск не переключился: Access is denied. (os error 5)");
  EXPECT_TRUE(prefs().tray);
  EXPECT_FALSE(prefs().en);
  EXPECT_EQ(prefs().hotkey, 0u);
  EXPECT_EQ(ACTIVE_HOTKEY, 0u);
}

TEST_F(PrefsTest, UnusableHotKeyKeepsThePreviousOne) {
  ASSERT_TRUE(apply(false, true, "Ctrl+Alt+S", "en").ok());
  const uint32_t before = ACTIVE_HOTKEY;
  EXPECT_EQ(before, HOTKEY_CTRL | HOTKEY_ALT | 83);
  auto en = apply(false, false, "Ctrl+Alt", "en");
  ASSERT_FALSE(en.ok());
  EXPECT_EQ(en.error(), "The key \"Ctrl+Alt\" cannot be used");
  auto ru = apply(true, false, " Win+S ", "ru");
  ASSERT_FALSE(ru.ok());
  EXPECT_EQ(ru.error(), "Клавишу « Win+S » нельзя назначить");
  // The start-with-system switch of that call stays.
  EXPECT_TRUE(fake_shell::state().autostart.enabled);
  EXPECT_EQ(ACTIVE_HOTKEY, before);
  EXPECT_TRUE(prefs().tray);
}

TEST_F(PrefsTest, SameHotKeyLeavesTheWatcherAlone) {
  ASSERT_TRUE(apply(false, true, "F5", "en").ok());
  ACTIVE_HOTKEY = 12345; // not what the watcher would be given
  ASSERT_TRUE(apply(false, true, " f5 ", "en").ok());
  EXPECT_EQ(ACTIVE_HOTKEY, 12345u);
  ASSERT_TRUE(apply(false, true, "", "en").ok());
  EXPECT_EQ(ACTIVE_HOTKEY, 0u);
  EXPECT_EQ(prefs().hotkey, 0u);
}

} // namespace
