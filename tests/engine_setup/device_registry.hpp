#pragma once
// Small registry fixtures for the device queries: devices written value by
// value, so a test can hold any type and byte shape Windows can hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine_setup/render_devices.hpp"
#include "platform/registry.hpp"
#include "platform/text.hpp"
#include "sim_machine.hpp"

namespace testdev {

namespace reg = platform::reg;

inline constexpr const char* FIRST = "{EACD2258-FCAC-4FF4-B36D-419E924A6D79}";
inline constexpr const char* SECOND = "{EC1CC9CE-FAED-4822-828A-82A81A6F018F}";
inline std::string slot(int n) {
  return "{d04e05a6-594b-4fb6-a80d-01af5eed7d1d}," + std::to_string(n);
}

struct RawValue {
  std::string name;
  uint32_t type = reg::REG_NONE_TYPE;
  std::vector<uint8_t> data;
};

inline std::vector<uint8_t> utf16(const std::string& text, bool terminator = true) {
  return platform::utf16le_bytes(text, terminator);
}
inline RawValue sz(std::string name, const std::string& text) {
  return {std::move(name), reg::REG_SZ_TYPE, utf16(text)};
}
inline RawValue dword(std::string name, uint32_t v) {
  return {std::move(name),
          reg::REG_DWORD_TYPE,
          {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
}
inline RawValue state(uint32_t v) { return dword("DeviceState", v); }

struct FakeDevice {
  std::string id;
  std::vector<RawValue> values;               // on the device key itself (DeviceState, ...)
  std::optional<std::vector<RawValue>> fx;    // FxProperties; none: no such key
  std::optional<std::vector<RawValue>> props; // Properties; none: no such key
};

inline void write_values(const reg::Key& key, const std::vector<RawValue>& values) {
  for (const auto& v : values)
    ASSERT_TRUE(reg::set_value(key, v.name, v.type, v.data)) << v.name;
}

inline reg::Key make_key(const std::string& path) {
  auto key = reg::create_key(reg::Hive::LocalMachine, path,
                             reg::KEY_ALL_ACCESS_ACCESS | reg::KEY_WOW64_64KEY_ACCESS);
  EXPECT_TRUE(key) << path << ": " << (key ? "" : key.error().text());
  return key ? std::move(*key) : reg::Key{};
}

// Removes every device of the machine, leaving an empty Render root.
inline void clear_devices() {
  sim::SetupScope scope;
  auto root = make_key(aurvik::RENDER_ROOT);
  auto cleared = reg::delete_tree(root, "");
  ASSERT_TRUE(cleared) << cleared.error().text();
}

inline void add_device(const FakeDevice& d) {
  sim::SetupScope scope;
  const std::string path = std::string(aurvik::RENDER_ROOT) + "\\" + d.id;
  write_values(make_key(path), d.values);
  if (d.fx)
    write_values(make_key(path + "\\FxProperties"), *d.fx);
  if (d.props)
    write_values(make_key(path + "\\Properties"), *d.props);
}

// The open device key of a device added before.
inline reg::Key device_key(const std::string& id) {
  auto key = reg::open_key(reg::Hive::LocalMachine, std::string(aurvik::RENDER_ROOT) + "\\" + id,
                           reg::KEY_READ_ACCESS | reg::KEY_WOW64_64KEY_ACCESS);
  EXPECT_TRUE(key) << id;
  return key ? std::move(*key) : reg::Key{};
}

} // namespace testdev
