#include "entry/process_entry.hpp"

#include "backup/reapply.hpp"

namespace aurvik {

// The modes this build links in. A mode joins here when its area lands.
Modes available_modes() {
  Modes m;
  m.reapply = [] { return reapply_backup_config(); };
  return m;
}

} // namespace aurvik
