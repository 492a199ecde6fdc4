/*
 * Takes the process from raw arguments to its exit code. process_entry cleans the arguments to
 * valid UTF-8, run_mode gives them to the first mode that applies, and the code it returns ends
 * the process. The order of the tests matters: the desktop application comes last and takes
 * whatever the others left.
 */
#include "entry/process_entry.hpp"

#include <algorithm>
#include <cstdio>

#include "common/decimal.hpp"
#include "platform/env.hpp"
#include "platform/init.hpp"
#include "platform/text.hpp"

namespace aurvik {
namespace {

bool has_arg(const std::vector<std::string>& args, const char* sw) {
  // Whole arguments, byte for byte: no case folding, no "=value", no abbreviation.
  return std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), sw) != args.end();
}

} // namespace

// For "--diag-child 1 3 a,,b /res" this gives unclean set, 3 unclean exits, the skips "a" and "b",
// and "/res" as the resource folder.
DiagChildParams parse_diag_child_params(const std::vector<std::string>& args, size_t flag_index) {
  DiagChildParams p;
  auto at = [&](size_t k) -> const std::string* {
    return flag_index + k < args.size() ? &args[flag_index + k] : nullptr;
  };
  if (auto a = at(1))
    p.unclean = *a == "1";
  if (auto a = at(2))
    p.unclean_exits = common::parse_u64_decimal(*a).value_or(0);
  if (auto a = at(3)) {
    size_t start = 0;
    // At a start equal to the size, comma becomes the size too and the next start passes it, so an
    // empty list or trailing comma ends the loop without adding an entry.
    while (start <= a->size()) {
      size_t comma = a->find(',', start);
      if (comma == std::string::npos)
        comma = a->size();
      if (comma > start)
        p.skip.push_back(a->substr(start, comma - start));
      start = comma + 1;
    }
  }
  if (auto a = at(4); a && !a->empty())
    p.resource_dir = *a;
  return p;
}

int run_mode(const std::vector<std::string>& args, const Modes& modes) {
  if (modes.diag_child) {
    // The search starts after the program's own name, or at the beginning when there are no
    // arguments at all.
    auto it = std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), "--diag-child");
    if (it != args.end()) {
      modes.diag_child(parse_diag_child_params(args, size_t(it - args.begin())));
      std::fflush(stdout);
      return 0;
    }
  }
  if (modes.reapply && has_arg(args, "--reapply")) {
    const int code = modes.reapply();
    std::fflush(stdout);
    return code;
  }
  if (modes.engine_setup) {
    // Called whatever the switches are; an unhandled result falls through to the desktop.
    auto [handled, code] = modes.engine_setup(args);
    if (handled) {
      std::fflush(stdout);
      return code;
    }
  }
  if (modes.desktop)
    return modes.desktop(args);
  // Only a build without a shell (AURVIK_DESKTOP off) gets here.
  std::fprintf(stderr, "aurvik: this build has no desktop application; "
                       "only the command-line modes run.\n");
  return 0;
}

[[noreturn]] void process_entry(int argc, char** argv) {
  platform::ignore_broken_pipe_signals();
  std::vector<std::string> args;
  for (const std::string& a : platform::process_arguments(argc, argv))
    args.push_back(platform::sanitize_utf8(a)); // lossy, as the system splits it
  const int code = run_mode(args, available_modes());
  platform::quick_exit_process(code);
}

} // namespace aurvik
