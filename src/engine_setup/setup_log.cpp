#include "engine_setup/setup_log.hpp"

#include <cstdio>

#include "engine_setup/machine_data.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/time.hpp"

namespace aurvik {

std::string escape_log_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  auto hex = [&](unsigned c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    out += buf;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20 || c == 0x7F)
      hex(c);
    else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
             static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      hex(static_cast<unsigned char>(text[++i])); // U+0080..U+009F, NEL among them
    else
      out += char(c);
  }
  return out;
}

void setup_log(const std::string& message) {
  // Written only into a folder of our own, never through a link there; made
  // here when missing, as the first line of a run may be the first use.
  const std::string folder = machine_data_dir();
  if (refuse_machine_folder(false) || (platform::check_admin_folder(platform::host_path(folder)) ==
                                           platform::FolderCheck::Missing &&
                                       refuse_machine_folder(true)))
    return;
  const auto path = platform::host_path(join_windows_path(folder, SETUP_LOG_NAME));
  if (auto size = platform::file_size(path); size && *size > SETUP_LOG_MAX_BYTES)
    (void)platform::delete_file(path);
  const int64_t now = platform::unix_seconds();
  // Opened and closed for every line, so that a run that dies mid-way loses
  // nothing already written and two runs' lines interleave whole. A name in a
  // message (a device key's, say) may hold a line break: escaped, it cannot
  // pass for a line of its own.
  (void)platform::append_to_file(path, std::to_string(now < 0 ? 0 : now) + " " +
                                           escape_log_text(message) + "\n");
}

std::pair<bool, platform::NamedMutex> setup_mutex() {
  auto mutex = platform::create_named_mutex(SETUP_MUTEX_NAME);
  if (!mutex)
    return {false, platform::NamedMutex()};
  const platform::WaitResult r = mutex->wait(SETUP_MUTEX_WAIT_MS);
  const bool held = r == platform::WaitResult::Acquired || r == platform::WaitResult::Abandoned;
  return {held, std::move(*mutex)};
}

} // namespace aurvik
