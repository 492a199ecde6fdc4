#pragma once
// A machine with the engine installed and the user's backup.json location.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sound/engine_machine.hpp"

namespace testbackup {

class BackupMachine : public testsound::EngineMachine {
protected:
  std::filesystem::path backup_file() const {
    return c("Users/player/AppData/Roaming/pro.pelloran.aurvik/backup.json");
  }
  void put_backup(const std::string& bytes) const { testsound::put(backup_file(), bytes); }

private:
  // The machine's own APPDATA, whatever the test runner's environment holds.
  testsupport::ScopedEnv appdata_{"APPDATA", std::nullopt};
};

} // namespace testbackup
