#include "diag/diag_runner.hpp"

#include <algorithm>
#include <limits>

#include "common/json_strict.hpp"
#include "common/override_slot.hpp"
#include "diag/check_table.hpp"
#include "diag/diag_clock.hpp"
#include "diag/diag_state.hpp"
#include "diag/diag_store.hpp"
#include "diag/process_names.hpp"
#include "diag/startup_check.hpp"
#include "diag/strikes.hpp"
#include "engine_setup/engine_presence.hpp"
#include "engine_setup/render_devices.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "platform/time.hpp"

namespace aurvik {
namespace {

common::OverrideSlot<std::string>& program_override() {
  static auto* slot = new common::OverrideSlot<std::string>;
  return *slot;
}

// None when the path of the program's own executable cannot be determined.
std::optional<std::string> child_program() {
  if (auto program = program_override().get())
    return program->empty() ? std::nullopt : program;
  const auto exe = platform::current_exe_path();
  if (exe.empty())
    return std::nullopt;
  return exe.string();
}

std::optional<std::string> non_empty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

uint32_t capped_ms(uint64_t ms) {
  return uint32_t(std::min<uint64_t>(ms, std::numeric_limits<uint32_t>::max()));
}

bool is_utf8(const std::string& line) { return platform::sanitize_utf8(line) == line; }

// Ends the child and waits for it, bounded: a child that will not go is left
// to the system rather than holding the run.
void end_child(platform::Process& child) {
  child.terminate(1);
  (void)child.wait(CHILD_EXIT_WAIT_MS);
}

} // namespace

nlohmann::ordered_json diag_result_value(const DiagResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["findings"] = nlohmann::ordered_json::array();
  for (const Finding& f : result.findings)
    out["findings"].push_back(finding_value(f));
  out["checks"] = result.checks;
  out["ms"] = result.ms;
  return out;
}

std::string diag_result_json(const DiagResult& result) {
  return common::dump_compact(diag_result_value(result));
}

std::vector<std::string> expire_and_skip_list(Stored& stored, uint64_t now) {
  std::erase_if(stored.off_until, [now](const auto& entry) { return entry.second <= now; });
  std::vector<std::string> skip;
  for (const auto& [code, until] : stored.off_until)
    skip.push_back(code);
  for (const std::string& code : stored.flags_off)
    if (!stored.off_until.contains(code))
      skip.push_back(code);
  return skip;
}

std::vector<std::string> diag_child_args(bool unclean, uint64_t crashes,
                                         const std::vector<std::string>& skip,
                                         const std::optional<std::string>& resource_dir) {
  std::string joined;
  for (const std::string& code : skip)
    joined += (joined.empty() ? "" : ",") + code;
  return {"--diag-child", unclean ? "1" : "0", std::to_string(crashes), joined,
          resource_dir.value_or("")};
}

std::optional<ChildRun> read_diag_child(const std::string& program,
                                        const std::vector<std::string>& args) {
  platform::ProcessOptions options;
  options.program = program;
  options.args = args;
  options.below_normal_priority = true;
  options.pipe_stdout = true;
  auto started = platform::start_process(options);
  if (!started)
    return std::nullopt;
  platform::Process& child = started.value();

  ChildRun run;
  const uint64_t deadline = platform::monotonic_ms() + DIAG_CHILD_DEADLINE_SECS * 1000;
  for (std::string line;;) {
    const uint64_t now = platform::monotonic_ms();
    if (now >= deadline)
      break;
    // A time-out, the end of the output or a line that is not UTF-8 end the
    // reading; what came before it stays. An over-long line is one malformed
    // line among others: the checks after it still report.
    const platform::ReadStatus read = child.read_line(line, deadline - now, CHILD_LINE_MAX);
    if (read == platform::ReadStatus::TooLong)
      continue;
    if (read != platform::ReadStatus::Line || !is_utf8(line))
      break;
    take_child_line(run.output, line);
    if (run.output.ended)
      break;
  }

  if (run.output.ended) {
    if (!child.wait(CHILD_EXIT_WAIT_MS))
      end_child(child);
  } else {
    end_child(child);
    run.strike = run.output.started;
  }
  return run;
}

std::vector<CheckRecord> run_checks_in_process(const CheckContext& ctx,
                                               const std::vector<std::string>& skip) {
  std::vector<CheckRecord> records;
  for (const CheckEntry& entry : CHECK_TABLE) {
    if (std::find(skip.begin(), skip.end(), entry.code) != skip.end())
      continue;
    const uint64_t before = platform::monotonic_ns();
    std::optional<Finding> finding = entry.check(ctx);
    const uint64_t after = platform::monotonic_ns();
    records.push_back({std::string(entry.code),
                       capped_ms(after > before ? (after - before) / 1000000 : 0),
                       std::move(finding)});
  }
  return records;
}

DiagResult run_diagnostics(const platform::AppHandle& app) {
  const uint64_t start = platform::monotonic_ms();
  DiagState& state = app->state<DiagState>();
  Stored snapshot = load_diag_store(app);
  const uint64_t now = diag_unix_now();
  const std::vector<std::string> skip = expire_and_skip_list(snapshot, now);
  const bool unclean = state.unclean_exit.get();
  std::vector<uint64_t> recent = snapshot.crashes;
  keep_recent_crashes(recent, now);
  const uint64_t crashes = recent.size();

  std::vector<CheckRecord> records;
  std::optional<GoodReport> good;
  std::optional<std::string> strike;
  std::optional<ChildRun> child;
  if (auto program = child_program())
    child = read_diag_child(*program,
                            diag_child_args(unclean, crashes, skip, non_empty(app->resource_dir)));
  if (child) {
    records = std::move(child->output.records);
    good = std::move(child->output.good);
    strike = std::move(child->strike);
  } else {
    CheckContext ctx;
    ctx.processes = running_process_names();
    ctx.good = snapshot.good;
    ctx.data_dir = non_empty(app->data_dir);
    ctx.resource_dir = non_empty(app->resource_dir);
    if (const auto exe = platform::current_exe_path(); !exe.empty())
      ctx.exe_path = platform::windows_path(exe);
    ctx.good_engine = snapshot.good_engine;
    ctx.crashes = crashes;
    ctx.unclean = unclean;
    records = run_checks_in_process(ctx, skip);
    good = GoodReport{list_render_devices().second, engine_version()};
  }

  // The outcome goes onto diag.json as it is now, not onto the copy read at
  // the start: whatever another thread saved during the child's run (a day
  // count, a crash, the flags) is kept.
  std::vector<Finding> findings = with_diag_store(app, [&](Stored& stored) {
    (void)expire_and_skip_list(stored, now);
    if (strike)
      add_strike(stored, *strike, now);
    return merge_check_records(stored, state, records, good, now);
  });
  state.last_run.set(platform::monotonic_ms());

  DiagResult result;
  result.findings = std::move(findings);
  result.checks = records.size();
  result.ms = capped_ms(platform::monotonic_ms() - start);
  return result;
}

void set_diag_child_program_for_tests(std::optional<std::string> program) {
  program_override().set(std::move(program));
}

} // namespace aurvik
