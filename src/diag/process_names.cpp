#include "diag/process_names.hpp"

#include "platform/process.hpp"

namespace aurvik {

std::vector<std::string> running_process_names() {
  auto snapshot = platform::process_snapshot();
  if (!snapshot)
    return {};
  std::vector<std::string> names;
  names.reserve(snapshot->size());
  for (const auto& name : *snapshot)
    names.push_back(process_name_key(name));
  return names;
}

} // namespace aurvik
