// Stand-ins for the registry's part of a machine, used only while the registry
// stand-in is not linked in: a machine then starts with an empty registry and
// describes none. The registry stand-in's own definitions replace these.
#include <cstdlib>
#include <filesystem>

#include "machine.hpp"
#include "machine_parts.hpp"

namespace sim {

// An empty registry file still marks the folder as a made machine, so its
// first use by the next process does not lay it out again.
__attribute__((weak)) void write_machine_registry(const Scenario &) {
  const char *root = std::getenv("AURVIK_MACHINE");
  if (!root || !*root)
    return;
  const std::filesystem::path file = std::filesystem::path(root) / "registry.json";
  std::error_code ec;
  if (!std::filesystem::exists(file, ec))
    write_file_atomic(file, "{}\n");
}

__attribute__((weak)) std::string describe_registry(const std::string &) { return {}; }

} // namespace sim
