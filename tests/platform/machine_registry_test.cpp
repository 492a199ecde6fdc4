#include <gtest/gtest.h>

#include "platform/text.hpp"
#include "registry_fixture.hpp"
#include "sim_machine.hpp"

namespace {

using namespace platform;
using namespace platform::reg;
using namespace regtest;

const char* const kFirst = "{EACD2258-FCAC-4FF4-B36D-419E924A6D79}";
const char* const kSecond = "{EC1CC9CE-FAED-4822-828A-82A81A6F018F}";
const std::string kSlot = "{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},";

sim::DeviceSpec device(const std::string& guid, const std::string& name) {
  sim::DeviceSpec d;
  d.id = "{0.0.0.00000000}.{" + guid + "}";
  d.description = name;
  d.interface_name = "Adapter";
  return d;
}

class MachineRegistry : public RegistryTest {
protected:
  sim::Scenario scenario() const override {
    sim::Scenario s = registry_scenario();
    auto bt = device("00000000-0000-0000-0000-0000000000b1", "Headset");
    bt.bluetooth_handsfree = true;
    auto cable = device("00000000-0000-0000-0000-0000000000c1", "CABLE Input");
    cable.virtual_device = true;
    cable.state = 4;
    auto attached = device("00000000-0000-0000-0000-0000000000e1", "Attached");
    attached.engine_attached = true;
    auto half = device("00000000-0000-0000-0000-0000000000e2", "Half");
    half.half_attached = true;
    half.sample_rate = 96000;
    half.channels = 6;
    s.devices.insert(s.devices.end(), {bt, cable, attached, half});
    return s;
  }
  OsResult<Value> value(const std::string& path, const std::string& name) {
    auto k = open_key(Hive::LocalMachine, path, KEY_READ_ACCESS | KEY_WOW64_64KEY_ACCESS);
    if (!k)
      return fail(k.error());
    return query_value(*k, name);
  }
  std::string text(const std::string& path, const std::string& name) {
    auto v = value(path, name);
    return v ? utf16le_text(v->data) : "<" + v.error().text() + ">";
  }
  uint32_t dword(const std::string& path, const std::string& name) {
    auto v = value(path, name);
    if (!v || v->type != REG_DWORD_TYPE || v->data.size() != 4)
      return 0xFFFFFFFF;
    return uint32_t(v->data[0]) | uint32_t(v->data[1]) << 8 | uint32_t(v->data[2]) << 16 |
           uint32_t(v->data[3]) << 24;
  }
};

TEST_F(MachineRegistry, DevicesCarryTheValuesTheDeviceQueriesRead) {
  struct Case {
    std::string id;
    uint32_t state;
    std::string description;
    uint32_t form_factor;
    std::string path_mark; // in the instance path
    uint32_t rate;
    uint16_t channels;
    bool fx;
  } cases[] = {
      {kSpeakers, 1, "Speakers", 1, "HDAUDIO\\", 48000, 2, true},
      {kHeadphones, 1, "Headphones", 3, "HDAUDIO\\", 44100, 2, false},
      {"{0.0.0.00000000}.{00000000-0000-0000-0000-0000000000b1}", 1, "Headset", 5, "BTHHFENUM",
       48000, 2, false},
      {"{0.0.0.00000000}.{00000000-0000-0000-0000-0000000000c1}", 4, "CABLE Input", 3, "ROOT\\",
       48000, 2, false},
      {"{0.0.0.00000000}.{00000000-0000-0000-0000-0000000000e1}", 1, "Attached", 3, "HDAUDIO\\",
       48000, 2, true},
      {"{0.0.0.00000000}.{00000000-0000-0000-0000-0000000000e2}", 1, "Half", 3, "HDAUDIO\\", 96000,
       6, true},
  };
  for (const auto& c : cases) {
    const std::string dev = kRender + "\\" + c.id;
    const std::string props = dev + "\\Properties";
    EXPECT_EQ(dword(dev, "DeviceState"), c.state) << c.id;
    EXPECT_EQ(text(props, "{a45c254e-df1c-4efd-8020-67d146a850e0},2"), c.description);
    EXPECT_FALSE(text(props, "{b3f8fa53-0004-438e-9003-51a46e139bfc},6").empty());
    EXPECT_EQ(dword(props, "{1da5d803-d492-4edd-8c23-e0c0ffee7f0e},0"), c.form_factor) << c.id;
    EXPECT_NE(text(props, "{b3f8fa53-0004-438e-9003-51a46e139bfc},2").find(c.path_mark),
              std::string::npos)
        << c.id;
    auto format = value(props, "{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0");
    ASSERT_TRUE(format);
    ASSERT_GE(format->data.size(), 16u);
    const auto& b = format->data;
    EXPECT_EQ(uint32_t(b[12]) | uint32_t(b[13]) << 8 | uint32_t(b[14]) << 16 |
                  uint32_t(b[15]) << 24,
              c.rate);
    EXPECT_EQ(uint32_t(b[10] | b[11] << 8), c.channels);
    EXPECT_EQ(code_of(open_key(Hive::LocalMachine, dev + "\\FxProperties", KEY_READ_ACCESS)),
              c.fx ? 0u : ERROR_FILE_NOT_FOUND_CODE)
        << c.id;
  }
}

TEST_F(MachineRegistry, EffectSlotsHoldTheScenariosEffects) {
  const std::string speakers = kRender + "\\" + kSpeakers + "\\FxProperties";
  EXPECT_EQ(text(speakers, kSlot + "5"), "{62dc1a93-ae24-464c-a43e-452f824c4250}");
  EXPECT_EQ(text(speakers, kSlot + "7"), "{637c490d-eee3-4c0a-973f-371958802da2}");
  EXPECT_EQ(code_of(value(speakers, kSlot + "1")), ERROR_FILE_NOT_FOUND_CODE);
  auto modes = value(speakers, "{d3993a3f-99c2-4402-b5ec-a92a0367664b},5");
  ASSERT_TRUE(modes);
  EXPECT_EQ(modes->type, REG_MULTI_SZ_TYPE);
  EXPECT_EQ(modes->data.size(), 80u);

  const std::string attached =
      kRender + "\\{0.0.0.00000000}.{00000000-0000-0000-0000-0000000000e1}\\FxProperties";
  EXPECT_EQ(text(attached, kSlot + "1"), kFirst);
  EXPECT_EQ(text(attached, kSlot + "2"), kSecond);
  const std::string half =
      kRender + "\\{0.0.0.00000000}.{00000000-0000-0000-0000-0000000000e2}\\FxProperties";
  EXPECT_EQ(text(half, kSlot + "1"), kFirst);
  EXPECT_EQ(code_of(value(half, kSlot + "2")), ERROR_FILE_NOT_FOUND_CODE);

  // The attach that made the effect key had taken the device key over for
  // Administrators; a device with effects of its own was never taken over.
  {
    testsupport::ScopedEnv token("AURVIK_TOKEN", "admin");
    const std::string taken = kRender + "\\{0.0.0.00000000}.{00000000-0000-0000-0000-0000000000e1}";
    EXPECT_TRUE(open_key(Hive::LocalMachine, taken, KEY_READ_ACCESS | KEY_SET_VALUE_ACCESS));
    EXPECT_EQ(*get_owner(*open_key(Hive::LocalMachine, taken, READ_CONTROL_ACCESS)),
              sid_administrators());
    EXPECT_EQ(code_of(open_key(Hive::LocalMachine, kRender + "\\" + kSpeakers,
                               KEY_READ_ACCESS | KEY_SET_VALUE_ACCESS)),
              ERROR_ACCESS_DENIED_CODE);
  }
  const std::string child =
      "SOFTWARE\\EqualizerAPO\\Child APOs\\{0.0.0.00000000}.{00000000-0000-0000-0000-0000000000e1}";
  EXPECT_EQ(text(child, kSlot + "1"), "!KEY");
  EXPECT_EQ(text(child, "Version"), "2");
}

TEST_F(MachineRegistry, TheEngineKeysNameItsFolderVersionAndLibrary) {
  EXPECT_EQ(text("SOFTWARE\\EqualizerAPO", "InstallPath"), "C:\\Program Files\\EqualizerAPO");
  EXPECT_EQ(text("SOFTWARE\\EqualizerAPO", "ConfigPath"),
            "C:\\Program Files\\EqualizerAPO\\config");
  EXPECT_EQ(text("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\EqualizerAPO",
                 "DisplayVersion"),
            "1.4.2");
  EXPECT_EQ(text(std::string("SOFTWARE\\Classes\\CLSID\\") + kFirst + "\\InprocServer32", ""),
            "C:\\Program Files\\EqualizerAPO\\EqualizerAPO.dll");
  EXPECT_EQ(text("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentBuildNumber"), "19045");
  EXPECT_EQ(text("SOFTWARE\\EqualizerAPO", "InstallPath"),
            utf16le_text(value("software\\equalizerapo", "installpath")->data));

  sim::Scenario without;
  without.devices = registry_scenario().devices;
  sim::write_machine_registry(without);
  for (const char* path : {"SOFTWARE\\EqualizerAPO",
                           "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\EqualizerAPO"})
    EXPECT_EQ(code_of(open_key(Hive::LocalMachine, path, KEY_READ_ACCESS)),
              ERROR_FILE_NOT_FOUND_CODE);
  EXPECT_TRUE(open_key(Hive::LocalMachine, kRender + "\\" + kSpeakers, KEY_READ_ACCESS));
}

TEST_F(MachineRegistry, ANewRegistryWakesWatchers) {
  auto watch = watch_subtree(Hive::LocalMachine, kRender);
  ASSERT_TRUE(watch);
  sim::write_machine_registry(scenario());
  EXPECT_TRUE(watch->wait(0));
}

TEST_F(MachineRegistry, TheDescriptionIsSortedWithStoredNames) {
  testsupport::ScopedEnv token("AURVIK_TOKEN", "admin");
  auto k = create_key(Hive::LocalMachine, "SOFTWARE\\Aurvik Test", KEY_ALL_ACCESS_ACCESS);
  ASSERT_TRUE(k);
  ASSERT_TRUE(set_value(*k, "b", REG_DWORD_TYPE, {2, 0, 0, 0}));
  ASSERT_TRUE(set_value(*k, "A", REG_SZ_TYPE, utf16le_bytes("C:\\x")));
  ASSERT_TRUE(set_value(*k, "c", REG_SZ_TYPE, {'h', 0}));
  ASSERT_TRUE(set_value(*k, "", REG_BINARY_TYPE, {0, 0xab}));
  ASSERT_TRUE(set_multi_text(*k, "Multi", {"a", "b"}));
  ASSERT_TRUE(set_value(*k, "short", REG_DWORD_TYPE, {1, 0}));
  ASSERT_TRUE(create_key(*k, "Sub", KEY_READ_ACCESS));
  EXPECT_EQ(sim::describe_registry("hklm\\software\\AURVIK TEST"),
            "HKLM\\SOFTWARE\\Aurvik Test\n"
            "  owner S-1-5-32-544 (Administrators)\n"
            "  allow S-1-5-32-544 (Administrators) 0x000f003f inherited\n"
            "  allow S-1-3-0 (CREATOR OWNER) 0x10000000 CI IO inherited\n"
            "  allow S-1-5-18 (SYSTEM) 0x000f003f CI inherited\n"
            "  allow S-1-5-32-544 (Administrators) 0x000f003f CI inherited\n"
            "  allow S-1-5-32-545 (Users) 0x00020019 CI inherited\n"
            "  @ REG_BINARY hex:00,ab\n"
            "  \"A\" REG_SZ \"C:\\\\x\"\n"
            "  \"b\" REG_DWORD 2\n"
            "  \"c\" REG_SZ \"h\" (no terminator)\n"
            "  \"Multi\" REG_MULTI_SZ [\"a\", \"b\"]\n"
            "  \"short\" REG_DWORD hex:01,00\n"
            "HKLM\\SOFTWARE\\Aurvik Test\\Sub\n"
            "  owner S-1-5-32-544 (Administrators)\n"
            "  allow S-1-5-32-544 (Administrators) 0x000f003f inherited\n"
            "  allow S-1-3-0 (CREATOR OWNER) 0x10000000 CI IO inherited\n"
            "  allow S-1-5-18 (SYSTEM) 0x000f003f CI inherited\n"
            "  allow S-1-5-32-544 (Administrators) 0x000f003f CI inherited\n"
            "  allow S-1-5-32-545 (Users) 0x00020019 CI inherited\n");
  EXPECT_EQ(sim::describe_registry("HKLM\\SOFTWARE\\Nothing"), "");
}

} // namespace
