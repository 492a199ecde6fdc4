#include "entry/process_entry.hpp"

#include "backup/reapply.hpp"
#include "diag/diag_child.hpp"
#include "engine_setup/setup_mode.hpp"
#ifdef AURVIK_DESKTOP_MODULE
#include "entry/desktop_module_loader.hpp"
#endif
#ifdef AURVIK_DESKTOP_LINKED
#include "desktop/startup.hpp"
#endif

namespace aurvik {

// The modes this build links in: every command-line mode, and the desktop
// application when the build has a shell (the GTK module on Linux, the
// WebView2 shell linked in on Windows; a build without AURVIK_DESKTOP has none).
Modes available_modes() {
  Modes m;
  m.diag_child = [](const DiagChildParams& p) { run_diag_child(p); };
  m.reapply = [] { return reapply_backup_config(); };
  m.engine_setup = [](const std::vector<std::string>& args) { return engine_setup_main(args); };
#ifdef AURVIK_DESKTOP_MODULE
  m.desktop = [](const std::vector<std::string>& args) {
    return run_desktop_module(AURVIK_DESKTOP_MODULE, args);
  };
#endif
#ifdef AURVIK_DESKTOP_LINKED
  m.desktop = [](const std::vector<std::string>& args) { return desktop_main(args); };
#endif
  return m;
}

} // namespace aurvik
