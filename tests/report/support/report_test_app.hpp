#pragma once
// An application handle whose per-user data folder lies in the test's machine.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/app.hpp"
#include "platform/env.hpp"

namespace reporttest {

inline constexpr const char* DATA_DIR = "C:\\Users\\player\\AppData\\Roaming\\pro.pelloran.aurvik";

inline platform::AppHandle make_app() {
  auto app = std::make_shared<platform::App>();
  app->data_dir = DATA_DIR;
  return app;
}

inline std::filesystem::path data_path(const std::string& name) {
  return platform::host_path(DATA_DIR) / name;
}

} // namespace reporttest
