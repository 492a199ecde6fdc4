#pragma once
// What a set-up run is changing, kept on disk while it runs: the backup of
// each device taken right before its change, in the order of the changes
// (SETUP_JOURNAL_NAME in the backup folder). A run that reaches its end
// removes it. A run that was killed, lost its power or was ended by another
// program leaves it behind, with changes that no probe after them has judged;
// the next run that holds the set-up mutex puts those devices back from it
// before it does anything else, so that its own probe measures the devices as
// they were and no run reports success over a device an earlier one left
// silent.
#include <string>
#include <vector>

#include "engine_setup/device_backup.hpp"
#include "platform/result.hpp"

namespace aurvik {

class SetupJournal {
public:
  // A run without the set-up mutex keeps no journal: the file may then be
  // another run's that is still at work.
  explicit SetupJournal(bool mutex_held) : active_(mutex_held) {}
  SetupJournal(const SetupJournal&) = delete;
  SetupJournal& operator=(const SetupJournal&) = delete;

  // Records the device's backup; called before the device is changed, so
  // that the record is on disk whenever the change is. An error (a full
  // disk, a backup folder refused) means the device must not be changed:
  // a kill after it would leave a change that no later run knows of.
  platform::Status<std::string> before_change(const DeviceBackup& backup);
  // The run's changes are judged (kept, or rolled back): the journal goes.
  void finish();
  // Some change could not be put back: finish() leaves the journal, so that
  // the next run tries again.
  void keep_for_next_run() { keep_ = true; }

private:
  bool active_;
  bool written_ = false;
  bool keep_ = false;
  std::vector<DeviceBackup> changes_;
};

enum class InterruptedRun {
  None,     // no journal: the last run ended
  Undone,   // every device of the journal was put back; the journal is gone
  NotUndone // a device could not be put back; the journal stays for the next run
};
// Puts back, newest first, every device of a journal that an ended run left,
// with a line in setup.log for each. Only a run that holds the set-up mutex
// may call it. A journal that is not the list we write is removed with a line
// saying why (nothing in it can be put back); one that cannot be read at all
// stays, with a line, for a later run.
InterruptedRun undo_interrupted_run();

} // namespace aurvik
