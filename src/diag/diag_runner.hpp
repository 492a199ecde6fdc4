#pragma once
// One diagnostic run of the desktop program: the checks run in a hidden child
// of the program's own executable ("--diag-child"), whose lines are read for
// at most DIAG_CHILD_DEADLINE_SECS; only when no child can be started do they
// run on the caller's thread. The outcome is merged, diag.json updated and the
// result returned.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "diag/check_context.hpp"
#include "diag/child_lines.hpp"
#include "diag/finding.hpp"
#include "diag/stored.hpp"
#include "platform/app.hpp"

namespace aurvik {

inline constexpr uint64_t DIAG_CHILD_DEADLINE_SECS = 10;
// A line longer than this is dropped as malformed; the reading goes on.
inline constexpr size_t CHILD_LINE_MAX = 1024 * 1024;
// How long a child that wrote "end", or was ended, may take to exit before it
// is ended (again).
inline constexpr uint64_t CHILD_EXIT_WAIT_MS = 2000;

struct DiagResult {
  std::vector<Finding> findings;
  uint64_t checks = 0; // records merged: accepted "done" lines, or checks run in process
  uint32_t ms = 0;     // the whole run
};

// {"findings":[...],"checks":n,"ms":n}
nlohmann::ordered_json diag_result_value(const DiagResult& result);
std::string diag_result_json(const DiagResult& result);

// Removes the switched-off codes whose time has come (at or before `now`) and
// returns the skip list: the codes still off, then the remote "off" codes not
// among them.
std::vector<std::string> expire_and_skip_list(Stored& stored, uint64_t now);

// The child's arguments: "--diag-child", the unclean flag, the recent unclean
// exits, the skip list joined with "," and the resource folder ("" for none).
std::vector<std::string> diag_child_args(bool unclean, uint64_t crashes,
                                         const std::vector<std::string>& skip,
                                         const std::optional<std::string>& resource_dir);

// What reading one child gave; `strike` names the check it was running when
// the reading stopped for any reason but "end".
struct ChildRun {
  ChildOutput output;
  std::optional<std::string> strike;
};
// Starts the program hidden at below-normal priority and reads its lines until
// "end", the deadline, the end of its output or a line that is not UTF-8; an
// over-long line is dropped. Every wait on it is bounded. None when it cannot
// be started.
std::optional<ChildRun> read_diag_child(const std::string& program,
                                        const std::vector<std::string>& args);

// The checks of the table not in `skip`, on this thread, one record each.
std::vector<CheckRecord> run_checks_in_process(const CheckContext& ctx,
                                               const std::vector<std::string>& skip);

// The run. Never fails. Needs DiagState registered on the handle.
DiagResult run_diagnostics(const platform::AppHandle& app);

// The executable the runner starts as its child: the program's own unless a
// test of this process names another ("" stands for a program whose path
// cannot be determined).
void set_diag_child_program_for_tests(std::optional<std::string> program);

} // namespace aurvik
