// The removal run of the engine set-up mode.
#include "engine_setup/removal_run.hpp"

#include "engine_setup/audio_service.hpp"
#include "engine_setup/device_attach.hpp"
#include "engine_setup/device_backup.hpp"
#include "engine_setup/render_devices.hpp"
#include "engine_setup/run_opening.hpp"
#include "engine_setup/setup_journal.hpp"
#include "engine_setup/setup_log.hpp"
#include "engine_setup/setup_mode.hpp"

namespace aurvik {
namespace {

// "--restore-original": every usable backup file put back; how many were.
uint32_t restore_from_disk() {
  uint32_t restored = 0;
  for (const DeviceBackup& backup : read_backup_files())
    if (restore_device(backup))
      ++restored;
  return restored;
}

} // namespace

int32_t removal_run(const std::vector<std::string>& args, bool restore_original) {
  const RunOpening opening = open_setup_run(args, restore_original);
  if (opening.refused)
    return SETUP_EXIT_FAILED;
  const bool held = opening.lock.has_value();
  // A journal left now would put its devices back at some later run, over
  // whatever this removal and the user did in between.
  if (held)
    (void)undo_interrupted_run();
  bool detached = true;
  for (const std::string& id : engine_attached_devices(false))
    if (!detach_device(id))
      detached = false;
  if (restore_original)
    setup_log("restored from disk: " + std::to_string(restore_from_disk()));
  const bool restarted = restart_audio_service();
  return detached && restarted ? SETUP_EXIT_OK : SETUP_EXIT_FAILED;
}

} // namespace aurvik
