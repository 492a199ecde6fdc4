#include "entry/process_entry.hpp"

namespace aurvik {

// The modes this build links in. A mode joins here when its area lands.
Modes available_modes() {
  Modes m;
  return m;
}

} // namespace aurvik
