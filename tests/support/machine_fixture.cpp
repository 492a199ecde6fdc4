#include "machine_fixture.hpp"
#include "machine_state.hpp"

#include "sim_machine.hpp"

#include <cstdlib>
#include <random>

namespace fs = std::filesystem;

namespace testsupport {

void MachineTest::set(const std::vector<std::string>& condition) {
  ASSERT_EQ(sim::apply_condition(condition).code, 0) << (condition.empty() ? "" : condition[0]);
}

fs::path make_temp_dir(const std::string& prefix) {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    fs::path p = fs::temp_directory_path() / (prefix + "-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(p, ec))
      return p;
  }
  std::abort();
}

TempMachine::TempMachine(const sim::Scenario& scenario) {
  root_ = make_temp_dir("aurvik-machine");
  ::setenv("AURVIK_MACHINE", root_.c_str(), 1);
  ::unsetenv("AURVIK_TOKEN");
  sim::reset_machine_cache();
  sim::create_machine(root_, scenario);
  sim::reset_machine_cache();
}

TempMachine::~TempMachine() {
  sim::reset_machine_cache();
  if (!std::getenv("AURVIK_KEEP_MACHINES")) {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

void MachineTest::SetUp() { machine_ = std::make_unique<TempMachine>(scenario()); }
void MachineTest::TearDown() { machine_.reset(); }

void force_fault(const std::string& call, uint32_t code) {
  const bool written =
      edit_state("settings.json", [&](nlohmann::json& doc) { doc["faults"][call] = code; });
  if (!written)
    std::abort();
}

fs::path bin_dir() {
  if (const char* d = std::getenv("AURVIK_BIN_DIR"); d && *d)
    return fs::path(d);
  return fs::path(AURVIK_BINARY_DIR) / "bin";
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* v = std::getenv(name_.c_str()))
    old_ = v;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}
ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

} // namespace testsupport
