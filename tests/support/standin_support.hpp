#pragma once
// Helpers for tests that run the stand-in tools: small programs that record
// how they were started, and the machine's tool log.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "file_bytes.hpp" // read_text, for the files the stand-ins leave

namespace testsupport {

// A program at dir/name (a shell script) that appends one line
// "<token>|<arg>|<arg>..." to dir/name + ".ran" and exits with `exit_code`
// after `sleep_seconds` real seconds.
std::filesystem::path fake_program(const std::filesystem::path& dir, const std::string& name,
                                   int exit_code, int sleep_seconds = 0);
// The lines a fake program recorded, empty when it never ran.
std::vector<std::string> fake_runs(const std::filesystem::path& program);

// log/tools.log of the current machine, one JSON object per call.
std::vector<nlohmann::json> tool_calls(const std::string& tool = "");
// Any log/<name> file of the current machine as lines.
std::vector<std::string> machine_log(const std::string& name);

// The built program hard-linked (a copy when that fails) into `folder` as
// "aurvik", with its shipped engine installer beside it in engine/, so a test
// can place the real executable under any path.
std::filesystem::path place_program(const std::filesystem::path& folder);

} // namespace testsupport
