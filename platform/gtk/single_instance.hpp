#pragma once
// One running instance per user and per data folder: a lock file and a socket
// in the user's runtime folder. A second launch hands its arguments and
// working folder over the socket and ends.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace platform::gtk {

enum class InstanceRole { First, Handed };

inline constexpr int HANDOVER_WAIT_MS = 10000;
// The longest hand-over message, its closing line feed not counted.
inline constexpr size_t HANDOVER_MAX_BYTES = 64 * 1024;

// Takes the lock (First), or hands the arguments to the running instance
// (Handed, once it has acknowledged them). An error when the folder is not the
// user's own, when another user listens on the socket, when the arguments
// are too long to hand over (at once, without trying), or when no
// acknowledgement came within `wait_ms`.
Result<InstanceRole, std::string> single_instance_claim(const std::string& identifier,
                                                        const std::string& data_dir,
                                                        const std::vector<std::string>& args,
                                                        int wait_ms = HANDOVER_WAIT_MS);
// Accepts hand-overs from processes of the same user; `on_handover` runs on
// the main loop. Malformed messages are ignored.
void single_instance_listen(
    std::function<void(std::vector<std::string> args, std::string cwd)> on_handover);

// A hand-over message's content, or none when it is malformed.
struct Handover {
  std::vector<std::string> args;
  std::string cwd;
};
std::optional<Handover> parse_handover(const std::string& line);
std::string handover_message(const std::vector<std::string>& args, const std::string& cwd);

} // namespace platform::gtk
