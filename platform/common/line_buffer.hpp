#pragma once
// Standard output of a child as both backends hand it out: the bytes their
// pipe gave, cut into lines or taken whole under a cap. Pure: the backend
// reads its pipe and feeds the bytes in; the rules live only here.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/process.hpp"

namespace platform {

class LineBuffer {
public:
  // Bytes the pipe gave.
  void append(const char* data, size_t size) { pending_.append(data, size); }
  // The pipe has ended (closed by the child, or failed).
  void end() { ended_ = true; }
  bool ended() const { return ended_; }

  // The next line (without its "\n" or "\r\n"), or none until more bytes
  // come. A line longer than max_len bytes gives TooLong once, as soon as it
  // is known not to fit, and the reading goes on at the line after it. At the
  // end a last line without its line feed is a line too, under the same bound.
  std::optional<ReadStatus> next_line(std::string& line, size_t max_len);

  // Everything up to the end, or none until the end has come. More than cap
  // bytes is TooLong; what is left then stays unread.
  std::optional<ReadStatus> take_all(std::string& out, size_t cap);
  // How many bytes the pipe may be asked for next while taking everything:
  // never more than one past the cap, which is enough to know it is over.
  size_t room_under(size_t cap) const {
    return pending_.size() > cap ? 0 : cap - pending_.size() + 1;
  }

private:
  std::string pending_; // read but not handed out yet
  bool ended_ = false;
  bool skipping_ = false; // dropping the rest of a line that was too long
};

} // namespace platform
