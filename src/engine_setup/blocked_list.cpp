#include "engine_setup/blocked_list.hpp"

#include "common/unicode_space.hpp"
#include "engine_setup/machine_data.hpp"
#include "engine_setup/setup_log.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/text.hpp"

namespace aurvik {

std::string blocked_file_path() { return join_windows_path(machine_data_dir(), BLOCKED_FILE_NAME); }

std::vector<std::string> parse_blocked_lines(std::string_view text) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    line = common::trim_unicode_space(line);
    if (!line.empty() && line.front() != '#')
      entries.emplace_back(line);
    start = end + 1;
  }
  return entries;
}

std::string blocked_file_text(const std::vector<std::string>& entries) {
  std::string out = std::string(BLOCKED_FILE_COMMENT) + "\n";
  for (size_t i = 0; i < entries.size(); ++i)
    out += (i ? "\n" : "") + entries[i];
  return out + "\n";
}

BlockedFile read_blocked_file() {
  const auto path = platform::host_path(blocked_file_path());
  // Never through a link planted at the name: the elevated runs read it.
  auto text = platform::read_plain_file(path, BLOCKED_FILE_MAX_BYTES);
  if (text)
    return {parse_blocked_lines(*text), std::nullopt};
  if (text.error().code == platform::ERROR_FILE_NOT_FOUND_CODE ||
      text.error().code == platform::ERROR_PATH_NOT_FOUND_CODE)
    return {};
  return {{}, data_file_line(BLOCKED_FILE_NAME, path, text.error(), "unreadable")};
}

std::vector<std::string> read_blocked_list() {
  std::vector<std::string> entries;
  // A line that is not UTF-8 names no device; the others still do.
  for (std::string& line : read_blocked_file().lines)
    if (platform::sanitize_utf8(line) == line)
      entries.push_back(std::move(line));
  return entries;
}

void log_blocked_file_refusal() {
  if (auto refused = read_blocked_file().refused)
    setup_log(*refused);
}

} // namespace aurvik
