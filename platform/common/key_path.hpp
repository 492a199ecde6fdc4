#pragma once
// Key paths as every backend writes them: backslash-separated, without empty
// components.
#include <string>
#include <string_view>
#include <vector>

namespace platform::reg {

// The non-empty components of a backslash-separated path.
std::vector<std::string_view> split_path(std::string_view path);
std::string join_path(const std::vector<std::string_view>& parts);

// The path a key opened below another is known by: the parent's path and the
// sub-path joined by one backslash, the sub-path's empty components (doubled,
// leading or trailing backslashes) dropped, so that a key's path reads the
// same on every backend however the caller wrote its separators.
std::string child_path(const std::string& parent, std::string_view sub);

} // namespace platform::reg
