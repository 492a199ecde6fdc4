// The machine's state as sorted, readable text: what a test compares and what
// `aurvik-machine show` prints. Nothing in it depends on when or where the
// machine was made (no folder, no clock, no pid of a program process).
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "machine.hpp"
#include "mutex_files.hpp"
#include "platform/time.hpp"
#include "service_records.hpp"
#include "sim_machine.hpp"

namespace fs = std::filesystem;

namespace sim {
namespace {

std::string value_text(const json& v) {
  return v.is_string() ? v.get<std::string>()
                       : v.dump(-1, ' ', false, json::error_handler_t::replace);
}

void section(std::ostringstream& out, const char* title, std::vector<std::string> lines,
             bool keep_order = false) {
  out << title << "\n";
  if (!keep_order)
    std::sort(lines.begin(), lines.end());
  if (lines.empty())
    out << "  (none)\n";
  for (const auto& l : lines)
    out << "  " << l << "\n";
}

std::vector<std::string> settings_lines() {
  std::vector<std::string> lines;
  auto doc = read_doc("settings.json");
  if (!doc || !doc->is_object())
    return {"settings.json is missing or damaged"};
  for (const auto& [key, value] : doc->items()) {
    if (key == "epoch_unix_ms")
      continue; // when the machine was made
    if (key == "faults" && value.is_object()) {
      std::string faults;
      for (const auto& [name, code] : value.items())
        faults += (faults.empty() ? "" : ", ") + name + "=" + value_text(code);
      lines.push_back("faults: " + (faults.empty() ? std::string("none") : faults));
    } else {
      lines.push_back(key + ": " + value_text(value));
    }
  }
  return lines;
}

std::string needs(const json& record) {
  std::string out;
  auto it = record.find("depends_on");
  if (it != record.end() && it->is_array())
    for (const auto& d : *it)
      out += (out.empty() ? ", needs " : " and ") + value_text(d);
  return out;
}

std::vector<std::string> service_lines() {
  std::vector<std::string> lines;
  json doc = load_services();
  const int64_t now = platform::unix_millis();
  for (auto& [name, record] : doc.items()) {
    const uint32_t state = settle_service(record, now);
    lines.push_back(name + ": " + service_state_name(state) + " (start " +
                    record.value("on_start", std::string("normal")) + ", stop " +
                    record.value("on_stop", std::string("normal")) + ", started " +
                    std::to_string(record.value("restarts", uint64_t(0))) + " times" +
                    needs(record) + ")");
  }
  return lines;
}

std::vector<std::string> process_lines() {
  std::vector<std::string> lines;
  auto doc = read_doc("processes.json");
  if (doc && doc->is_object() && doc->contains("processes") && (*doc)["processes"].is_array())
    for (const auto& p : (*doc)["processes"])
      lines.push_back(value_text(p));
  return lines;
}

std::vector<std::string> audio_lines() {
  std::vector<std::string> lines;
  auto doc = read_doc("audio.json");
  if (!doc || !doc->is_object())
    return {"audio.json is missing or damaged"};
  const json def = doc->value("default", json(nullptr));
  lines.push_back("default: " + (def.is_string() ? def.get<std::string>() : std::string("none")));
  if (doc->contains("devices") && (*doc)["devices"].is_object())
    for (const auto& [id, d] : (*doc)["devices"].items()) {
      if (!d.is_object()) {
        lines.push_back(id + ": damaged entry");
        continue;
      }
      lines.push_back(id + ": \"" + value_text(d.value("name", json(""))) + "\", " +
                      value_text(d.value("channels", json(0))) + " ch, " +
                      value_text(d.value("sample_rate", json(0))) + " Hz, " +
                      value_text(d.value("format", json(""))) + ", " +
                      value_text(d.value("rule", json(""))) + ", signal " +
                      value_text(d.value("signal", json(""))));
    }
  return lines;
}

std::vector<std::string> mutex_lines() {
  std::vector<std::string> lines;
  for (const auto& [name, state] : describe_mutexes())
    lines.push_back(name + ": " + state);
  return lines;
}

std::vector<std::string> task_lines() {
  std::vector<std::string> lines;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(machine_root() / "tasks", ec))
    lines.push_back(entry.path().filename().string());
  return lines;
}

std::vector<std::string> registry_lines() {
  std::vector<std::string> lines;
  std::istringstream in(describe_registry(""));
  for (std::string line; std::getline(in, line);)
    if (!line.empty())
      lines.push_back(line);
  return lines;
}

} // namespace

std::string describe_machine() {
  std::ostringstream out;
  section(out, "settings", settings_lines());
  section(out, "services", service_lines());
  section(out, "processes", process_lines());
  section(out, "audio", audio_lines());
  section(out, "mutexes", mutex_lines());
  section(out, "tasks", task_lines());
  section(out, "registry", registry_lines(), true); // already sorted, in its own layout
  return out.str();
}

} // namespace sim
