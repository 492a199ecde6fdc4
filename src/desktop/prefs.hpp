#pragma once
// The backend's preferences: what the interface pushes with set_app_prefs.
// Nothing of it is saved; every start begins from the values below.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/app.hpp"
#include "platform/result.hpp"

namespace aurvik {

struct Prefs {
  std::mutex lock;
  uint32_t hotkey = 0; // packed hot-key code, 0 = none
  bool tray = true;    // closing the window hides it to the tray
  bool en = false;     // English texts (false: Russian)
};

// The set_app_prefs command: relabels the tray menu, switches the start with
// the system, then stores the preferences; the error text is in the
// language of this very call.
platform::Status<std::string> apply_app_prefs(const platform::AppHandle& app, Prefs& prefs,
                                              bool autostart, bool tray, const std::string& hotkey,
                                              const std::optional<std::string>& lang);
// The same on the application's own preferences.
platform::Status<std::string> set_app_prefs(const platform::AppHandle& app, bool autostart,
                                            bool tray, const std::string& hotkey,
                                            const std::optional<std::string>& lang);

} // namespace aurvik
