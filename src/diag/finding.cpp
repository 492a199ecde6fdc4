#include "diag/finding.hpp"

#include "common/json_strict.hpp"

namespace aurvik {

Finding make_finding(std::string code, std::string level, std::optional<std::string> fix,
                     std::optional<std::string> detail) {
  return Finding{std::move(code), std::move(level), std::move(fix), std::move(detail), false};
}

nlohmann::ordered_json finding_value(const Finding& f) {
  using nlohmann::ordered_json;
  ordered_json out = ordered_json::object();
  out["id"] = f.id;
  out["level"] = f.level;
  out["fix"] = f.fix ? ordered_json(*f.fix) : ordered_json(nullptr);
  out["detail"] = f.detail ? ordered_json(*f.detail) : ordered_json(nullptr);
  out["shadow"] = f.shadow;
  return out;
}

std::string finding_json(const Finding& f) { return common::dump_compact(finding_value(f)); }

} // namespace aurvik
