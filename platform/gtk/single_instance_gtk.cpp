#include "single_instance.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "main_loop.hpp"
#include "shell_steps.hpp"
#include "unix_socket.hpp"

namespace platform::gtk {
namespace {

constexpr size_t MAX_MESSAGE = HANDOVER_MAX_BYTES;

int g_listen_fd = -1;

// The folder of the lock and the socket: the user's runtime folder, else one
// named for the user in the temporary folder. Whoever else owns it, or may
// write or list it, could stand in for the running instance and receive every
// launch's arguments, so such a folder is refused.
Result<std::filesystem::path, std::string> runtime_folder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path base;
  const bool shared = !(xdg && *xdg && std::filesystem::is_directory(xdg));
  if (!shared) {
    base = xdg;
  } else {
    const char* tmp = std::getenv("TMPDIR");
    base = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
           ("aurvik-" + std::to_string(::geteuid()));
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
      return fail("cannot create " + base.string() + ": " + std::strerror(errno));
  }
  struct stat st {};
  // In the shared folder a link at the name is someone else's doing.
  if ((shared ? ::lstat(base.c_str(), &st) : ::stat(base.c_str(), &st)) != 0)
    return fail("cannot open " + base.string() + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return fail(base.string() + " is not a folder of this user's own");
  if ((st.st_mode & 077) != 0 && ::chmod(base.c_str(), 0700) != 0)
    return fail(base.string() + " is open to other users: " + std::strerror(errno));
  return base;
}

std::string base_name(const std::string& identifier, const std::string& data_dir) {
  const std::string hex = shell::detail::data_folder_tag(data_dir);
  return identifier + "-" + hex;
}

std::filesystem::path g_socket_path;

bool write_all(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    off += size_t(n);
  }
  return true;
}

// Reads up to a line feed, waiting at most `timeout_ms` in all; a line longer
// than MAX_MESSAGE counts as none.
std::optional<std::string> read_line(int fd, int timeout_ms) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (out.size() <= MAX_MESSAGE) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, int(left.count()));
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      return std::nullopt;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return std::nullopt;
    out.append(buf, size_t(n));
    const auto lf = out.find('\n');
    if (lf != std::string::npos && lf <= MAX_MESSAGE)
      return out.substr(0, lf);
    if (lf != std::string::npos)
      return std::nullopt;
  }
  return std::nullopt;
}

// A connection to the running instance's socket, given up after `timeout_ms`
// when its queue is full; -1 when there is none yet. Only a listener of this
// very user is spoken to.
int connect_to(const std::filesystem::path& path, int timeout_ms, bool& foreign) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  if (!shell::detail::peer_is_this_user(fd)) {
    foreign = true;
    ::close(fd);
    return -1;
  }
  return fd;
}

// Connections served at once; a launch beyond them is closed and tries again.
constexpr int MAX_SERVED = 16;

// A hand-over counts only from a process of this very user: the accept loop
// lets no other through.
void serve(int fd, const std::function<void(std::vector<std::string>, std::string)>& cb) {
  auto line = read_line(fd, 2000);
  std::optional<Handover> h = line ? parse_handover(*line) : std::nullopt;
  if (h) {
    (void)write_all(fd, "ok\n");
    (void)post_to_main([cb, h = std::move(*h)] { cb(h.args, h.cwd); });
  }
  ::close(fd);
}

} // namespace

std::string handover_message(const std::vector<std::string>& args, const std::string& cwd) {
  nlohmann::json j{{"args", args}, {"cwd", cwd}};
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<Handover> parse_handover(const std::string& line) {
  // The parser would stop at a NUL byte and accept whatever follows it.
  if (line.find('\0') != std::string::npos)
    return std::nullopt;
  auto j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object())
    return std::nullopt;
  auto a = j.find("args");
  auto c = j.find("cwd");
  if (a == j.end() || !a->is_array() || c == j.end() || !c->is_string())
    return std::nullopt;
  Handover h;
  for (const auto& v : *a) {
    if (!v.is_string())
      return std::nullopt;
    h.args.push_back(v.get<std::string>());
  }
  h.cwd = c->get<std::string>();
  return h;
}

Result<InstanceRole, std::string> single_instance_claim(const std::string& identifier,
                                                        const std::string& data_dir,
                                                        const std::vector<std::string>& args,
                                                        int wait_ms) {
  auto folder = runtime_folder();
  if (!folder)
    return fail(folder.error());
  const std::string base = base_name(identifier, data_dir);
  const auto lock_path = *folder / (base + ".lock");
  g_socket_path = *folder / (base + ".sock");

  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0)
    return fail(std::string("cannot open ") + lock_path.string() + ": " + std::strerror(errno));
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
    // First instance: the lock stays held (the descriptor is never closed).
    const int fd = shell::detail::listen_at(g_socket_path.string(), 8);
    if (fd < 0) {
      return fail(std::string("cannot listen on ") + g_socket_path.string() + ": " +
                  std::strerror(errno));
    }
    g_listen_fd = fd;
    return InstanceRole::First;
  }
  ::close(lock_fd);

  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  const std::string message = handover_message(args, cwd);
  // The running instance would drop it unread, and the launch would wait out the
  // whole hand-over time for an answer that never comes.
  if (message.size() - 1 > MAX_MESSAGE)
    return fail("the arguments are too long to hand over to the running instance (" +
                std::to_string(message.size() - 1) + " bytes, at most " +
                std::to_string(MAX_MESSAGE) + ")");
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  auto left_ms = [&] {
    return int(std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        end - std::chrono::steady_clock::now())
                                        .count()));
  };
  bool foreign = false;
  while (std::chrono::steady_clock::now() < end) {
    int fd = connect_to(g_socket_path, left_ms(), foreign);
    if (foreign)
      return fail(g_socket_path.string() + " is held by another user");
    if (fd < 0) {
      // The running instance may still be starting.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    const bool sent = write_all(fd, message);
    const auto answer = sent ? read_line(fd, left_ms()) : std::nullopt;
    ::close(fd);
    if (answer == "ok")
      return InstanceRole::Handed;
    // Closed unanswered (the instance was busy or ending): try again while
    // there is time.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fail(std::string("the running instance did not take the hand-over within ") +
              std::to_string(wait_ms / 1000) + " s");
}

void single_instance_listen(
    std::function<void(std::vector<std::string> args, std::string cwd)> on_handover) {
  if (g_listen_fd < 0)
    return;
  shell::detail::accept_forever(
      g_listen_fd, [on_handover = std::move(on_handover)](int c) { serve(c, on_handover); },
      MAX_SERVED);
}

} // namespace platform::gtk
