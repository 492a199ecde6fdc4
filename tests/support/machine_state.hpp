#pragma once
// Edits of the current machine's state files (settings.json, audio.json,
// services.json, processes.json, ... in its folder), the files the stand-ins
// read on every call.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace testsupport {

// Edits one state file as the stand-ins do: one locked read-modify-write, so a
// program running beside the test loses none of its own changes. `change` gets
// the document as it is, an empty object when the file is missing. False when
// the file could not be written.
bool edit_state(const std::string& file, const std::function<void(nlohmann::json&)>& change);

// Puts `bytes` in place of the state file as they are, not as a document (a
// damaged file for the machine to find); none removes the file.
void put_state_bytes(const std::string& file, const std::optional<std::string>& bytes);

} // namespace testsupport
