#include "pipe_lines.hpp"

namespace platform {

std::optional<ReadStatus> take_pipe_line(std::string& pending, bool& skipping, bool ended,
                                         size_t max_len, std::string& line) {
  if (skipping) {
    const size_t lf = pending.find('\n');
    if (lf == std::string::npos) {
      pending.clear();
      if (ended)
        return ReadStatus::Eof;
      return std::nullopt;
    }
    pending.erase(0, lf + 1);
    skipping = false;
  }
  const size_t lf = pending.find('\n');
  if (lf != std::string::npos) {
    size_t len = lf;
    if (len > 0 && pending[len - 1] == '\r')
      --len;
    if (len > max_len) {
      pending.erase(0, lf + 1);
      return ReadStatus::TooLong;
    }
    line.assign(pending, 0, len);
    pending.erase(0, lf + 1);
    return ReadStatus::Line;
  }
  // No line feed yet: a partial line already past the limit will not fit (one
  // CR more is allowed, it may be the start of a CR LF).
  const size_t n = pending.size();
  if (n > max_len + 1 || (n == max_len + 1 && pending.back() != '\r')) {
    pending.clear();
    skipping = true;
    return ReadStatus::TooLong;
  }
  if (!ended)
    return std::nullopt;
  if (pending.empty())
    return ReadStatus::Eof;
  if (pending.size() > max_len) {
    pending.clear();
    return ReadStatus::TooLong;
  }
  line.swap(pending); // a last line without its line feed
  pending.clear();
  return ReadStatus::Line;
}

} // namespace platform
