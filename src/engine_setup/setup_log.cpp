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

std::string refused_file_line(const std::string& name, platform::PathKind kind) {
  const char* why = "it is not a plain file";
  switch (kind) {
  case platform::PathKind::Link:
    why = "it is a link";
    break;
  case platform::PathKind::Folder:
    why = "it is a folder";
    break;
  case platform::PathKind::File:
    why = "it has a second name, or no access";
    break;
  case platform::PathKind::Missing:
  case platform::PathKind::Unknown:
    break;
  }
  return name + " refused: " + why;
}

std::string data_file_line(const std::string& name, const std::filesystem::path& path,
                           const platform::OsError& error, const char* failed) {
  if (error.code != platform::ERROR_ACCESS_DENIED_CODE)
    return name + " " + failed + ": " + error.text();
  // The plain-file calls refuse all alike; what stands there says why. It is
  // looked at without following a link, and only for the words.
  const platform::PathKind kind = platform::path_kind(path);
  if (kind == platform::PathKind::Missing)
    return name + " " + failed + ": " + error.text();
  return refused_file_line(name, kind);
}

namespace {

// Where setup.log cannot take a line, standard error is the only place left
// to say why and what the line was.
void unlogged(const std::string& why, const std::string& line) {
  std::fprintf(stderr, "%s; unlogged: %s\n", why.c_str(), line.c_str());
  std::fflush(stderr);
}

} // namespace

void setup_log(const std::string& message) {
  const int64_t now = platform::unix_seconds();
  // A name in a message (a device key's, say) may hold a line break:
  // escaped, it cannot pass for a line of its own.
  const std::string line = std::to_string(now < 0 ? 0 : now) + " " + escape_log_text(message);
  // Written only into a folder of our own, never through a link there; made
  // here when missing, as the first line of a run may be the first use.
  const std::string folder = machine_data_dir();
  auto refused = refuse_machine_folder(false);
  if (!refused &&
      platform::check_admin_folder(platform::host_path(folder)) == platform::FolderCheck::Missing)
    refused = refuse_machine_folder(true);
  if (refused) {
    unlogged(std::string(SETUP_LOG_NAME) + " not written: " + *refused, line);
    return;
  }
  const auto path = platform::host_path(join_windows_path(folder, SETUP_LOG_NAME));
  if (auto size = platform::file_size(path); size && *size > SETUP_LOG_MAX_BYTES)
    (void)platform::delete_file(path);
  // Opened and closed for every line, so that a run that dies mid-way loses
  // nothing already written and two runs' lines interleave whole.
  if (auto appended = platform::append_to_file(path, line + "\n"); !appended)
    unlogged(data_file_line(SETUP_LOG_NAME, path, appended.error(), "not written"), line);
}

} // namespace aurvik
