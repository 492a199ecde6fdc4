// aurvik-machine: creates a simulated machine, prints its state and puts it in
// the conditions a test or a person wants to see the program in.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine.hpp"
#include "sim_machine.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int EXIT_USAGE = 2;

int usage() {
  std::fprintf(stderr, "usage: aurvik-machine create [--scenario FILE] DIR\n"
                       "       aurvik-machine show DIR [KEY...]\n"
                       "       aurvik-machine set DIR CONDITION...\n"
                       "conditions:\n");
  for (const sim::ConditionKind& kind : sim::condition_kinds())
    std::fprintf(stderr, "  %.*s\n", int(kind.usage.size()), kind.usage.data());
  return EXIT_USAGE;
}

// Every later call of the machine's functions works on DIR.
fs::path use_machine(const std::string& dir) {
  std::error_code ec;
  fs::path root = fs::absolute(dir, ec);
  ::setenv("AURVIK_MACHINE", root.c_str(), 1);
  sim::reset_machine_cache();
  return root;
}

// show and set work on an existing machine only; they never make one up.
bool is_machine(const fs::path& root) {
  std::error_code ec;
  for (const char* file : {"settings.json", "registry.json", "services.json", "audio.json"})
    if (fs::exists(root / file, ec))
      return true;
  return false;
}

int no_machine(const fs::path& root) {
  std::fprintf(stderr,
               "aurvik-machine: %s holds no machine (make one with: aurvik-machine create %s)\n",
               root.c_str(), root.c_str());
  return 1;
}

int create(const std::vector<std::string>& args) {
  std::string scenario_file, dir;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--scenario" && i + 1 < args.size())
      scenario_file = args[++i];
    else if (dir.empty() && !args[i].empty() && args[i][0] != '-')
      dir = args[i];
    else
      return usage();
  }
  if (dir.empty())
    return usage();
  sim::Scenario scenario;
  if (!scenario_file.empty()) {
    std::ifstream in(scenario_file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "aurvik-machine: cannot read the scenario file %s\n",
                   scenario_file.c_str());
      return 1;
    }
    const sim::json j = sim::json::parse(in, nullptr, false);
    if (j.is_discarded()) {
      std::fprintf(stderr, "aurvik-machine: %s: not valid JSON\n", scenario_file.c_str());
      return EXIT_USAGE;
    }
    try {
      scenario = sim::scenario_from_json(j);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "aurvik-machine: %s: %s\n", scenario_file.c_str(), e.what());
      return EXIT_USAGE;
    }
  }
  const fs::path root = use_machine(dir);
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) {
    std::fprintf(stderr, "aurvik-machine: cannot create %s: %s\n", root.c_str(),
                 ec.message().c_str());
    return 1;
  }
  try {
    sim::create_machine(root, scenario);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "aurvik-machine: %s: %s\n", scenario_file.c_str(), e.what());
    return EXIT_USAGE;
  }
  std::printf("created machine %s\n", root.c_str());
  return 0;
}

// The whole machine, or only the registry below the keys given
// ("HKLM\\SOFTWARE\\EqualizerAPO"), each as sorted text.
int show(const std::vector<std::string>& args) {
  if (args.empty())
    return usage();
  const fs::path root = use_machine(args[0]);
  if (!is_machine(root))
    return no_machine(root);
  if (args.size() == 1) {
    std::fputs(sim::describe_machine().c_str(), stdout);
    return 0;
  }
  for (size_t i = 1; i < args.size(); ++i)
    std::fputs(sim::describe_registry(args[i]).c_str(), stdout);
  return 0;
}

int set(const std::vector<std::string>& args) {
  if (args.size() < 2)
    return usage();
  const fs::path root = use_machine(args[0]);
  if (!is_machine(root))
    return no_machine(root);
  const sim::ConditionResult r =
      sim::apply_condition(std::vector<std::string>(args.begin() + 1, args.end()));
  if (r.code != 0) {
    std::fprintf(stderr, "aurvik-machine: %s\n", r.message.c_str());
    if (r.code == EXIT_USAGE)
      usage();
  }
  return r.code;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    return usage();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "create")
    return create(args);
  if (command == "show")
    return show(args);
  if (command == "set")
    return set(args);
  return usage();
}
