#pragma once
// Steps every shell takes alike.
#include <functional>
#include <string>

#include "platform/shell.hpp"

namespace platform::shell::detail {

// The event loop's first Ready: the run event, then the setup step once. A
// failed setup step ends the process with 1 after "error while running
// Aurvik" and its text, which `tell`, when given, also shows the user.
void first_ready(const Builder& builder, bool& ready_sent,
                 const std::function<void(const std::string&)>& tell = {});

// The part of the single instance's name that tells data folders apart: 16
// hex digits of the folder's FNV-1a hash.
std::string data_folder_tag(const std::string& data_dir);

} // namespace platform::shell::detail
