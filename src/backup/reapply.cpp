#include "backup/reapply.hpp"

#include "backup/backup_store.hpp"
#include "sound/engine_config.hpp"

namespace aurvik {

int reapply_backup_config() {
  auto backup = load_backup();
  if (!backup)
    return 0;
  auto config = backup->find("config");
  if (config == backup->end() || !config->is_string())
    return 0;
  const std::string& text = config->get_ref<const std::string&>();
  if (text.empty())
    return 0;
  // Its own process: the desktop program's write lock does not reach here.
  return write_engine_config(text) ? 0 : 1;
}

} // namespace aurvik
