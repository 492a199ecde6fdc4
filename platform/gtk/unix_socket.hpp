#pragma once
// The local sockets of a shell on a POSIX system, where its single instance
// and the tests' probe each listen: made open to this user alone, and served
// only to processes of this very user. (The Windows shell hands a second
// launch over by window message and has no probe: this is the GTK shell's.)
#include <functional>
#include <string>

namespace platform::shell::detail {

// Whether the process at the other end of `fd` runs as this very user.
bool peer_is_this_user(int fd);
// A socket listening at `path` (whatever stood there removed first), which
// only this user may connect to; -1 with errno set when none can be made.
int listen_at(const std::string& path, int backlog);
// Accepts on `listen_fd` on a thread of its own for as long as it can. Each
// connection is served on a thread of its own, so one that sends nothing
// cannot hold the ones behind it: by `serve`, which closes it, when its peer
// is of this very user; else it is closed unread. With `most_at_once` above
// 0, a connection beyond that many being served is closed at once.
void accept_forever(int listen_fd, std::function<void(int fd)> serve, int most_at_once = 0);

} // namespace platform::shell::detail
