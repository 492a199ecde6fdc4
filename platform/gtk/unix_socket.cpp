#include "unix_socket.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform::shell::detail {

bool peer_is_this_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

int listen_at(const std::string& path, int backlog) {
  ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const mode_t old = ::umask(0077);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::umask(old);
  if (!bound || ::listen(fd, backlog) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

void accept_forever(int listen_fd, std::function<void(int fd)> serve, int most_at_once) {
  // Shared with the connections' threads, which may outlive this one.
  auto served = std::make_shared<std::atomic<int>>(0);
  std::thread([listen_fd, serve = std::move(serve), most_at_once, served] {
    for (;;) {
      const int c = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED)
          continue;
        return;
      }
      if (most_at_once > 0 && served->fetch_add(1) >= most_at_once) {
        served->fetch_sub(1);
        ::close(c);
        continue;
      }
      std::thread([c, serve, most_at_once, served] {
        if (peer_is_this_user(c))
          serve(c);
        else
          ::close(c);
        if (most_at_once > 0)
          served->fetch_sub(1);
      }).detach();
    }
  }).detach();
}

} // namespace platform::shell::detail
