// schtasks.exe of the simulated machine: /Create /XML (administrators and
// SYSTEM only) checks the definition and stores it under tasks/; /Run starts
// the task's command as SYSTEM, detached, ended when it passes the task's
// execution time limit, and not at all while an instance still runs
// (IgnoreNew); /Delete and /Query do what their names say. With settings.json
// "schtasks": "hang" it answers nothing and never ends, as a stuck one would.
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "machine.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/security.hpp"
#include "platform/text.hpp"
#include "platform/time.hpp"
#include "standin_common.hpp"
#include "tool_log.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int SCHTASKS_FAILED = 1;
constexpr const char* TASK_NAMESPACE = "http://schemas.microsoft.com/windows/2004/02/mit/task";

struct Options {
  std::string verb; // /Create, /Run, /Delete, /Query
  std::string name;
  std::string xml_path;
  bool force = false;
  bool as_xml = false;
};

std::optional<Options> parse_options(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size())
        return std::nullopt;
      return args[++i];
    };
    if (standin::ascii_iequals(a, "/Create") || standin::ascii_iequals(a, "/Run") ||
        standin::ascii_iequals(a, "/Delete") || standin::ascii_iequals(a, "/Query")) {
      if (!o.verb.empty())
        return std::nullopt;
      o.verb = platform::ascii_lower(a);
    } else if (standin::ascii_iequals(a, "/TN")) {
      auto v = next();
      if (!v)
        return std::nullopt;
      o.name = *v;
    } else if (standin::ascii_iequals(a, "/XML")) {
      if (o.verb == "/query") {
        o.as_xml = true;
        continue;
      }
      auto v = next();
      if (!v)
        return std::nullopt;
      o.xml_path = *v;
    } else if (standin::ascii_iequals(a, "/F")) {
      o.force = true;
    } else {
      return std::nullopt;
    }
  }
  if (o.verb.empty())
    return std::nullopt;
  return o;
}

// The task's files: tasks/<name>.xml as given and tasks/<name>.json with its
// parsed fields; task names are compared without regard to case.
fs::path task_file(const std::string& name, const char* ext) {
  std::string file;
  for (char c : platform::ascii_lower(name))
    file += (std::isalnum(uint8_t(c)) || c == '-' || c == '.') ? c : '_';
  return sim::machine_root() / "tasks" / (file + ext);
}

std::optional<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string unescape_xml(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      const size_t semi = s.find(';', i);
      const std::string ent = semi == std::string::npos ? "" : s.substr(i, semi - i + 1);
      const char* rep = ent == "&amp;"    ? "&"
                        : ent == "&lt;"   ? "<"
                        : ent == "&gt;"   ? ">"
                        : ent == "&quot;" ? "\""
                        : ent == "&apos;" ? "'"
                                          : nullptr;
      if (!rep)
        return {}; // an entity this stand-in does not know counts as malformed
      out += rep;
      i = semi + 1;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// The text of the first element of that name, unescaped; none when absent.
std::optional<std::string> element(const std::string& xml, const std::string& tag) {
  const std::string open = "<" + tag;
  size_t at = 0;
  while ((at = xml.find(open, at)) != std::string::npos) {
    const char after = at + open.size() < xml.size() ? xml[at + open.size()] : '\0';
    if (after == '>' || after == ' ')
      break;
    at += open.size();
  }
  if (at == std::string::npos)
    return std::nullopt;
  const size_t start = xml.find('>', at);
  const size_t end = xml.find("</" + tag + ">", start);
  if (start == std::string::npos || end == std::string::npos)
    return std::nullopt;
  const std::string raw = xml.substr(start + 1, end - start - 1);
  if (raw.find('<') != std::string::npos)
    return std::nullopt; // not a text element
  return unescape_xml(raw);
}

// PT3M, PT1H30M, PT45S, P1D: seconds; 0 for PT0S (no limit); none when malformed.
std::optional<int64_t> iso_duration_seconds(const std::string& text) {
  if (text.size() < 3 || text[0] != 'P')
    return std::nullopt;
  int64_t total = 0, number = 0;
  bool in_time = false, digits = false;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      number = number * 10 + (c - '0');
      digits = true;
      continue;
    }
    if (c == 'T' && !in_time && !digits) {
      in_time = true;
      continue;
    }
    if (!digits)
      return std::nullopt;
    if (!in_time && c == 'D')
      total += number * 86400;
    else if (in_time && c == 'H')
      total += number * 3600;
    else if (in_time && c == 'M')
      total += number * 60;
    else if (in_time && c == 'S')
      total += number;
    else
      return std::nullopt;
    number = 0;
    digits = false;
  }
  return digits ? std::nullopt : std::optional<int64_t>(total);
}

// The definition as the scheduler reads it: UTF-16LE behind its byte-order
// mark, the declaration, the task namespace and an Exec action.
std::optional<sim::json> parse_definition(const std::string& bytes, std::string& why) {
  if (bytes.size() < 2 || uint8_t(bytes[0]) != 0xFF || uint8_t(bytes[1]) != 0xFE ||
      bytes.size() % 2 != 0) {
    why = "not UTF-16LE with a byte-order mark";
    return std::nullopt;
  }
  std::u16string units;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    units.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
  const std::string xml = platform::utf16_to_utf8(units);
  if (xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", 0) != 0) {
    why = "no UTF-16 XML declaration";
    return std::nullopt;
  }
  if (xml.find("<Task version=\"1.2\" xmlns=\"" + std::string(TASK_NAMESPACE) + "\">") ==
          std::string::npos ||
      xml.find("</Task>") == std::string::npos) {
    why = "no task element in the task namespace";
    return std::nullopt;
  }
  const auto command = element(xml, "Command");
  const auto user = element(xml, "UserId");
  if (!command || command->empty() || !user) {
    why = "no Exec command or no principal";
    return std::nullopt;
  }
  sim::json task = {{"command", *command},
                    {"arguments", element(xml, "Arguments").value_or("")},
                    {"user_id", *user},
                    {"run_level", element(xml, "RunLevel").value_or("LeastPrivilege")},
                    {"multiple_instances", element(xml, "MultipleInstancesPolicy").value_or("")},
                    {"enabled", element(xml, "Enabled").value_or("true")},
                    {"hidden", element(xml, "Hidden").value_or("false")},
                    {"security_descriptor", element(xml, "SecurityDescriptor").value_or("")},
                    {"description", element(xml, "Description").value_or("")}};
  const std::string limit = element(xml, "ExecutionTimeLimit").value_or("PT72H");
  const auto seconds = iso_duration_seconds(limit);
  if (!seconds) {
    why = "bad ExecutionTimeLimit";
    return std::nullopt;
  }
  task["execution_time_limit_s"] = *seconds;
  return task;
}

bool elevated() { return platform::current_token() != platform::TokenKind::User; }

int denied() {
  std::printf("ERROR: Access is denied.\n");
  return SCHTASKS_FAILED;
}

int not_found() {
  std::printf("ERROR: The system cannot find the file specified.\n");
  return SCHTASKS_FAILED;
}

std::optional<sim::json> load_task(const std::string& name) {
  const auto text = read_bytes(task_file(name, ".json"));
  if (!text)
    return std::nullopt;
  sim::json j = sim::json::parse(*text, nullptr, false);
  if (!j.is_object())
    return std::nullopt;
  return j;
}

int create_task(const Options& o) {
  if (o.name.empty() || o.xml_path.empty())
    return SCHTASKS_FAILED;
  if (!elevated())
    return denied();
  const auto bytes = read_bytes(platform::host_path(o.xml_path));
  if (!bytes)
    return not_found();
  std::string why;
  auto task = parse_definition(*bytes, why);
  if (!task) {
    std::printf("ERROR: The task XML is malformed (%s).\n", why.c_str());
    return SCHTASKS_FAILED;
  }
  std::error_code ec;
  if (fs::exists(task_file(o.name, ".json"), ec) && !o.force) {
    std::printf("ERROR: Cannot create a file when that file already exists.\n");
    return SCHTASKS_FAILED;
  }
  (*task)["name"] = o.name;
  (*task)["xml_path"] = o.xml_path;
  (*task)["registered_by"] = platform::token_name(platform::current_token());
  fs::create_directories(sim::machine_root() / "tasks", ec);
  if (!sim::write_file_atomic(task_file(o.name, ".xml"), *bytes) ||
      !sim::write_file_atomic(task_file(o.name, ".json"), task->dump(2) + "\n"))
    return SCHTASKS_FAILED;
  std::printf("SUCCESS: The scheduled task \"%s\" has successfully been created.\n",
              o.name.c_str());
  return 0;
}

int delete_task(const Options& o) {
  if (!elevated())
    return denied();
  std::error_code ec;
  if (!fs::exists(task_file(o.name, ".json"), ec))
    return not_found();
  fs::remove(task_file(o.name, ".json"), ec);
  fs::remove(task_file(o.name, ".xml"), ec);
  std::printf("SUCCESS: The scheduled task \"%s\" was successfully deleted.\n", o.name.c_str());
  return 0;
}

int query_task(const Options& o) {
  const auto task = load_task(o.name);
  if (!task)
    return not_found();
  if (o.as_xml) {
    const auto bytes = read_bytes(task_file(o.name, ".xml")).value_or("");
    std::u16string units;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      units.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
    std::printf("%s", platform::utf16_to_utf8(units).c_str());
    return 0;
  }
  std::printf("TaskName: \\%s\nStatus: %s\nRun As User: %s\n", o.name.c_str(),
              task->value("enabled", "true") == "true" ? "Ready" : "Disabled",
              task->value("user_id", "").c_str());
  return 0;
}

// Who may start a task on demand: administrators and SYSTEM, and others when
// the task's security descriptor lets authenticated users read and run it.
bool may_run(const sim::json& task) {
  if (elevated())
    return true;
  const std::string sd = task.value("security_descriptor", "");
  for (const char* grant : {"(A;;GRGX;;;AU)", "(A;;FA;;;AU)", "(A;;GA;;;AU)"})
    if (sd.find(grant) != std::string::npos)
      return true;
  return false;
}

bool instance_running(const std::string& name) {
  const auto text = read_bytes(task_file(name, ".running"));
  if (!text)
    return false;
  const pid_t pid = pid_t(std::atoi(text->c_str()));
  return pid > 0 && ::kill(pid, 0) == 0;
}

// The task's run: a detached supervisor that starts the command as SYSTEM,
// ends it past the time limit, and notes how it ended in log/tasks.log.
void supervise(const sim::json& task, const std::string& name) {
  ::setsid();
  const int null_fd = ::open("/dev/null", O_RDWR);
  for (int fd : {0, 1, 2})
    ::dup2(null_fd, fd);
  std::string command = task.value("command", "");
  if (command.size() >= 2 && command.front() == '"' && command.back() == '"')
    command = command.substr(1, command.size() - 2);
  platform::ProcessOptions options;
  options.program = command;
  options.args = standin::split_command_line(task.value("arguments", ""));
  sim::json line = {{"task", name}, {"program", command}, {"args", options.args}};
  auto started = standin::start_as("system", options);
  if (!started) {
    line["start_error"] = started.error().code;
    sim::append_log("tasks.log", line.dump());
    return;
  }
  sim::write_file_atomic(task_file(name, ".running"), std::to_string(started->pid()) + "\n");
  const int64_t limit_s = task.value("execution_time_limit_s", int64_t(0));
  const uint64_t limit_ms = limit_s > 0 ? uint64_t(limit_s) * 1000 : platform::INFINITE_MS;
  auto code = started->wait(limit_ms);
  if (!code) {
    started->terminate(1);
    code = started->wait(platform::INFINITE_MS);
    line["ended_at_limit"] = true;
  }
  line["exit"] = code.value_or(1);
  std::error_code ec;
  fs::remove(task_file(name, ".running"), ec);
  sim::append_log("tasks.log", line.dump());
}

int run_task(const Options& o) {
  const auto task = load_task(o.name);
  if (!task)
    return not_found();
  if (!may_run(*task))
    return denied();
  if (task->value("multiple_instances", "") == "IgnoreNew" && instance_running(o.name)) {
    std::printf("SUCCESS: Attempted to run the scheduled task \"%s\".\n", o.name.c_str());
    return 0;
  }
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0)
    return SCHTASKS_FAILED;
  if (child == 0) {
    // The supervisor's own child keeps running after schtasks has answered.
    if (::fork() == 0) {
      supervise(*task, o.name);
      std::fflush(nullptr);
      ::_exit(0);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::printf("SUCCESS: Attempted to run the scheduled task \"%s\".\n", o.name.c_str());
  return 0;
}

} // namespace

bool told_to_hang() {
  auto doc = sim::read_doc("settings.json");
  return doc && doc->is_object() && doc->value("schtasks", "") == "hang";
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (told_to_hang()) {
    sim::log_tool_call("schtasks.exe", args);
    for (;;)
      platform::sleep_ms(60000);
  }
  const auto options = parse_options(args);
  int code = SCHTASKS_FAILED;
  if (!options || (options->verb != "/query" && options->name.empty())) {
    std::printf("ERROR: Invalid syntax.\n");
  } else if (options->verb == "/create") {
    code = create_task(*options);
  } else if (options->verb == "/run") {
    code = run_task(*options);
  } else if (options->verb == "/delete") {
    code = delete_task(*options);
  } else {
    code = query_task(*options);
  }
  std::fflush(stdout);
  sim::log_tool_call("schtasks.exe", args, code);
  return code;
}
