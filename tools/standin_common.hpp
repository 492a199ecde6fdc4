#pragma once
// Small helpers the stand-in tools share.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "platform/text.hpp"

namespace standin {

inline bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         platform::ascii_lower(std::string(a)) == platform::ascii_lower(std::string(b));
}

// Starts a program with another token ("admin", "system"): the child inherits
// AURVIK_TOKEN, the tool's own token is put back at once.
inline platform::OsResult<platform::Process> start_as(const char* token,
                                                      const platform::ProcessOptions& options) {
  const char* old = std::getenv("AURVIK_TOKEN");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("AURVIK_TOKEN", token, 1);
  auto started = platform::start_process(options);
  if (saved)
    ::setenv("AURVIK_TOKEN", saved->c_str(), 1);
  else
    ::unsetenv("AURVIK_TOKEN");
  return started;
}

// How a started process gets its arguments from a command-line text: split
// by the rules of CommandLineToArgvW (blanks separate, double quotes group,
// backslashes escape only before a quote).
inline std::vector<std::string> split_command_line(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
      ++i;
    if (i >= text.size())
      break;
    std::string arg;
    bool quoted = false;
    while (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
      size_t backslashes = 0;
      while (i < text.size() && text[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < text.size() && text[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2) {
          arg += '"';
        } else if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
          arg += '"'; // "" inside quotes stands for one quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        if (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t')))
          arg += text[i++];
      }
    }
    out.push_back(arg);
  }
  return out;
}

} // namespace standin
