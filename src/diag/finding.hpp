#pragma once
// One finding of a check and its JSON form, shared by the diagnostic child's
// lines, the run's result and the "aurvik-diag" event.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace aurvik {

struct Finding {
  std::string id;                    // the check's code
  std::string level;                 // "bad", "warn" or "info"
  std::optional<std::string> fix;    // "setup", "remove", "reapply", "autostart"
  std::optional<std::string> detail; // a count, a version, a rate, names
  bool shadow = false;

  bool operator==(const Finding&) const = default;
};

Finding make_finding(std::string code, std::string level, std::optional<std::string> fix,
                     std::optional<std::string> detail);

// {"id":..,"level":..,"fix":..|null,"detail":..|null,"shadow":..} as a value,
// for records that hold findings.
nlohmann::ordered_json finding_value(const Finding& finding);
// The same as compact text; text that is not UTF-8 is written with U+FFFD.
std::string finding_json(const Finding& finding);

} // namespace aurvik
