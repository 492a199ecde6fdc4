#include "diag/diag_child.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "common/json_strict.hpp"
#include "common/system_paths.hpp"
#include "diag/diag_store.hpp"
#include "diag/process_names.hpp"
#include "engine_setup/engine_presence.hpp"
#include "engine_setup/render_devices.hpp"
#include "platform/env.hpp"
#include "platform/time.hpp"

namespace aurvik {

CheckContext build_child_context(const DiagChildParams& params) {
  CheckContext ctx;
  ctx.data_dir = appdata_data_folder();
  // The store is read through the same loader as the desktop program's, on a
  // handle that only names the folder; no shell exists in this mode.
  auto folder_only = std::make_shared<platform::App>();
  if (ctx.data_dir)
    folder_only->data_dir = *ctx.data_dir;
  Stored stored = ctx.data_dir ? load_diag_store(folder_only) : Stored{};
  ctx.good = std::move(stored.good);
  ctx.good_engine = std::move(stored.good_engine);
  ctx.processes = running_process_names();
  if (const auto exe = platform::current_exe_path(); !exe.empty())
    ctx.exe_path = platform::windows_path(exe);
  ctx.resource_dir = params.resource_dir;
  ctx.crashes = params.unclean_exits;
  ctx.unclean = params.unclean;
  return ctx;
}

std::string good_state_json(const std::vector<std::string>& devices,
                            const std::optional<std::string>& engine) {
  nlohmann::ordered_json good = nlohmann::ordered_json::object();
  good["d"] = devices;
  good["e"] = engine ? nlohmann::ordered_json(*engine) : nlohmann::ordered_json(nullptr);
  return common::dump_compact(good);
}

void write_child_run(std::span<const CheckEntry> table, const CheckContext& ctx,
                     const std::vector<std::string>& skip,
                     const std::function<std::string()>& good_json, const ChildLineSink& out) {
  for (const CheckEntry& entry : table) {
    if (std::find(skip.begin(), skip.end(), entry.code) != skip.end())
      continue;
    const std::string code(entry.code);
    // The "start" line has left the process before the check begins, so a
    // check that hangs is known by the last "start" without its "done".
    out("start " + code + "\n");
    const uint64_t before = platform::monotonic_ns();
    const std::optional<Finding> finding = entry.check(ctx);
    const uint64_t after = platform::monotonic_ns();
    const uint64_t ms = after > before ? (after - before) / 1000000 : 0;
    out("done " + code + " " + std::to_string(ms) + " " +
        (finding ? finding_json(*finding) : std::string("null")) + "\n");
  }
  out("good " + good_json() + "\n");
  out("end\n");
}

void run_diag_child(const DiagChildParams& params) {
  const CheckContext ctx = build_child_context(params);
  // The child is single-threaded, so standard output is its own from the
  // first line to the last. A failed write (the runner closed the pipe after
  // its deadline) is ignored: the walk goes on and the exit code stays 0.
  const ChildLineSink to_stdout = [](std::string_view line) {
    (void)std::fwrite(line.data(), 1, line.size(), stdout);
    (void)std::fflush(stdout);
  };
  write_child_run(
      CHECK_TABLE, ctx, params.skip,
      [] { return good_state_json(list_render_devices().second, engine_version()); }, to_stdout);
}

} // namespace aurvik
