/*
 * Looks up one call's arguments by name and turns an absent or mistyped one into an error text.
 * The public readers differ only in the type check and the required flag they hand to one shared
 * lookup, which records the first failure in the reader. An optional read gives none both for an
 * absent argument and for a bad one, so callers have to ask ok() to tell them apart.
 */
#include "desktop/command_args.hpp"

namespace aurvik {
namespace {

// The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would throw
// while an error text is being built.
std::string dump(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string describe(const json& v) {
  switch (v.type()) {
  case json::value_t::null:
    return "null";
  case json::value_t::boolean:
    return "boolean `" + dump(v) + "`";
  case json::value_t::number_integer:
  case json::value_t::number_unsigned:
    return "integer `" + dump(v) + "`";
  case json::value_t::number_float:
    return "floating point `" + dump(v) + "`";
  case json::value_t::string:
    // No backticks here, because the dump already brings its own quotes and escapes: the value x
    // reads string "x".
    return "string " + dump(v);
  case json::value_t::array:
    return "sequence";
  case json::value_t::object:
    return "map";
  default:
    return "value";
  }
}

} // namespace

std::string invalid_args_text(const std::string& arg, const std::string& command,
                              const std::string& description) {
  return "invalid args `" + arg + "` for command `" + command + "`: " + description;
}

std::string missing_key_text(const std::string& command, const std::string& arg) {
  return "command " + command + " missing required key " + arg;
}

std::string invalid_type_text(const json& value, const std::string& expected) {
  return "invalid type: " + describe(value) + ", expected " + expected;
}

const json* ArgReader::find(const std::string& name) const {
  // Arguments that are not an object count as having no keys, so a required one is reported
  // missing and an optional one is absent.
  if (!args_.is_object())
    return nullptr;
  auto it = args_.find(name);
  // The pointer leads into the caller's JSON, which the reader holds only by reference, so it is
  // valid no longer than that object.
  return it == args_.end() ? nullptr : &*it;
}

void ArgReader::fail(const std::string& name, const std::string& description) {
  if (!error_)
    error_ = invalid_args_text(name, command_, description);
}

// The argument's value when it has the wanted type; none when it is absent
// (an error only if it is required) or of another type (always an error).
const json* ArgReader::typed(const std::string& name, bool required, bool (json::*is_type)() const,
                             const char* expected) {
  if (error_)
    return nullptr;
  const json* v = find(name);
  // Null is absence only for an optional argument. For a required one it goes on to the type check
  // and gives "invalid type: null, expected a boolean".
  if (!v || (!required && v->is_null())) {
    if (required)
      fail(name, missing_key_text(command_, name));
    return nullptr;
  }
  if (!(v->*is_type)()) {
    fail(name, invalid_type_text(*v, expected));
    return nullptr;
  }
  return v;
}

std::optional<bool> ArgReader::required_bool(const std::string& name) {
  if (const json* v = typed(name, true, &json::is_boolean, "a boolean"))
    return v->get<bool>();
  return std::nullopt;
}

std::optional<std::string> ArgReader::required_text(const std::string& name) {
  if (const json* v = typed(name, true, &json::is_string, "a string"))
    return v->get<std::string>();
  return std::nullopt;
}

std::optional<bool> ArgReader::optional_bool(const std::string& name) {
  if (const json* v = typed(name, false, &json::is_boolean, "a boolean"))
    return v->get<bool>();
  return std::nullopt;
}

std::optional<std::string> ArgReader::optional_text(const std::string& name) {
  if (const json* v = typed(name, false, &json::is_string, "a string"))
    return v->get<std::string>();
  return std::nullopt;
}

// Returns a copy of the array, so the result may outlive the call's arguments.
std::optional<json> ArgReader::required_array(const std::string& name) {
  if (const json* v = typed(name, true, &json::is_array, "a sequence"))
    return *v;
  return std::nullopt;
}

} // namespace aurvik
