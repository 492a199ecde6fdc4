// Interim: replaced by the machine set-up when it lands.
#include "sim_machine.hpp"
#include <filesystem>
namespace sim {
__attribute__((weak)) void create_machine(const std::filesystem::path& root, const Scenario&) {
  std::error_code ec;
  std::filesystem::create_directories(root / "C" / "Windows" / "System32", ec);
}
} // namespace sim
