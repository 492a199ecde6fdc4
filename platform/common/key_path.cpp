#include "key_path.hpp"

namespace platform::reg {

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos)
      end = path.size();
    if (end > start)
      parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string join_path(const std::vector<std::string_view>& parts) {
  std::string out;
  for (auto p : parts) {
    if (!out.empty())
      out.push_back('\\');
    out.append(p);
  }
  return out;
}

std::string child_path(const std::string& parent, std::string_view sub) {
  std::string s = join_path(split_path(sub));
  if (s.empty())
    return parent;
  if (parent.empty())
    return s;
  return parent + "\\" + s;
}

} // namespace platform::reg
