#include "engine_setup/repair_files.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_strict.hpp"
#include "common/unicode_space.hpp"
#include "platform/text.hpp"

namespace aurvik {
namespace {

// Lines split at line feeds, a carriage return before one dropped; `ended`
// tells whether the last line had its line feed.
std::vector<std::string_view> split_lines(std::string_view text, bool* last_ended = nullptr) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool ended = end != std::string_view::npos;
    if (!ended)
      end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (ended && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    if (last_ended)
      *last_ended = ended;
    start = end + 1;
  }
  return lines;
}

// The first `max` characters (code points) of valid UTF-8 text.
std::string first_chars(std::string_view text, size_t max) {
  size_t at = 0, count = 0;
  while (at < text.size() && count < max) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    at += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  return std::string(text.substr(0, std::min(at, text.size())));
}

std::optional<uint64_t> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  if (text.empty() || text.size() > 20)
    return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    const uint64_t digit = uint64_t(c - '0');
    if (value > (UINT64_MAX - digit) / 10)
      return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

} // namespace

const char* repair_action_word(RepairAction action) {
  return action == RepairAction::Detach ? "detach" : "restart";
}

std::string repair_last_file(RepairAction action) {
  return std::string("repair.") + repair_action_word(action) + ".last";
}

RepairRequest parse_repair_request(std::string_view text) {
  // Whatever the file holds, only valid text is looked at.
  const std::string clean = platform::sanitize_utf8(std::string(text));
  const auto lines = split_lines(clean);
  RepairRequest r;
  if (!lines.empty() && common::trim_unicode_space(lines[0]) == "detach")
    r.action = RepairAction::Detach;
  if (lines.size() > 1)
    r.device = first_chars(common::trim_unicode_space(lines[1]), REPAIR_DEVICE_MAX_CHARS);
  return r;
}

std::string repair_request_text(std::string_view action, std::string_view device) {
  return std::string(action) + "\n" + std::string(device) + "\n";
}

std::string repair_done_text(RepairAction action, std::string_view result, int64_t unix_seconds) {
  return std::string(repair_action_word(action)) + "\n" + std::string(result) + "\n" +
         std::to_string(unix_seconds < 0 ? 0 : unix_seconds) + "\n";
}

std::optional<bool> repair_answer(std::string_view text, std::string_view asked_action,
                                  int64_t requested_at) {
  bool last_ended = false;
  const auto lines = split_lines(text, &last_ended);
  // The task writes the file whole; anything short of three ended lines is a
  // file still being written, or not the task's.
  if (lines.size() < 3 || (lines.size() == 3 && !last_ended))
    return std::nullopt;
  if (lines[0] != asked_action)
    return std::nullopt;
  auto taken = parse_decimal(lines[2]);
  if (!taken || (requested_at > 0 && *taken < uint64_t(requested_at)))
    return std::nullopt; // an answer to an earlier request
  return lines[1] == "ok";
}

uint64_t parse_repair_last(std::string_view text) {
  return parse_decimal(common::trim_unicode_space(text)).value_or(0);
}

bool repair_too_soon(int64_t now, uint64_t last) {
  const uint64_t n = now < 0 ? 0 : uint64_t(now);
  // A time after now is none: taken as "no time passed", a clock set back or
  // a planted file would refuse every repair until that time came.
  if (last > n)
    return false;
  return n - last < REPAIR_COOL_DOWN_S;
}

std::string repair_outcome_json(std::string_view how, std::string_view device) {
  nlohmann::ordered_json o;
  o["how"] = std::string(how);
  o["device"] = std::string(device);
  return common::dump_compact(o);
}

} // namespace aurvik
