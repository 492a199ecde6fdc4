#pragma once
// Cutting a child's standard output into lines, alike on every backend.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/process.hpp"

namespace platform {

// The next line of what has been read so far (`pending`): a line without its
// "\n" or "\r\n"; TooLong once for a line longer than max_len, whose rest up
// to its line feed is then dropped (`skipping`), so that the next call goes on
// with the line after it; Eof once the pipe has `ended` and nothing is left.
// None when more must be read first.
std::optional<ReadStatus> take_pipe_line(std::string& pending, bool& skipping, bool ended,
                                         size_t max_len, std::string& line);

} // namespace platform
