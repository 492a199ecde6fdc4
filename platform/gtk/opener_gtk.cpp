// Opening a URL with the system's handler: xdg-open with the URL as its one
// argument, never through a shell.
#include <glib.h>

#include "platform/shell.hpp"

namespace platform::shell {

ShellStatus open_url(const std::string& url) {
  // A leading dash would read as an option of the opener.
  if (url.empty() || url[0] == '-')
    return fail("cannot open " + url);
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(url.c_str()), nullptr};
  GError* error = nullptr;
  const gboolean ok = g_spawn_async(
      nullptr, argv, nullptr,
      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
      nullptr, nullptr, nullptr, &error);
  if (!ok) {
    std::string text = error ? error->message : "xdg-open could not be started";
    if (error)
      g_error_free(error);
    return fail(text);
  }
  return {};
}

} // namespace platform::shell
