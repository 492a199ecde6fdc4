#pragma once
// What the effect and program checks share with their tests: the value texts
// of a key, as the per-application store is searched.
#include <string>
#include <vector>

#include "platform/registry.hpp"

namespace aurvik {

// The text form of every value of the key, ASCII letters lower-cased, in the
// order the registry enumerates them; values without a text form are passed over.
std::vector<std::string> registry_value_texts(const platform::reg::Key& key);

} // namespace aurvik
