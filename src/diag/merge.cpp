#include "diag/merge.hpp"

#include <algorithm>
#include <limits>

#include "diag/check_table.hpp"
#include "diag/day_counts.hpp"
#include "diag/strikes.hpp"

namespace aurvik {
namespace {

bool contains(const std::vector<std::string>& list, std::string_view code) {
  return std::find(list.begin(), list.end(), code) != list.end();
}

bool is_shadow_code(std::string_view code) {
  return std::find(SHADOW_CODES.begin(), SHADOW_CODES.end(), code) != SHADOW_CODES.end();
}

} // namespace

std::vector<Finding> merge_check_records(Stored& stored, DiagState& state,
                                         const std::vector<CheckRecord>& records,
                                         const std::optional<GoodReport>& good, uint64_t now) {
  std::vector<Finding> reported;
  state.seen.with([&](auto& seen) {
    for (const CheckRecord& record : records) {
      if (record.ms > SLOW_CHECK_MS)
        add_strike(stored, record.code, now);
      else
        stored.strikes.erase(record.code);

      const CheckEntry* row = find_check(record.code);
      if (!row)
        continue;
      if (!record.finding) {
        seen.erase(record.code);
        continue;
      }
      uint8_t& runs = seen[record.code];
      if (runs < std::numeric_limits<uint8_t>::max())
        ++runs;
      if (runs < row->confirmations)
        continue; // held back until it has shown up in enough runs in a row
      Finding shown = *record.finding;
      shown.shadow = is_shadow_code(record.code) && !contains(stored.flags_live, record.code);
      reported.push_back(std::move(shown));
    }
  });

  // Only a state that looks healthy becomes the one later runs compare against.
  const bool healthy = std::all_of(reported.begin(), reported.end(),
                                   [](const Finding& f) { return f.shadow || f.level == "info"; });
  if (good && !good->devices.empty() && healthy) {
    stored.good = good->devices;
    stored.good_engine = good->engine;
  }

  state.counted.with([&](auto& counted) {
    for (const Finding& f : reported) {
      if (contains(counted, f.id))
        continue;
      counted.push_back(f.id);
      bump_day_count(stored, f.id, DayCounter::Shown);
    }
  });
  return reported;
}

} // namespace aurvik
