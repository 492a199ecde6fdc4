#pragma once
// The install id as the report payload needs it: the "id" of install.json in
// the per-user data folder. The first install ping writes that file.
#include <optional>
#include <string>

#include "platform/app.hpp"

namespace aurvik {

// The text of "id" when install.json is a JSON object whose "id" is a text of
// exactly 36 bytes; none otherwise. Never writes; never fails.
std::optional<std::string> read_install_id(const platform::AppHandle& app);

} // namespace aurvik
