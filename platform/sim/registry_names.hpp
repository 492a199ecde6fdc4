#pragma once
// Key and value names as the registry compares them.
#include <string>
#include <string_view>
#include <vector>

#include "key_path.hpp"

namespace sim::regstore {

// Windows compares key and value names by their upper-case forms.
std::string fold(std::string_view text);
bool same_name(std::string_view a, std::string_view b);
using platform::reg::join_path;
using platform::reg::split_path;

} // namespace sim::regstore
