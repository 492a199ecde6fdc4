#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "desktop/hotkey.hpp"

namespace {

using namespace aurvik;

TEST(ParseHotkey, Texts) {
  constexpr uint32_t CA = HOTKEY_CTRL | HOTKEY_ALT;
  struct Case {
    const char* text;
    std::optional<uint32_t> code; // none: the parse fails
  } cases[] = {
      {"", 0u},
      {"   ", 0u},
      {" + ", 0u},
      {"+++", 0u},
      {"ctrl+alt+s", CA | 83},
      {"Ctrl + Alt + S", CA | 83},
      {"  CONTROL+alt+ s  ", CA | 83},
      {"Ctrl+Ctrl+S", HOTKEY_CTRL | 83},
      {"shift+f12", HOTKEY_SHIFT | 123},
      {"Mouse4", 5u},
      {"Ctrl+Numpad7", HOTKEY_CTRL | 103},
      {"F1", 112u},
      {"F01", 112u},
      {"f24", 135u},
      {"F0", std::nullopt},
      {"F25", std::nullopt},
      {"Ctrl+F25", std::nullopt},
      {"NUMPAD", std::nullopt},
      {"NUMPAD10", std::nullopt},
      {"Numpad0", 96u},
      {"NumpadEnter", 13u},
      {"Enter", 13u},
      {"7", 55u},
      {"a", 65u},
      {"Z", 90u},
      {"-", std::nullopt},
      {"é", std::nullopt},
      {"Ctrl+Alt", std::nullopt}, // the last piece is the key: CTRL... ALT is no key
      {"Ctrl", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"Win+S", std::nullopt},
      {"S + Ctrl", std::nullopt},
      {"alt+BracketRight", HOTKEY_ALT | 221},
      {"Shift+PrintScreen", HOTKEY_SHIFT | 44},
      {"backquote", 192u},
      {"Ctrl+Alt+Shift+Space", CA | HOTKEY_SHIFT | 32},
      {"\tCtrl\t+\tTab\n", HOTKEY_CTRL | 9},
      // Unicode white space is trimmed like a blank; other invisible
      // characters and stray bytes are part of the piece.
      {"Ctrl+\u00a0S", HOTKEY_CTRL | 83},
      {"Ctrl+\u3000S", HOTKEY_CTRL | 83},
      {"\u2003Alt\u0085+S\u202f", HOTKEY_ALT | 83},
      {"\u00a0+\u3000", 0u},
      {"Ctrl+\u200bS", std::nullopt}, // a zero-width space is no white space
      {"Ctrl+S\xa0", std::nullopt},   // a lone byte of a no-break space
  };
  for (const auto& c : cases) {
    auto r = parse_hotkey(c.text);
    if (c.code) {
      ASSERT_TRUE(r.ok()) << c.text;
      EXPECT_EQ(*r, *c.code) << c.text;
    } else {
      EXPECT_FALSE(r.ok()) << c.text;
    }
  }
}

TEST(ParseHotkey, EveryNamedKey) {
  const std::pair<const char*, uint32_t> names[] = {
      {"TAB", 9},
      {"END", 35},
      {"HOME", 36},
      {"SPACE", 32},
      {"ENTER", 13},
      {"PAUSE", 19},
      {"MINUS", 189},
      {"EQUAL", 187},
      {"QUOTE", 222},
      {"COMMA", 188},
      {"SLASH", 191},
      {"PERIOD", 190},
      {"INSERT", 45},
      {"DELETE", 46},
      {"PAGEUP", 33},
      {"PAGEDOWN", 34},
      {"MOUSE3", 4},
      {"MOUSE4", 5},
      {"MOUSE5", 6},
      {"ARROWUP", 38},
      {"ARROWDOWN", 40},
      {"ARROWLEFT", 37},
      {"ARROWRIGHT", 39},
      {"CAPSLOCK", 20},
      {"SCROLLLOCK", 145},
      {"PRINTSCREEN", 44},
      {"BACKQUOTE", 192},
      {"BACKSLASH", 220},
      {"SEMICOLON", 186},
      {"BRACKETLEFT", 219},
      {"BRACKETRIGHT", 221},
      {"NUMPADADD", 107},
      {"NUMPADSUBTRACT", 109},
      {"NUMPADMULTIPLY", 106},
      {"NUMPADDIVIDE", 111},
      {"NUMPADDECIMAL", 110},
      {"NUMPADENTER", 13},
  };
  for (const auto& [name, code] : names) {
    auto r = parse_hotkey(std::string("Ctrl+") + name);
    ASSERT_TRUE(r.ok()) << name;
    EXPECT_EQ(*r, HOTKEY_CTRL | code) << name;
  }
}

// The texts the settings page's key capture writes (the interface's tests check that
// the capture makes exactly these texts from the listed presses).
TEST(ParseHotkey, TextsOfTheKeyCapture) {
  std::ifstream in(AURVIK_FIXTURES_DIR "/hotkeys/capture.json", std::ios::binary);
  ASSERT_TRUE(in) << "missing hot-key fixture";
  std::stringstream body;
  body << in.rdbuf();
  const auto doc = nlohmann::json::parse(body.str());
  ASSERT_GE(doc.at("accepted").size(), 100u);
  for (const auto& c : doc.at("accepted")) {
    const auto text = c.at("text").get<std::string>();
    auto r = parse_hotkey(text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(*r, c.at("packed").get<uint32_t>()) << text;
  }
  ASSERT_FALSE(doc.at("refused").empty());
  for (const auto& c : doc.at("refused")) {
    const auto text = c.at("text").get<std::string>();
    EXPECT_FALSE(parse_hotkey(text).ok()) << text;
  }
}

// One poll after another over a scripted key state: which polls emit.
TEST(HotkeyWatch, OneEventPerPress) {
  const uint32_t code = HOTKEY_CTRL | HOTKEY_ALT | 'S';
  using Keys = std::set<int>;
  const Keys none, s{'S'}, ca{HOTKEY_VK_CONTROL, HOTKEY_VK_MENU},
      cas{HOTKEY_VK_CONTROL, HOTKEY_VK_MENU, 'S'}, as{HOTKEY_VK_MENU, 'S'},
      cass{HOTKEY_VK_CONTROL, HOTKEY_VK_MENU, HOTKEY_VK_SHIFT, 'S'};
  struct Case {
    const char* name;
    std::vector<Keys> polls;
    std::vector<bool> emits;
  } cases[] = {
      {"press, hold, release", {none, cas, cas, cas, none}, {false, true, false, false, false}},
      {"two presses", {cas, none, cas}, {true, false, true}},
      {"extra shift is fine", {cass, cass}, {true, false}},
      {"S first, then the modifiers", {s, s, cas, cas}, {false, false, true, false}},
      {"modifier let go while S held, pressed again",
       {cas, as, cas, none, cas},
       {true, false, false, false, true}},
      {"modifiers alone", {ca, ca, none}, {false, false, false}},
      {"S alone", {s, none, s}, {false, false, false}},
  };
  for (const auto& c : cases) {
    bool down_seen = false;
    for (size_t i = 0; i < c.polls.size(); ++i) {
      const Keys& held = c.polls[i];
      const bool fired = hotkey_poll(code, down_seen, [&](int vk) { return held.count(vk) != 0; });
      EXPECT_EQ(fired, c.emits[i]) << c.name << ", poll " << i;
    }
  }
}

TEST(HotkeyWatch, KeyWithoutModifiers) {
  bool down_seen = false;
  bool held = true;
  auto key = [&](int vk) { return vk == 5 && held; };
  EXPECT_TRUE(hotkey_poll(5, down_seen, key));
  EXPECT_FALSE(hotkey_poll(5, down_seen, key));
  held = false;
  EXPECT_FALSE(hotkey_poll(5, down_seen, key));
  held = true;
  EXPECT_TRUE(hotkey_poll(5, down_seen, key));
}

} // namespace
