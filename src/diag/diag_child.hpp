#pragma once
// The diagnostic child: the mode in which the executable runs the checks one
// after another and reports each on standard output, one line at a time, for
// the runner of the desktop program to read:
//   "start <code>"                     just before a check runs
//   "done <code> <ms> <finding|null>"  just after it returned
//   "good {"d":[...],"e":...}"         once, after the walk over the table
//   "end"                              last
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diag/check_context.hpp"
#include "diag/check_table.hpp"

namespace aurvik {

// The four parameters, taken by position after the first "--diag-child".
struct DiagChildParams {
  bool unclean = false;
  uint64_t unclean_exits = 0;
  std::vector<std::string> skip;
  std::optional<std::string> resource_dir;
  bool operator==(const DiagChildParams&) const = default;
};

// The context as the child fills it: the store's good state read from
// %APPDATA%\pro.pelloran.aurvik\diag.json (never written), the process list
// and the executable's path.
CheckContext build_child_context(const DiagChildParams& params);

// {"d":[ids],"e":version|null}, compact, "d" first.
std::string good_state_json(const std::vector<std::string>& devices,
                            const std::optional<std::string>& engine);

// Receives one complete line, its line feed included; writes and flushes it.
using ChildLineSink = std::function<void(std::string_view line)>;

// The walk: every entry of `table` whose code is not in `skip`, in order,
// then the "good" line (from `good_json`, taken after the last check) and "end".
void write_child_run(std::span<const CheckEntry> table, const CheckContext& ctx,
                     const std::vector<std::string>& skip,
                     const std::function<std::string()>& good_json, const ChildLineSink& out);

// The mode itself, on the real table and standard output. Returns when "end"
// is written; the process entry then ends the process with exit code 0.
void run_diag_child(const DiagChildParams& params);

} // namespace aurvik
