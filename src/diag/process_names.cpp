#include "diag/process_names.hpp"

#include "platform/process.hpp"

namespace aurvik {

std::string process_name_key(const std::string& name) {
  std::string out = name.substr(0, name.find('\0'));
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z')
      ch = char(ch - 'A' + 'a');
  return out;
}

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
