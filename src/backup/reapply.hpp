#pragma once
// The re-apply mode ("--reapply"): writes the engine text saved in backup.json
// through the engine configuration writer, with no window and no shell.

namespace aurvik {

// The process's exit code: 1 when the writer refused or failed, otherwise 0
// (also when there is no usable backup or it holds no text).
int reapply_backup_config();

} // namespace aurvik
