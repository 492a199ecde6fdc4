#pragma once
// A machine with the engine installed as its installer leaves it, and helpers
// to look at the engine's configuration folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "file_bytes.hpp"
#include "machine_fixture.hpp"

namespace testsound {

namespace fs = std::filesystem;

using testsupport::read_bytes;

inline void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string fixture(const std::string& rel) {
  auto text = read_bytes(fs::path(AURVIK_FIXTURES_DIR) / rel);
  EXPECT_TRUE(text) << rel;
  return text.value_or("");
}

class EngineMachine : public testsupport::MachineTest {
protected:
  sim::Scenario scenario() const override {
    sim::Scenario s;
    s.engine_installed = true;
    return s;
  }
  fs::path config_dir() const { return c("Program Files/EqualizerAPO/config"); }
  fs::path file(const std::string& name) const { return config_dir() / name; }
  std::optional<std::string> read(const std::string& name) const { return read_bytes(file(name)); }
  void write(const std::string& name, const std::string& bytes) const { put(file(name), bytes); }
  // Names in the configuration folder that a write leaves behind by mistake.
  bool temporary_left() const {
    for (const auto& e : fs::directory_iterator(config_dir()))
      if (e.path().extension() == ".aurvik-tmp")
        return true;
    return false;
  }
};

} // namespace testsound
