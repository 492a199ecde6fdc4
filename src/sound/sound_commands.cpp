#include "sound/sound_commands.hpp"

#include "engine_setup/engine_presence.hpp"
#include "engine_setup/render_devices.hpp"
#include "sound/engine_config.hpp"

namespace aurvik {

nlohmann::ordered_json to_json(const SoundStatus& status) {
  nlohmann::ordered_json j;
  j["installed"] = status.installed;
  j["devices"] = status.devices;
  return j;
}

platform::Result<nlohmann::json, std::string> sound_apply(uint64_t order,
                                                          const std::string& config) {
  // The lock keeps two writes apart but does not order them: two tasks a few
  // milliseconds apart on different workers may take it either way round.
  // Read and set only under the lock.
  static uint64_t last_written = 0;
  std::lock_guard guard(config_write_lock());
  if (order < last_written)
    return nlohmann::json(nullptr);
  // A write that got as far as aurvik.txt moves the mark even when config.txt
  // then failed: its text is what the engine reads now, and an older one
  // must not replace it.
  bool include_written = false;
  auto written = write_engine_config(config, &include_written);
  if (include_written)
    last_written = order;
  if (!written)
    return platform::fail(written.error());
  return nlohmann::json(nullptr);
}

SoundStatus read_sound_status() {
  SoundStatus status;
  // The folder test comes first: a registry entry without its config folder
  // is an engine the writer could not reach.
  status.installed = engine_install_dir().has_value() && engine_installed();
  if (status.installed)
    status.devices = engine_device_names();
  return status;
}

nlohmann::ordered_json sound_status() { return to_json(read_sound_status()); }

} // namespace aurvik
