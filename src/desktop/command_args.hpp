#pragma once
// Reading a command's arguments by name from its JSON object, with the
// shell's texts for a missing or mistyped argument.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace aurvik {

using nlohmann::json;

// "invalid args `{arg}` for command `{command}`: {description}"
std::string invalid_args_text(const std::string& arg, const std::string& command,
                              const std::string& description);
// "command {command} missing required key {arg}"
std::string missing_key_text(const std::string& command, const std::string& arg);
// The JSON reader's description of a value of the wrong type:
// "invalid type: string \"x\", expected a boolean".
std::string invalid_type_text(const json& value, const std::string& expected);

// The argument reader of one call. Reading stops at the first bad argument:
// later reads return none and the first error stays.
class ArgReader {
public:
  // `dispatched`: the call's place in the order in which the dispatcher took
  // the page's calls (see take_dispatch_order).
  ArgReader(std::string command, const json& args, uint64_t dispatched = 0)
      : command_(std::move(command)), args_(args), dispatched_(dispatched) {}

  uint64_t dispatched() const { return dispatched_; }

  std::optional<bool> required_bool(const std::string& name);
  std::optional<std::string> required_text(const std::string& name);
  // Missing or null is absent (none); a bad type is an error (none, and ok() false).
  std::optional<bool> optional_bool(const std::string& name);
  std::optional<std::string> optional_text(const std::string& name);
  // Any JSON array; its elements are the body's to check.
  std::optional<json> required_array(const std::string& name);

  // An argument of the right type whose content its command refuses.
  void refuse(const std::string& name, const std::string& description) { fail(name, description); }

  bool ok() const { return !error_; }
  const std::string& error() const { return *error_; }

private:
  const json* find(const std::string& name) const;
  const json* typed(const std::string& name, bool required, bool (json::*is_type)() const,
                    const char* expected);
  void fail(const std::string& name, const std::string& description);
  std::string command_;
  const json& args_;
  uint64_t dispatched_;
  std::optional<std::string> error_;
};

} // namespace aurvik
