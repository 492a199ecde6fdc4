#pragma once
// The content security policy of the page, as its header value.
#include <map>
#include <string>

namespace context {

// "directive sources; directive sources" in the map's order.
std::string csp_header_value(const std::map<std::string, std::string>& csp);

} // namespace context
