#pragma once
// The record kept in diag.json: what the diagnostics must remember between
// runs of the program (day counters, unclean exits, the last good engine
// state, strikes and switch-offs, the remote check flags).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace aurvik {

// shown, fixed, dismissed; each stops at the largest 32-bit value.
using DayCounts = std::array<uint32_t, 3>;
enum class DayCounter : uint8_t { Shown = 0, Fixed = 1, Dismissed = 2 };

// Check code to its counters. The order in which a save writes the codes is
// not part of the format.
using CountsMap = std::map<std::string, DayCounts>;

struct Stored {
  std::string day;
  CountsMap counts;
  std::vector<std::pair<std::string, CountsMap>> pending; // oldest first
  std::vector<uint64_t> crashes;                          // Unix seconds, oldest first
  std::vector<std::string> good;
  std::optional<std::string> good_engine;
  std::map<std::string, uint8_t> strikes;
  std::map<std::string, uint64_t> off_until;
  std::vector<std::string> flags_off;
  std::vector<std::string> flags_live;
  uint64_t flags_at = 0;

  bool operator==(const Stored&) const = default;
};

// Reads the text of diag.json. Refuses anything that is not exactly a stored
// record: a missing "day", "counts", "pending" or "crashes", a member given
// twice, a value of the wrong type or width, trailing bytes. Members of other
// names are skipped. The array form (values in member order) is accepted too.
platform::Result<Stored, std::string> parse_stored(std::string_view text);

// The file's text: compact JSON, members in their declared order.
std::string stored_json(const Stored& stored);

} // namespace aurvik
