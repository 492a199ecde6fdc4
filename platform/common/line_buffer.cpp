#include "line_buffer.hpp"

namespace platform {

std::optional<ReadStatus> LineBuffer::next_line(std::string& line, size_t max_len) {
  line.clear();
  if (skipping_) {
    const auto lf = pending_.find('\n');
    if (lf == std::string::npos) {
      pending_.clear();
      if (ended_)
        return ReadStatus::Eof;
      return std::nullopt;
    }
    pending_.erase(0, lf + 1);
    skipping_ = false;
  }
  const auto lf = pending_.find('\n');
  if (lf != std::string::npos) {
    size_t len = lf;
    if (len > 0 && pending_[len - 1] == '\r')
      --len;
    if (len > max_len) {
      pending_.erase(0, lf + 1);
      return ReadStatus::TooLong;
    }
    line.assign(pending_, 0, len);
    pending_.erase(0, lf + 1);
    return ReadStatus::Line;
  }
  // No end of line yet: a partial line already past the bound will not fit
  // (one CR more is allowed, it may be the start of a CR LF).
  const size_t n = pending_.size();
  if (n > max_len + 1 || (n == max_len + 1 && pending_.back() != '\r')) {
    pending_.clear();
    skipping_ = true;
    return ReadStatus::TooLong;
  }
  if (!ended_)
    return std::nullopt;
  if (pending_.empty())
    return ReadStatus::Eof;
  if (n > max_len) {
    pending_.clear();
    return ReadStatus::TooLong;
  }
  line.swap(pending_); // a last line without its line feed
  pending_.clear();
  return ReadStatus::Line;
}

std::optional<ReadStatus> LineBuffer::take_all(std::string& out, size_t cap) {
  out.clear();
  if (pending_.size() > cap)
    return ReadStatus::TooLong;
  if (!ended_)
    return std::nullopt;
  out.swap(pending_);
  pending_.clear();
  return ReadStatus::Eof;
}

} // namespace platform
