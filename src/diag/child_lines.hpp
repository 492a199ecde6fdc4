#pragma once
// The runner's side of the diagnostic child's line protocol: what one line
// adds to a run. Lines of any content are taken; what the protocol does not
// describe is dropped without a trace.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/finding.hpp"
#include "diag/merge.hpp"

namespace aurvik {

// The most device ids and engine-version characters taken from a "good" line.
inline constexpr size_t GOOD_DEVICES_MAX = 64;
inline constexpr size_t GOOD_ENGINE_MAX_CHARS = 32;

// What the lines of one child have given so far.
struct ChildOutput {
  std::vector<CheckRecord> records;   // accepted "done" lines, in arrival order
  std::optional<GoodReport> good;     // the last readable "good" line
  std::optional<std::string> started; // the last "start" not yet followed by a "done"
  bool ended = false;                 // "end" has come
};

// Handles one line (without its line feed; valid UTF-8).
void take_child_line(ChildOutput& out, std::string_view line);

// A "done" line's finding: the object form (text "id" and "level", optional
// "fix" and "detail" as text or null, optional bool "shadow", other members
// ignored, none given twice) or the array form [id, level, fix, detail(, shadow)].
// None for "null" and for anything else.
std::optional<Finding> parse_child_finding(std::string_view text);

} // namespace aurvik
