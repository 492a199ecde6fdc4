#pragma once
// What the page of a window may ask of the shell, and which URLs it may open.
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace context {

bool operation_granted(const platform::shell::Grants& grants, const std::string& window_label,
                       const std::string& operation);
std::string not_allowed_text(const std::string& operation, const std::string& window_label);
// Whether the URL matches one of the patterns ("https://*": the text before the
// star exactly, then anything). Control characters and blanks are never allowed.
bool url_allowed(const std::vector<std::string>& patterns, const std::string& url);

} // namespace context
