#include "standin_support.hpp"

#include <fstream>
#include <sstream>

#include "build_settings.hpp"
#include "machine_fixture.hpp"
#include "sim_machine.hpp"

namespace fs = std::filesystem;

namespace testsupport {

fs::path fake_program(const fs::path& dir, const std::string& name, int exit_code,
                      int sleep_seconds) {
  fs::create_directories(dir);
  fs::path path = dir / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "#!/bin/sh\n"
      << "line=\"${AURVIK_TOKEN:-user}\"\n"
      << "for a in \"$@\"; do line=\"$line|$a\"; done\n"
      << "printf '%s\\n' \"$line\" >> \"$0.ran\"\n";
  if (sleep_seconds > 0)
    out << "sleep " << sleep_seconds << "\n";
  out << "exit " << exit_code << "\n";
  out.close();
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  return path;
}

std::vector<std::string> fake_runs(const fs::path& program) {
  std::vector<std::string> lines;
  std::istringstream in(read_text(program.string() + ".ran"));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::vector<std::string> machine_log(const std::string& name) {
  std::vector<std::string> lines;
  std::istringstream in(read_text(sim::machine_root() / "log" / name));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::vector<nlohmann::json> tool_calls(const std::string& tool) {
  std::vector<nlohmann::json> calls;
  for (const auto& line : machine_log("tools.log")) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && (tool.empty() || j.value("tool", "") == tool))
      calls.push_back(j);
  }
  return calls;
}

fs::path place_program(const fs::path& folder) {
  fs::create_directories(folder / "engine");
  const auto link_or_copy = [](const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::remove(to, ec);
    fs::create_hard_link(from, to, ec);
    if (ec)
      fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  };
  link_or_copy(bin_dir() / "aurvik", folder / "aurvik");
  link_or_copy(bin_dir() / "engine" / build_settings::ENGINE_INSTALLER_NAME,
               folder / "engine" / build_settings::ENGINE_INSTALLER_NAME);
  return folder / "aurvik";
}

} // namespace testsupport
