#include "machine_state.hpp"

#include <filesystem>
#include <fstream>

#include "sim_machine.hpp"

namespace testsupport {

bool edit_state(const std::string& file, const std::function<void(nlohmann::json&)>& change) {
  return sim::update_doc(file, [&](nlohmann::json& doc) {
    if (doc.is_null())
      doc = nlohmann::json::object();
    change(doc);
    return true;
  });
}

void put_state_bytes(const std::string& file, const std::optional<std::string>& bytes) {
  const auto path = sim::machine_root() / file;
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (bytes)
    std::ofstream(path, std::ios::binary | std::ios::trunc) << *bytes;
}

} // namespace testsupport
