#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "engine_setup/blocked_list.hpp"
#include "engine_setup/device_registry.hpp"
#include "engine_setup/machine_data.hpp"
#include "engine_setup/registry_values.hpp"
#include "engine_setup/render_devices.hpp"
#include "machine_fixture.hpp"

namespace {

using namespace testdev;
using Ids = std::vector<std::string>;

class RenderDevices : public testsupport::MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    clear_devices();
  }
  void write_blocked(const std::string& text) {
    std::filesystem::create_directories(c("ProgramData/Aurvik"));
    std::ofstream(c("ProgramData/Aurvik/blocked.txt"), std::ios::binary) << text;
  }
};

bool contains(const Ids& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

Ids with_fx_ids() {
  Ids ids;
  for (const auto& d : aurvik::devices_with_engine_fx())
    ids.push_back(d.id);
  return ids;
}

TEST_F(RenderDevices, ThreeNotionsOfActive) {
  struct Case {
    std::string id;
    std::optional<RawValue> state;
    bool bits, exact;
  };
  const Case cases[] = {
      {"one", state(1), true, true},
      {"seventeen", state(17), true, false},
      {"thirty-three", state(33), true, false},
      {"disabled", state(2), false, false},
      {"unplugged", state(8), false, false},
      {"big-endian", RawValue{"DeviceState", reg::REG_DWORD_BIG_ENDIAN_TYPE, {0, 0, 0, 1}}, true,
       true},
      {"short-dword", RawValue{"DeviceState", reg::REG_DWORD_TYPE, {1, 0}}, false, false},
      {"text-one", sz("DeviceState", "1"), false, false},
      {"no-state", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    FakeDevice d{c.id, {}, std::vector<RawValue>{}, std::vector<RawValue>{}};
    if (c.state)
      d.values.push_back(*c.state);
    add_device(d);
  }
  const Ids active = aurvik::list_render_devices().first;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const reg::Key key = device_key(c.id);
    EXPECT_EQ(aurvik::is_device_active_bits(key), c.bits);
    EXPECT_EQ(aurvik::is_device_active(key), c.exact);
    EXPECT_EQ(contains(active, c.id), c.bits);
  }
}

// The three ways of finding the engine on a device, on one active device each.
TEST_F(RenderDevices, SlotTestTextScanAndDataScan) {
  const std::string lower_first = "{eacd2258-fcac-4ff4-b36d-419e924a6d79}";
  struct Case {
    std::string id;
    std::optional<std::vector<RawValue>> fx;
    bool first, second, text_scan, data_scan;
  };
  const Case cases[] = {
      {"both", std::vector{sz(slot(1), FIRST), sz(slot(2), SECOND)}, true, true, true, true},
      {"first-lower-case", std::vector{sz(slot(5), lower_first)}, true, false, true, true},
      {"second-only", std::vector{sz(slot(7), SECOND)}, false, true, true, false},
      {"id-plus-one", std::vector{sz(slot(1), std::string(FIRST) + "x")}, false, false, true, true},
      {"unread-slot-3", std::vector{sz(slot(3), FIRST)}, false, false, true, true},
      {"binary-copy", std::vector{RawValue{"blob", reg::REG_BINARY_TYPE, utf16(FIRST, false)}},
       false, false, false, true},
      {"multi-sz-slot",
       std::vector{RawValue{slot(6), reg::REG_MULTI_SZ_TYPE, utf16(std::string(FIRST) + '\0')}},
       true, false, true, true},
      {"dword-slot", std::vector{dword(slot(1), 7)}, false, false, false, false},
      {"no-fx-key", std::nullopt, false, false, false, false},
  };
  for (const auto& c : cases)
    add_device({c.id, {state(1)}, c.fx, std::vector{sz(aurvik::PROP_DESCRIPTION, c.id)}});

  const Ids text_hits = with_fx_ids();
  const Ids names = aurvik::engine_device_names();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const reg::Key key = device_key(c.id);
    std::pair<bool, bool> slots{false, false};
    if (c.fx) {
      auto fx = reg::open_key(key, "FxProperties", aurvik::KEY_READ_64);
      ASSERT_TRUE(fx);
      slots = aurvik::read_fx_slots(*fx);
    }
    EXPECT_EQ(slots, std::pair(c.first, c.second));
    EXPECT_EQ(aurvik::has_engine_fx(key), c.first || c.second);
    EXPECT_EQ(aurvik::is_half_attached(key), c.first != c.second);
    EXPECT_EQ(contains(text_hits, c.id), c.text_scan);
    EXPECT_EQ(contains(names, c.id), c.data_scan);
  }
}

TEST_F(RenderDevices, DisplayNames) {
  struct Case {
    std::string id;
    std::optional<std::vector<RawValue>> props;
    std::string name;
  };
  const Case cases[] = {
      {"both",
       std::vector{sz(aurvik::PROP_DESCRIPTION, "Speakers"),
                   sz(aurvik::PROP_INTERFACE_NAME, "Realtek(R) Audio")},
       "Speakers (Realtek(R) Audio)"},
      {"description", std::vector{sz(aurvik::PROP_DESCRIPTION, "Speakers")}, "Speakers"},
      {"interface", std::vector{sz(aurvik::PROP_INTERFACE_NAME, "USB Audio")}, "USB Audio"},
      {"empty-description",
       std::vector{sz(aurvik::PROP_DESCRIPTION, ""), sz(aurvik::PROP_INTERFACE_NAME, "USB")},
       " (USB)"},
      {"description-not-text",
       std::vector{dword(aurvik::PROP_DESCRIPTION, 1), sz(aurvik::PROP_INTERFACE_NAME, "USB")},
       "USB"},
      {"neither", std::vector<RawValue>{}, "Audio device"},
      {"no-properties-key", std::nullopt, "Audio device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    add_device({c.id, {state(1)}, std::vector{sz(slot(1), FIRST)}, c.props});
    EXPECT_EQ(aurvik::device_display_name(device_key(c.id)), c.name);
  }
}

TEST_F(RenderDevices, BluetoothAndVirtualKinds) {
  using aurvik::PROP_DESCRIPTION, aurvik::PROP_FORM_FACTOR, aurvik::PROP_INSTANCE_PATH,
      aurvik::PROP_INTERFACE_NAME, aurvik::PROP_VALUE_41;
  const RawValue headset = dword(PROP_FORM_FACTOR, 5);
  struct Case {
    std::string id;
    std::optional<std::vector<RawValue>> props;
    bool bluetooth, virtual_device;
  };
  const Case cases[] = {
      {"hands-free-enum", std::vector{sz(PROP_INSTANCE_PATH, "BTHHFENUM\\{0000111e}_VID")}, true,
       false},
      {"hands-free-uuid-lower", std::vector{sz(PROP_INSTANCE_PATH, "x\\{0000111e-0000}")}, true,
       false},
      {"headset-uuid", std::vector{sz(PROP_INSTANCE_PATH, "x\\{00001108-0000}")}, true, false},
      {"bthenum-headset-no-41", std::vector{headset, sz(PROP_INSTANCE_PATH, "BTHENUM\\DEV_1")},
       true, false},
      {"bthenum-speaker-form",
       std::vector{dword(PROP_FORM_FACTOR, 3), sz(PROP_INSTANCE_PATH, "BTHENUM\\DEV_1")}, false,
       false},
      {"headset-value-41", std::vector{headset, sz(PROP_VALUE_41, " x ")}, true, false},
      {"headset-blank-41-bluetooth-name",
       std::vector{headset, sz(PROP_VALUE_41, " \t"),
                   sz(PROP_INTERFACE_NAME, "Jabra BLUETOOTH Adapter")},
       true, false},
      {"headset-wired", std::vector{headset, sz(PROP_INSTANCE_PATH, "USB\\VID_1")}, false, false},
      {"big-endian-form-factor",
       std::vector{RawValue{PROP_FORM_FACTOR, reg::REG_DWORD_BIG_ENDIAN_TYPE, {0, 0, 0, 5}},
                   sz(PROP_INSTANCE_PATH, "BTHLE\\x")},
       true, false},
      {"root-after-prefix", std::vector{sz(PROP_INSTANCE_PATH, "{1}.ROOT\\MEDIA\\0000")}, false,
       true},
      {"root-start", std::vector{sz(PROP_INSTANCE_PATH, "root\\media")}, false, true},
      {"swd-start", std::vector{sz(PROP_INSTANCE_PATH, "SWD\\MMDEVAPI\\x")}, false, true},
      {"obs-inside-jobs", std::vector{sz(PROP_INTERFACE_NAME, "Jobs Audio")}, false, true},
      {"cable-input", std::vector{sz(PROP_DESCRIPTION, "CABLE Input")}, false, true},
      {"kelvin-krisp", std::vector{sz(PROP_DESCRIPTION, "\xE2\x84\xAArisp Speaker")}, false, true},
      {"words-split-by-blank",
       std::vector{sz(PROP_DESCRIPTION, "Cable"), sz(PROP_INTERFACE_NAME, "Input")}, false, true},
      {"regular",
       std::vector{sz(PROP_DESCRIPTION, "Speakers"), sz(PROP_INTERFACE_NAME, "Realtek(R) Audio"),
                   sz(PROP_INSTANCE_PATH, "HDAUDIO\\FUNC_01")},
       false, false},
      {"no-properties-key", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    add_device({c.id, {state(1)}, std::vector<RawValue>{}, c.props});
    const reg::Key key = device_key(c.id);
    EXPECT_EQ(aurvik::is_bluetooth_handsfree(key), c.bluetooth);
    EXPECT_EQ(aurvik::is_virtual_device(key), c.virtual_device);
  }
}

TEST_F(RenderDevices, SampleRate) {
  std::vector<uint8_t> format(16, 0);
  format[12] = 0x80, format[13] = 0xBB; // 48000
  add_device({"rate",
              {state(1)},
              std::nullopt,
              std::vector{RawValue{aurvik::PROP_MIX_FORMAT, reg::REG_BINARY_TYPE, format}}});
  add_device({"short",
              {state(1)},
              std::nullopt,
              std::vector{RawValue{aurvik::PROP_MIX_FORMAT, reg::REG_BINARY_TYPE,
                                   std::vector<uint8_t>(15, 1)}}});
  add_device({"none", {state(1)}, std::nullopt, std::vector<RawValue>{}});
  EXPECT_EQ(aurvik::device_sample_rate(device_key("rate")), 48000u);
  EXPECT_EQ(aurvik::device_sample_rate(device_key("short")), std::nullopt);
  EXPECT_EQ(aurvik::device_sample_rate(device_key("none")), std::nullopt);
}

// One machine with a device of every kind the lists and counts tell apart.
// The letters keep the registry's (alphabetical) enumeration order readable.
TEST_F(RenderDevices, ListsAndCountsOverEveryKind) {
  const std::vector<RawValue> both{sz(slot(1), FIRST), sz(slot(2), SECOND)};
  const std::vector<RawValue> none;
  auto props = [](const std::string& description, const std::string& path) {
    return std::vector{sz(aurvik::PROP_DESCRIPTION, description),
                       sz(aurvik::PROP_INTERFACE_NAME, "Card"),
                       sz(aurvik::PROP_INSTANCE_PATH, path)};
  };
  add_device({"A-Attached", {state(1)}, both, props("Speakers", "HDAUDIO\\1")});
  add_device({"B-State17", {state(17)}, both, props("Seventeen", "HDAUDIO\\2")});
  add_device({"C-Plain", {state(1)}, none, props("Plain", "HDAUDIO\\3")});
  add_device({"D-Half", {state(1)}, std::vector{sz(slot(5), SECOND)}, props("Half", "HDAUDIO\\4")});
  add_device({"E-Headset", {state(1)}, both, props("Headset", "BTHHFENUM\\5")});
  add_device({"F-Virtual", {state(4)}, both, props("Cable", "ROOT\\MEDIA\\6")});
  add_device({"G-Blocked", {state(1)}, none, props("Blocked", "HDAUDIO\\7")});
  add_device({"H-OtherCase", {state(1)}, none, props("Other", "HDAUDIO\\8")});
  add_device(
      {"I-HalfOff", {state(2)}, std::vector{sz(slot(5), FIRST)}, props("Off", "HDAUDIO\\9")});
  // Named twice; an entry in another letter case does not block.
  write_blocked("# taken off by the repair\r\n\r\n  G-Blocked \r\nG-Blocked\nh-othercase\n");

  const auto [active, with_fx] = aurvik::list_render_devices();
  EXPECT_EQ(active, (Ids{"a-attached", "b-state17", "c-plain", "d-half", "e-headset", "g-blocked",
                         "h-othercase"}));
  EXPECT_EQ(with_fx, (Ids{"a-attached", "b-state17", "d-half", "e-headset"}));
  EXPECT_EQ(aurvik::engine_device_names(),
            (Ids{"Speakers (Card)", "Seventeen (Card)", "Headset (Card)"}));
  EXPECT_EQ(aurvik::engine_attached_devices(false),
            (Ids{"A-Attached", "B-State17", "D-Half", "E-Headset", "F-Virtual", "I-HalfOff"}));
  EXPECT_EQ(aurvik::engine_attached_devices(true), (Ids{"E-Headset", "F-Virtual"}));
  EXPECT_EQ(aurvik::devices_missing_engine(), (Ids{"C-Plain", "D-Half", "H-OtherCase"}));
  EXPECT_EQ(aurvik::count_blocked_without_engine(), 1u);
  EXPECT_EQ(aurvik::count_engine_device_kinds(), (aurvik::EngineDeviceKinds{1, 1, 1}));
}

TEST_F(RenderDevices, AnEntryThatDoesNotEnumerateIsSkippedAndTheWalkGoesOn) {
  // Every device's first effect value is noise, its second the engine's id.
  for (const char* id : {"A", "B", "C"})
    add_device({id,
                {state(1)},
                std::vector{sz("noise", "x"), sz("effect", FIRST)},
                std::vector{sz(aurvik::PROP_DESCRIPTION, id)}});
  EXPECT_EQ(aurvik::list_render_devices().first, (Ids{"a", "b", "c"}));

  testsupport::force_fault("RegEnumKeyExW:1", 1018); // the Render root's second device
  testsupport::force_fault("RegEnumValueW:0", 234);  // every key's first value
  const auto [active, with_fx] = aurvik::list_render_devices();
  EXPECT_EQ(active, (Ids{"a", "c"}));
  EXPECT_EQ(with_fx, (Ids{"a", "c"}));
  EXPECT_EQ(aurvik::engine_device_names(), (Ids{"A", "C"}));
}

TEST_F(RenderDevices, BlockedDeviceWithTheEngineOrNotExactlyActiveIsNotCounted) {
  add_device({"Carrying", {state(1)}, std::vector{sz(slot(1), FIRST)}, std::nullopt});
  add_device({"Seventeen", {state(17)}, std::vector<RawValue>{}, std::nullopt});
  write_blocked("Carrying\nSeventeen\nGone\n");
  EXPECT_EQ(aurvik::count_blocked_without_engine(), 0u);
  EXPECT_TRUE(aurvik::devices_missing_engine().empty());
}

TEST_F(RenderDevices, NoRenderRootMeansNothing) {
  {
    sim::SetupScope scope;
    auto parent = make_key("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio");
    ASSERT_TRUE(reg::delete_tree(parent, "Render"));
  }
  write_blocked("x\n");
  EXPECT_FALSE(aurvik::open_render_key().first);
  EXPECT_EQ(aurvik::list_render_devices(), (std::pair<Ids, Ids>{}));
  EXPECT_TRUE(aurvik::engine_device_names().empty());
  EXPECT_TRUE(aurvik::engine_attached_devices(false).empty());
  EXPECT_EQ(aurvik::count_blocked_without_engine(), 0u);
  EXPECT_EQ(aurvik::count_engine_device_kinds(), aurvik::EngineDeviceKinds{});
}

TEST_F(RenderDevices, BlockedListReading) {
  struct Case {
    const char* what;
    std::string text;
    Ids entries;
  };
  const Case cases[] = {
      {"comment, empty line, blanks and CRLF",
       "# note\r\n\r\n   {0.0.0}.{a}  \r\n",
       {"{0.0.0}.{a}"}},
      {"duplicates and order kept", "b\na\nb", {"b", "a", "b"}},
      {"indented comment", "  # x\ny", {"y"}},
      {"hash inside an id", "a#b\n", {"a#b"}},
      {"unicode blanks trimmed", "\xC2\xA0id\xE2\x80\x83\n", {"id"}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(aurvik::parse_blocked_lines(c.text), c.entries);
    write_blocked(c.text);
    EXPECT_EQ(aurvik::read_blocked_list(), c.entries);
  }
  // A line that is not UTF-8 names no device and is passed over; only it.
  write_blocked("valid\n\xFF\xFE\nother\n");
  EXPECT_EQ(aurvik::read_blocked_list(), (Ids{"valid", "other"}));
}

TEST_F(RenderDevices, MachineDataFolder) {
  {
    testsupport::ScopedEnv env("ProgramData", "D:\\Data");
    EXPECT_EQ(aurvik::machine_data_dir(), "D:\\Data\\Aurvik");
  }
  {
    testsupport::ScopedEnv env("ProgramData", "");
    EXPECT_EQ(aurvik::machine_data_dir(), "C:\\ProgramData\\Aurvik");
  }
  {
    testsupport::ScopedEnv env("ProgramData", std::nullopt);
    EXPECT_EQ(aurvik::machine_data_dir(), "C:\\ProgramData\\Aurvik");
  }
}

} // namespace
