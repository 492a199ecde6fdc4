// backup.json and install.json lie in the user's data folder, where anything
// may have written them: their loaders take any bytes as no file or as a record
// they can work with, and never crash.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "backup/backup_store.hpp"
#include "fuzz_machine.hpp"
#include "platform/app.hpp"
#include "platform/env.hpp"
#include "report/install_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto backup_file = [] {
    fuzzmachine::root();
    const auto path = aurvik::backup_path();
    if (!path)
      std::abort();
    return platform::host_path(*path);
  }();
  static const auto app = [] {
    auto a = std::make_shared<platform::App>();
    a->data_dir = backup_file.parent_path().string();
    return a;
  }();
  if (size == 0)
    return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    fuzzmachine::put(backup_file, bytes);
    if (auto doc = aurvik::load_backup(); doc && !doc->is_object())
      std::abort();
    const auto state = aurvik::backup_load();
    if (!state.is_null() && !state.is_string())
      std::abort();
  } else {
    fuzzmachine::put(backup_file.parent_path() / "install.json", bytes);
    const auto record = aurvik::read_install_record(app);
    if (record && !record->id.empty() && record->id.size() != aurvik::INSTALL_ID_BYTES)
      std::abort();
    (void)aurvik::read_install_id(app);
  }
  return 0;
}
