// taskkill.exe of the simulated machine: "/IM NAME /F" ends every process of
// the machine with that image name, the program's own processes (by their
// pids) and the machine's listed extra processes alike.
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "machine.hpp"
#include "proc_registry.hpp"
#include "standin_common.hpp"
#include "tool_log.hpp"

namespace {

// taskkill's exit codes: 0 when it ended something, 128 when no process has
// that name, 1 for a usage error.
constexpr int TASKKILL_NOT_FOUND = 128;
constexpr int TASKKILL_USAGE = 1;

int kill_by_image(const std::string& image) {
  int ended = 0;
  for (const auto& [pid, name] : sim::registered_processes()) {
    if (!standin::ascii_iequals(name, image) || pid == ::getpid())
      continue;
    if (::kill(pid, SIGKILL) == 0) {
      std::printf("SUCCESS: The process \"%s\" with PID %d has been terminated.\n", name.c_str(),
                  int(pid));
      ++ended;
    }
  }
  sim::update_doc("processes.json", [&](sim::json& doc) {
    if (!doc.is_object() || !doc.contains("processes") || !doc["processes"].is_array())
      return false;
    sim::json kept = sim::json::array();
    bool changed = false;
    for (const auto& p : doc["processes"]) {
      if (p.is_string() && standin::ascii_iequals(p.get<std::string>(), image)) {
        std::printf("SUCCESS: The process \"%s\" has been terminated.\n",
                    p.get<std::string>().c_str());
        ++ended;
        changed = true;
      } else {
        kept.push_back(p);
      }
    }
    doc["processes"] = kept;
    return changed;
  });
  if (ended == 0) {
    std::printf("ERROR: The process \"%s\" not found.\n", image.c_str());
    return TASKKILL_NOT_FOUND;
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string image;
  bool force = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (standin::ascii_iequals(args[i], "/IM") && i + 1 < args.size())
      image = args[++i];
    else if (standin::ascii_iequals(args[i], "/F"))
      force = true;
  }
  int code = TASKKILL_USAGE;
  if (image.empty() || !force)
    std::fprintf(stderr, "ERROR: Invalid syntax. This stand-in takes /IM NAME /F.\n");
  else
    code = kill_by_image(image);
  sim::log_tool_call("taskkill.exe", args, code);
  return code;
}
