// The set-up run of the engine set-up mode.
#include "engine_setup/setup_run.hpp"

#include <algorithm>

#include "common/system_paths.hpp"
#include "common/unicode_space.hpp"
#include "engine_setup/audio_service.hpp"
#include "engine_setup/blocked_list.hpp"
#include "engine_setup/device_attach.hpp"
#include "engine_setup/device_backup.hpp"
#include "engine_setup/engine_installer.hpp"
#include "engine_setup/engine_presence.hpp"
#include "engine_setup/machine_data.hpp"
#include "engine_setup/output_probe.hpp"
#include "engine_setup/registry_values.hpp"
#include "engine_setup/render_devices.hpp"
#include "engine_setup/repair_task.hpp"
#include "engine_setup/run_opening.hpp"
#include "engine_setup/setup_journal.hpp"
#include "engine_setup/setup_log.hpp"
#include "engine_setup/setup_mode.hpp"

namespace aurvik {
namespace {

const char* yes_no(bool b) { return b ? "true" : "false"; }

// The engine's own child effects or another maker's effect in a slot: a
// device the engine shares with something that can break its sound.
bool needs_cleaning(const platform::reg::Key& root, const std::string& id) {
  auto device = open_subkey(root, id);
  if (!device || !is_device_active(*device) || is_bluetooth_handsfree(*device) ||
      is_virtual_device(*device) || is_speakers_form_factor(*device))
    return false;
  if (auto child = open_hklm_key("SOFTWARE\\EqualizerAPO\\Child APOs\\" + id, KEY_READ_64)) {
    const auto pre = read_text(*child, "PreMixChild");
    const auto text = pre ? pre : read_text(*child, "PostMixChild");
    if (text && !common::trim_unicode_space(*text).empty())
      return true;
  }
  if (auto fx = open_subkey(*device, "FxProperties"))
    for (const char* slot : {",1", ",2", ",5", ",6", ",7", ",13", ",14", ",15"})
      if (fx_slot_has_foreign_effect(*fx,
                                     std::string("{d04e05a6-594b-4fb6-a80d-01af5eed7d1d}") + slot))
        return true;
  return false;
}

// The install step of "--setup-engine": none to go on, or the exit code.
std::optional<int32_t> install_engine(bool& installed_now) {
  auto self = own_executable_path();
  if (!self)
    return SETUP_EXIT_FAILED;
  auto folder = parent_folder(*self);
  if (!folder)
    return SETUP_EXIT_FAILED;
  const std::string installer = engine_installer_path(*folder);
  auto held = check_installer_hash(installer);
  if (!held) {
    setup_log("install failed: " + held.error());
    return SETUP_EXIT_FAILED;
  }
  if (auto ran = run_engine_installer(installer, *held); !ran) {
    setup_log("install failed: " + ran.error());
    return SETUP_EXIT_FAILED;
  }
  setup_log("engine installed");
  installed_now = true;
  return std::nullopt;
}

int32_t setup_body(bool install, SetupJournal& journal) {
  if (install) {
    if (auto self = own_executable_path())
      if (auto registered = register_repair_task(*self))
        setup_log(std::string("repair task: ") + yes_no(*registered));
  }
  const ProbeStatus before = audio_probe(2);
  bool installed_now = false;
  if (install && !engine_installed())
    if (auto code = install_engine(installed_now))
      return *code;
  if (!engine_installed()) {
    setup_log("engine missing");
    return SETUP_EXIT_FAILED;
  }

  std::vector<DeviceBackup> changed;
  // A change that the journal does not hold is not made, and the run ends:
  // the changes before it were never judged by a probe, so they go back.
  const auto unjournaled = [&](const std::string& id, const std::string& error) {
    setup_log("journal not written, " + id + " left as it was: " + error);
    bool all = true;
    for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
      const bool restored = restore_device(*it).ok();
      all = all && restored;
      setup_log("rolled back " + it->id + ": " + yes_no(restored));
    }
    if (!all)
      journal.keep_for_next_run();
    if (!changed.empty())
      restart_audio_service();
    return SETUP_EXIT_FAILED;
  };
  for (const std::string& id : engine_attached_devices(true)) {
    auto backup = take_device_backup(id);
    if (!backup) {
      setup_log("detach failed " + id + ": " + BACKUP_UNREADABLE);
      continue;
    }
    if (auto noted = journal.before_change(*backup); !noted)
      return unjournaled(id, noted.error());
    if (auto r = detach_device(id); r) {
      setup_log("detached unsafe " + id);
      changed.push_back(std::move(*backup));
    } else {
      setup_log("detach failed " + id + ": " + r.error());
      (void)restore_device(*backup);
    }
  }

  if (auto [opened, root] = open_render_key(); opened) {
    for (const std::string& id : engine_attached_devices(false)) {
      if (!needs_cleaning(root, id))
        continue;
      auto backup = take_device_backup(id);
      if (!backup) {
        setup_log("clean failed " + id + ": " + BACKUP_UNREADABLE);
        continue;
      }
      if (auto noted = journal.before_change(*backup); !noted)
        return unjournaled(id, noted.error());
      auto r = clean_device(id);
      if (r) {
        setup_log("cleaned " + id + ": " + std::to_string(*r));
        if (*r > 0)
          changed.push_back(std::move(*backup));
      } else {
        setup_log("clean failed " + id + ": " + r.error());
        (void)restore_device(*backup);
      }
    }
  }

  // A planted list is not read, so its devices get the engine again: say so.
  log_blocked_file_refusal();
  const std::vector<std::string> missing = devices_missing_engine();
  uint32_t attached = 0;
  for (const std::string& id : missing) {
    auto backup = take_device_backup(id);
    if (!backup) {
      setup_log("attach failed " + id + ": " + BACKUP_UNREADABLE + ", restored: false");
      continue;
    }
    if (auto noted = journal.before_change(*backup); !noted)
      return unjournaled(id, noted.error());
    if (auto r = attach_device(id); r) {
      setup_log("attached " + id);
      ++attached;
      changed.push_back(std::move(*backup));
    } else {
      const bool restored = restore_device(*backup).ok();
      setup_log("attach failed " + id + ": " + r.error() + ", restored: " + yes_no(restored));
    }
  }

  if (!changed.empty() || installed_now) {
    const bool restarted = restart_audio_service();
    const ProbeStatus after = audio_probe(8);
    // Only a device that played before can be said to have been broken.
    if (before == ProbeStatus::Plays && !(restarted && after == ProbeStatus::Plays)) {
      setup_log("SOUND BROKE after the change: rolling back");
      for (auto it = changed.rbegin(); it != changed.rend(); ++it)
        setup_log("rolled back " + it->id + ": " + yes_no(restore_device(*it).ok()));
      add_blocked_devices(backup_ids_among(changed, missing));
      restart_audio_service();
      setup_log(std::string("after roll back: ") + probe_status_name(audio_probe(8)));
      return SETUP_EXIT_ROLLED_BACK;
    }
  } else if (!ensure_audio_running()) {
    setup_log("audio was not running");
  }

  int32_t code = SETUP_EXIT_OK;
  if (attached == 0 && !(missing.empty() && !engine_device_names().empty()))
    code = count_blocked_without_engine() > 0 ? SETUP_EXIT_BLOCKED : SETUP_EXIT_NO_DEVICE;
  setup_log("done: attached " + std::to_string(attached) + ", exit " + std::to_string(code));
  return code;
}

} // namespace

int32_t setup_run(const std::vector<std::string>& args, bool install) {
  // The mutex, when held, is released as the opening goes at the return.
  const RunOpening opening = open_setup_run(args, true);
  if (opening.refused)
    return SETUP_EXIT_FAILED;
  const bool held = opening.lock.has_value();
  if (held) {
    // The probe before must measure the devices as they were before a run
    // that ended midway, not the changes it left unjudged.
    const InterruptedRun earlier = undo_interrupted_run();
    if (earlier == InterruptedRun::NotUndone)
      return SETUP_EXIT_FAILED;
    if (earlier == InterruptedRun::Undone)
      restart_audio_service();
  }
  SetupJournal journal(held);
  const int32_t code = setup_body(install, journal);
  journal.finish();
  return code;
}

} // namespace aurvik
