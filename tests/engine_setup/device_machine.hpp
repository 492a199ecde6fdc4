#pragma once
// One playback device on a fresh simulated machine with the engine installed,
// seen by an administrator's set-up process, and the registry around it as
// the sorted text that `aurvik-machine show` prints, for golden files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device_registry.hpp"
#include "engine_setup/device_attach.hpp"
#include "golden.hpp"
#include "machine_fixture.hpp"
#include "platform/registry.hpp"
#include "sim_machine.hpp"

namespace testdev {

inline constexpr const char* HEADPHONES = "{0.0.0.00000000}.{7b1d9e52-4a3c-4f86-b2e7-1c9d8f3a6e42}";
inline constexpr const char* SPEAKERS = "{0.0.0.00000000}.{3f6a2c41-8d5e-4b7a-9c12-5e8f0a1b2c31}";
// Effects of other makers.
inline constexpr const char* VENDOR_A = "{62dc1a93-ae24-464c-a43e-452f824c4250}";
inline constexpr const char* VENDOR_B = "{637c490d-eee3-4c0a-973f-371958802da2}";
inline constexpr const char* VENDOR_C = "{9f2a5c01-7e4b-4d2a-8c6e-1b3d5f7a9c0e}";

inline sim::DeviceSpec device_spec(bool speakers, std::map<int, std::string> slots) {
  sim::DeviceSpec d = sim::default_devices()[speakers ? 0 : 1];
  d.fx_slots = std::move(slots);
  return d;
}

class DeviceMachine {
public:
  explicit DeviceMachine(const sim::DeviceSpec& d) : id_(d.id) {
    sim::Scenario s;
    s.devices = {d};
    s.engine_installed = true;
    machine_ = std::make_unique<testsupport::TempMachine>(s);
    token_ = std::make_unique<testsupport::ScopedEnv>("AURVIK_TOKEN", "admin");
  }
  DeviceMachine(DeviceMachine&&) = default;
  ~DeviceMachine() {
    token_.reset();
    machine_.reset();
  }
  const std::string& id() const { return id_; }
  const testsupport::TempMachine& machine() const { return *machine_; }

  // The device's key and its child entry, as `aurvik-machine show` prints them.
  std::string show() const {
    return sim::describe_registry("HKLM\\" + aurvik::device_key_path(id_)) +
           sim::describe_registry("HKLM\\" + aurvik::child_entry_path(id_));
  }
  // Values written as the machine's own set-up would (no access checks).
  void put(const std::string& path, const std::vector<RawValue>& values) const {
    sim::SetupScope scope;
    write_values(make_key(path), values);
  }
  void put_property_41() const {
    put(aurvik::device_key_path(id_) + "\\Properties", {sz(aurvik::PROP_VALUE_41, "1")});
  }

private:
  std::string id_;
  std::unique_ptr<testsupport::TempMachine> machine_;
  std::unique_ptr<testsupport::ScopedEnv> token_;
};

inline std::string status_text(const aurvik::TextStatus& s) { return s ? "ok" : s.error(); }
inline std::string count_text(const aurvik::TextResult<uint32_t>& r) {
  return r ? "ok " + std::to_string(*r) : r.error();
}

// Compares with tests/fixtures/<name>; AURVIK_WRITE_GOLDEN=1 writes it instead.
inline void expect_golden(const std::string& name, const std::string& actual) {
  testsupport::expect_golden_file(std::filesystem::path(AURVIK_FIXTURES_DIR) / name, actual);
}

} // namespace testdev
