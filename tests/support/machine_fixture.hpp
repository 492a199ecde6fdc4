#pragma once
// A fresh simulated machine in a temporary folder, one per test.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim_machine.hpp"

namespace testsupport {

// Makes a machine from the scenario, points AURVIK_MACHINE at it (children
// inherit it) and removes it again at the end.
class TempMachine {
public:
  explicit TempMachine(const sim::Scenario& scenario = {});
  ~TempMachine();
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // A path inside the machine's drive C: ("ProgramData/Aurvik").
  std::filesystem::path c(const std::string& rel) const { return root_ / "C" / rel; }

private:
  std::filesystem::path root_;
};

// Base fixture: override scenario() to shape the machine.
class MachineTest : public ::testing::Test {
protected:
  virtual sim::Scenario scenario() const { return {}; }
  void SetUp() override;
  void TearDown() override;
  const std::filesystem::path& root() const { return machine_->root(); }
  std::filesystem::path c(const std::string& rel) const { return machine_->c(rel); }
  // Applies one of the machine's conditions, as `aurvik-machine set` does.
  void set(const std::vector<std::string>& condition);

private:
  std::unique_ptr<TempMachine> machine_;
};

// Makes the current machine's stand-in for one system call (settings.json
// "faults") fail with the Windows error code from now on.
void force_fault(const std::string& call, uint32_t code = 1);

// The folder holding the built executables (aurvik, aurvik-machine, stand-ins).
std::filesystem::path bin_dir();
// A fresh temporary folder, removed by the caller (or left for inspection).
std::filesystem::path make_temp_dir(const std::string& prefix);
// Sets (or with an empty optional, unsets) an environment variable for the
// scope, restoring the earlier value at its end.
class ScopedEnv {
public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();

private:
  std::string name_;
  std::optional<std::string> old_;
};

} // namespace testsupport
