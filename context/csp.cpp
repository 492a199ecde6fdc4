/*
 * Joins a map of directives into one policy line; a directive with empty sources is written bare.
 */
#include "context/csp.hpp"

namespace context {

std::string csp_header_value(const std::map<std::string, std::string>& csp) {
  std::string out;
  for (const auto& [directive, sources] : csp) {
    if (!out.empty())
      out += "; ";
    out += directive;
    if (!sources.empty())
      out += " " + sources;
  }
  return out;
}

} // namespace context
