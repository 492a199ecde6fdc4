// Runs the re-apply mode and ends with its exit code, the way the process
// entry does for "--reapply".
#include "backup/reapply.hpp"
#include "platform/init.hpp"

int main() {
  platform::ignore_broken_pipe_signals();
  platform::quick_exit_process(aurvik::reapply_backup_config());
}
