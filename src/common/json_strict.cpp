#include "common/json_strict.hpp"

#include <limits>
#include <set>
#include <vector>

namespace common {
namespace {

// drop_depth: the depth of the values that a duplicate member inside them
// drops (-1: every duplicate refuses the whole text). refuses: which repeats
// count at all (none: every one).
template <class J> std::optional<J> parse_strict_impl(std::string_view text, int drop_depth = -1,
                                                      RepeatRefuses refuses = nullptr) {
  // The default parser quietly skips a byte-order mark; these files never have one.
  if (text.size() >= 3 && uint8_t(text[0]) == 0xEF && uint8_t(text[1]) == 0xBB &&
      uint8_t(text[2]) == 0xBF)
    return std::nullopt;
  // The parser takes a NUL byte for the end of the input and would accept
  // anything after it; JSON text never holds a raw one.
  if (text.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  bool in_droppable = false, drop = false; // inside a value at drop_depth; it repeats a member
  auto cb = [&](int depth, typename J::parse_event_t event, J& parsed) {
    using E = typename J::parse_event_t;
    const bool at_drop_depth = depth == drop_depth;
    if (event == E::object_start || event == E::array_start) {
      if (event == E::object_start)
        keys.emplace_back();
      if (at_drop_depth)
        in_droppable = true, drop = false;
    } else if (event == E::object_end || event == E::array_end) {
      if (event == E::object_end && !keys.empty())
        keys.pop_back();
      if (at_drop_depth) {
        in_droppable = false;
        if (drop) {
          drop = false;
          return false; // the parser leaves this value out
        }
      }
    } else if (event == E::key && !keys.empty()) {
      const auto& name = parsed.template get_ref<const std::string&>();
      if (!keys.back().insert(name).second && (!refuses || refuses(depth, name)))
        (in_droppable ? drop : duplicate) = true;
    }
    return true;
  };
  J doc = J::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/false);
  if (doc.is_discarded() || duplicate)
    return std::nullopt;
  return doc;
}

} // namespace

std::optional<json> parse_strict(std::string_view text) { return parse_strict_impl<json>(text); }
std::optional<ordered_json> parse_strict_ordered(std::string_view text) {
  return parse_strict_impl<ordered_json>(text);
}
std::optional<json> parse_strict_dropping(std::string_view text, int depth) {
  return parse_strict_impl<json>(text, depth);
}
std::optional<json> parse_strict_repeats(std::string_view text, RepeatRefuses refuses) {
  return parse_strict_impl<json>(text, -1, refuses);
}

std::optional<uint64_t> as_u64(const json& v) {
  if (v.is_number_unsigned())
    return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0)
    return uint64_t(v.get<int64_t>());
  return std::nullopt;
}
std::optional<uint32_t> as_u32(const json& v) {
  auto u = as_u64(v);
  if (!u || *u > std::numeric_limits<uint32_t>::max())
    return std::nullopt;
  return uint32_t(*u);
}
std::optional<int64_t> as_i64(const json& v) {
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
      return std::nullopt;
    return int64_t(v.get<uint64_t>());
  }
  if (v.is_number_integer())
    return v.get<int64_t>();
  return std::nullopt;
}

std::string dump_compact(const json& v) {
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}
std::string dump_compact(const ordered_json& v) {
  return v.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}
std::string dump_pretty(const json& v) {
  return v.dump(2, ' ', false, json::error_handler_t::replace);
}
std::string dump_pretty(const ordered_json& v) {
  return v.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

} // namespace common
