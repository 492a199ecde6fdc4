#pragma once
// Loads the desktop application's module from beside the executable and runs
// it; its exit code, or 1 with a line on standard error when it cannot be loaded.
#include <string>
#include <vector>

namespace aurvik {

int run_desktop_module(const char* module_name, const std::vector<std::string>& args);

} // namespace aurvik
