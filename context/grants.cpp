/*
 * Decides by exact label and name whether a window may run an operation, words the refusal, and
 * matches URLs against glob patterns.
 */
#include "context/grants.hpp"

namespace context {

bool operation_granted(const platform::shell::Grants& grants, const std::string& window_label,
                       const std::string& operation) {
  return window_label == grants.window_label && grants.operations.count(operation) != 0;
}

std::string not_allowed_text(const std::string& operation, const std::string& window_label) {
  return operation + " not allowed on window " + window_label;
}

namespace {

// A glob with '*' for any run of characters, compared byte for byte.
bool glob(const char* p, const char* s) {
  if (*p == 0)
    return *s == 0;
  if (*p == '*') {
    // Tries the star on zero characters first, then one more each round, up to the end of the
    // text, so "tel:*" also matches "tel:".
    for (const char* t = s;; ++t) {
      if (glob(p + 1, t))
        return true;
      if (*t == 0)
        return false;
    }
  }
  return *p == *s && glob(p + 1, s + 1);
}

} // namespace

bool url_allowed(const std::vector<std::string>& patterns, const std::string& url) {
  // Checked before the patterns because a star would accept these bytes too.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F)
      return false;
  for (const auto& p : patterns)
    if (glob(p.c_str(), url.c_str()))
      return true;
  return false;
}

} // namespace context
