#pragma once
// Key and value names as the registry compares them.
#include <string>
#include <string_view>
#include <vector>

namespace sim::regstore {

// Windows compares key and value names by their upper-case forms.
std::string fold(std::string_view text);
bool same_name(std::string_view a, std::string_view b);
// The non-empty components of a backslash-separated path.
std::vector<std::string_view> split_path(std::string_view path);
std::string join_path(const std::vector<std::string_view>& parts);

} // namespace sim::regstore
