#include <gtest/gtest.h>

#include <string>

#include "check_fixture.hpp"
#include "diag/effect_checks.hpp"
#include "engine_setup/registry_values.hpp"
#include "platform/registry.hpp"
#include "platform/text.hpp"

namespace {

using namespace checktest;
namespace reg = platform::reg;

const std::string RENDER =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render";
const std::string CLSID = "HKLM\\SOFTWARE\\Classes\\CLSID\\";
const std::string STORE = "HKCU\\Software\\Microsoft\\Internet Explorer\\LowRegistry\\Audio\\"
                          "PolicyConfig\\PropertyStore";

std::string dev(int n) {
  return "{0.0.0.00000000}.{33333333-0000-4000-8000-00000000000" + std::to_string(n) + "}";
}
std::string lower(std::string s) {
  for (char& c : s)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
// The class id of another maker's effect number n.
std::string fx(int n) {
  return "{AAAAAAAA-0000-4000-8000-0000000000" + std::to_string(10 + n) + "}";
}
// Registers effect n under the name.
Words effect(int n, std::string name) {
  return {"value", CLSID + fx(n), "", "sz", std::move(name)};
}

sim::DeviceSpec device(int n, bool engine, std::map<int, std::string> slots = {}) {
  sim::DeviceSpec d;
  d.id = dev(n);
  d.description = "Speakers";
  d.interface_name = "High Definition Audio Device";
  d.engine_attached = engine;
  d.fx_slots = std::move(slots);
  return d;
}
sim::Scenario machine(std::vector<sim::DeviceSpec> devices) {
  sim::Scenario s;
  s.devices = std::move(devices);
  s.engine_installed = true;
  return s;
}

TEST(EffectChecks, DriverAndUnknownEffectsOnEngineDevices) {
  const auto one = [](std::map<int, std::string> slots) {
    return machine({device(1, true, std::move(slots))});
  };
  run_cases({
      {"no other effects", "s49", none(), {}, machine({device(1, true)})},
      {"no other effects", "s67", none(), {}, machine({device(1, true)})},
      {"a Realtek component",
       "s49",
       found("s49", "info", {}, "realtek"),
       {effect(1, "Realtek Audio Universal Service FX")},
       one({{5, fx(1)}})},
      {"a Realtek component is known",
       "s67",
       none(),
       {effect(1, "Realtek Audio Universal Service FX")},
       one({{5, fx(1)}})},
      {"first keyword in table order",
       "s49",
       found("s49", "info", {}, "nahimic"),
       {effect(1, "Sonic Studio by Nahimic")},
       one({{5, fx(1)}})},
      {"ASUS ROG in capitals",
       "s49",
       found("s49", "info", {}, "asus rog"),
       {effect(1, "ASUS ROG Audio Enhancements")},
       one({{5, fx(1)}})},
      {"order of discovery, each once",
       "s49",
       found("s49", "info", {}, "dolby, realtek"),
       {effect(1, "Dolby Atmos APO"), effect(2, "Realtek APO")},
       machine({device(1, true, {{5, fx(1)}, {6, fx(2)}}), device(2, true, {{5, fx(1)}})})},
      {"on a device without the engine",
       "s49",
       none(),
       {effect(1, "Dolby Atmos APO")},
       machine({device(1, false, {{5, fx(1)}}), device(2, true)})},
      {"lower-case class id looked up as written",
       "s49",
       found("s49", "info", {}, "waves"),
       {{"value", CLSID + lower(fx(1)), "", "sz", "Waves MaxxAudio"}},
       one({{5, lower(fx(1))}})},

      {"an unlisted component",
       "s67",
       found("s67", "info", {}, "Contoso (Spatial) Sound"),
       {effect(1, "Contoso (Spatial) Sound!")},
       one({{5, fx(1)}})},
      {"four unlisted: the first three",
       "s67",
       found("s67", "info", {}, "Alpha FX, Bravo FX, Charlie FX"),
       {effect(1, "Alpha FX"), effect(2, "Bravo FX"), effect(3, "Charlie FX"),
        effect(4, "Delta FX")},
       one({{5, fx(1)}, {6, fx(2)}, {7, fx(3)}, {13, fx(4)}})},
      {"same name twice listed once",
       "s67",
       found("s67", "info", {}, "Alpha FX"),
       {effect(1, "Alpha FX"), effect(2, "Alpha FX?")},
       one({{5, fx(1)}, {6, fx(2)}})},
      {"only dropped characters", "s67", none(), {effect(1, "!!! *** ###")}, one({{5, fx(1)}})},
      {"Windows in any case",
       "s67",
       none(),
       {effect(1, "WINDOWS Sonic Spatial")},
       one({{5, fx(1)}})},
      {"Microsoft in any case",
       "s67",
       none(),
       {effect(1, "microsoft Loudness")},
       one({{5, fx(1)}})},
      {"at most 40 characters kept",
       "s67",
       found("s67", "info", {}, "Very Long Effect Name Of Some Vendor Abc"),
       {effect(1, "Very Long Effect Name Of Some Vendor Abcdefghij Klmnop")},
       one({{5, fx(1)}})},
      {"letters of any script",
       "s67",
       found("s67", "info", {}, "Звук Плюс 2"),
       {effect(1, "Звук™ Плюс 2")},
       one({{5, fx(1)}})},
      {"the engine's own ids never looked up",
       "s67",
       none(),
       {},
       one({{5, lower("{EACD2258-FCAC-4FF4-B36D-419E924A6D79}")},
            {6, "{ec1cc9ce-FAED-4822-828a-82A81A6F018F}"}})},
      {"two ids in one value split at Unicode white space",
       "s67",
       found("s67", "info", {}, "Alpha FX, Bravo FX"),
       {effect(1, "Alpha FX"),
        effect(2, "Bravo FX"),
        {"value", RENDER + "\\" + dev(1) + "\\FxProperties",
         "{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},13", "sz", fx(1) + "\u00a0" + fx(2)}},
       machine({device(1, true)})},
      {"a name that is no string",
       "s67",
       none(),
       {{"value", CLSID + fx(1), "", "dword", "7"}},
       one({{5, fx(1)}})},
      {"values without a text form passed over",
       "s67",
       found("s67", "info", {}, "Alpha FX"),
       {effect(1, "Alpha FX"),
        {"value", RENDER + "\\" + dev(1) + "\\FxProperties", "odd", "binary", "0102"},
        {"value", RENDER + "\\" + dev(1) + "\\FxProperties", "short", "qword", "1"}},
       one({{5, fx(1)}})},
  });
}

// A DWORD or QWORD of the wrong length has no text form; everything else does.
TEST(EffectChecks, ValueTextForms) {
  struct Case {
    reg::Value value;
    std::optional<std::string> text;
  } cases[] = {
      {{reg::REG_SZ_TYPE, platform::utf16le_bytes("Alpha", true)}, "Alpha"},
      {{reg::REG_MULTI_SZ_TYPE, {'A', 0, 0, 0, 'B', 0, 0, 0, 0, 0}}, "A\nB"},
      {{reg::REG_DWORD_TYPE, {1, 1, 0, 0}}, "257"},
      {{reg::REG_DWORD_TYPE, {1, 1}}, std::nullopt},
      {{reg::REG_QWORD_TYPE, {0, 0, 0, 0, 1, 0, 0, 0}}, "4294967296"},
      {{reg::REG_QWORD_TYPE, {0, 0, 0, 0}}, std::nullopt},
      {{reg::REG_BINARY_TYPE, {0, 17, 255}}, "[0, 17, 255]"},
      {{reg::REG_BINARY_TYPE, {}}, "[]"},
      {{reg::REG_DWORD_BIG_ENDIAN_TYPE, {0, 0, 0, 1}}, "[0, 0, 0, 1]"},
      {{reg::REG_SZ_TYPE, {0x00, 0xD8, 'a', 0}},
       "\xEF\xBF\xBD"
       "a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(aurvik::value_text_form(c.value), c.text) << c.value.type;
}

TEST(EffectChecks, OtherEqualizerPrograms) {
  struct Case {
    std::vector<std::string> processes;
    std::optional<std::string> detail;
  } cases[] = {
      {{}, std::nullopt},
      {{"explorer.exe", "rustclient.exe"}, std::nullopt},
      {{"voicemeeter.exe", "fxsound.exe", "voicemeeterpro.exe"}, "FxSound, Voicemeeter"},
      {{"wavelink.exe", "waveslink.exe", "voicemod.exe"}, "Elgato Wave Link, Voicemod"},
      {{"nvidia broadcast.exe"}, "NVIDIA Broadcast"},
      {{"myfxsound.exe", "fxsound.exe.bak", "FxSound.exe"}, std::nullopt},
      {{"eartrumpet.exe", "eartrumpet.exe"}, "EarTrumpet"},
  };
  for (const auto& c : cases) {
    aurvik::CheckContext ctx;
    ctx.processes = c.processes;
    const auto got = run_check("s50", ctx);
    const auto want =
        c.detail ? std::optional(aurvik::make_finding("s50", "warn", {}, *c.detail)) : std::nullopt;
    EXPECT_EQ(got, want) << show(got);
  }
}

TEST(EffectChecks, GameOutputDevice) {
  const auto devices = machine({device(1, true), device(2, false), [] {
                                  auto d = device(3, false);
                                  d.state = 4;
                                  return d;
                                }()});
  const Words mention_only = {"value", STORE + "\\0a_0", "", "sz",
                              "\\Device\\HarddiskVolume3\\Games\\Rust\\RustClient.exe"};
  run_cases({
      {"no choice of the game's", "s64", none(), {}, devices},
      {"game on an engine device", "s64", none(), {{"game-output", dev(1)}}, devices},
      {"game on a device without the engine",
       "s64",
       found("s64", "warn", {}, {}),
       {{"game-output", dev(2)}},
       devices},
      {"game on an unplugged device", "s64", none(), {{"game-output", dev(3)}}, devices},
      {"game on an unknown device", "s64", none(), {{"game-output", dev(9)}}, devices},
      {"an entry naming the game without an endpoint is passed over",
       "s64",
       found("s64", "warn", {}, {}),
       {mention_only, {"game-output", dev(2)}},
       devices},
      {"another program's choice",
       "s64",
       none(),
       {{"value", STORE + "\\0b_0", "", "sz",
         "\\Device\\HarddiskVolume3\\Discord.exe|{0.0.0.00000000}." + dev(2).substr(17)}},
       devices},
      {"endpoint text too short",
       "s64",
       none(),
       {{"value", STORE + "\\0c_0", "", "sz", "rustclient.exe|{0.0.0.00000000}.{33333333-0000"}},
       devices},
      {"the first entry with an endpoint decides",
       "s64",
       none(),
       {{"value", STORE + "\\0d_0", "", "sz",
         "RustClient.exe {0.0.0.00000000}." + dev(1).substr(17)},
        {"game-output", dev(2)}},
       devices},
  });
}

// At most 500 entries of the store are looked at; names that cannot be read
// are not counted.
TEST(EffectChecks, GameOutputDeviceInAHugeStore) {
  testsupport::TempMachine m(machine({device(1, true), device(2, false)}));
  sim::SetupScope scope;
  auto store = reg::create_key(reg::Hive::CurrentUser, STORE.substr(5),
                               reg::KEY_ALL_ACCESS_ACCESS | reg::KEY_WOW64_64KEY_ACCESS);
  ASSERT_TRUE(store);
  const auto entry = [&](const std::string& name, const std::string& text) {
    auto key =
        reg::create_key(*store, name, reg::KEY_ALL_ACCESS_ACCESS | reg::KEY_WOW64_64KEY_ACCESS);
    ASSERT_TRUE(key);
    if (!text.empty()) {
      ASSERT_TRUE(reg::set_text(*key, "", text));
    }
  };
  const auto filler = [](int i) {
    char name[16];
    std::snprintf(name, sizeof name, "a%04d_0", i);
    return std::string(name);
  };
  // Other programs' choices sort before the game's entry ("zz"), which names
  // a device without the engine.
  for (int i = 0; i < 499; ++i)
    entry(filler(i), "");
  entry("zz", "RustClient.exe|{0.0.0.00000000}." + dev(2).substr(17));
  EXPECT_TRUE(run_check("s64").has_value()) << "the game's entry is the 500th";

  // Names that cannot be read are passed over without being counted; read,
  // they would decide for the engine's device.
  for (int i = 0; i < 3; ++i)
    entry("b\xEF\xBF\xBD" + std::to_string(i),
          "rustclient.exe|{0.0.0.00000000}." + dev(1).substr(17));
  EXPECT_TRUE(run_check("s64").has_value()) << "unreadable names counted";

  entry(filler(499), "");
  EXPECT_FALSE(run_check("s64").has_value()) << "the game's entry is the 501st";
}

} // namespace
