/*
 * Runs the outside programs a desktop test needs and talks to them over sockets. Child spawns a
 * process with an optional output file and reaps it, and both the X server and the WebDriver
 * process are held as a Child, so their lifetime follows the owning object. Probe exchanges one
 * line of JSON per connection with a Unix socket, while WebDriver sends HTTP requests to a
 * loopback port. A WebDriver must be started and given a session before scripts, clicks or pointer
 * actions, because their request paths are built from the stored session id. Polling waits go
 * through wait_until.
 */
#include "desktop_harness.hpp"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace desktop_test {

namespace fs = std::filesystem;

// The condition is tested before the clock, so it runs at least once even with a timeout of 0, and
// once more after the last sleep. The timeout does not interrupt a call in progress: a slow
// condition can overrun it and still count as success.
bool wait_until(const std::function<bool()>& ready, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    if (ready())
      return true;
    if (std::chrono::steady_clock::now() >= end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const fs::path& output) {
  // The parent's environment is laid down first and the caller's entries replace those of the same
  // name, so a test's DISPLAY wins over the one the test command was started with.
  std::map<std::string, std::string> all;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq)
      all[std::string(*e, size_t(eq - *e))] = eq + 1;
  }
  for (const auto& [k, v] : env)
    all[k] = v;
  std::vector<std::string> env_text;
  env_text.reserve(all.size());
  for (const auto& [k, v] : all)
    env_text.push_back(k + "=" + v);
  // Pointers are taken only now that env_text has stopped growing: a reallocation would move the
  // strings and leave earlier pointers dangling. Both string vectors must outlive the spawn call.
  std::vector<char*> envp, args;
  for (auto& s : env_text)
    envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy)
    args.push_back(s.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty()) {
    // Appending lets several children share one log, as the program and the driver do with
    // app.log, without overwriting each other. Standard error then follows standard output into
    // the same file.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0)
    pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() { kill_now(); }

// The source gives up its pid, so its destructor signals nothing and the process has a single
// owner.
Child::Child(Child&& o) noexcept : pid_(o.pid_), status_(o.status_) { o.pid_ = -1; }
Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    // The process held so far is ended before its pid is overwritten; assigning an empty Child is
    // therefore a way to stop a program.
    kill_now();
    pid_ = o.pid_;
    status_ = o.status_;
    o.pid_ = -1;
  }
  return *this;
}

std::optional<int> Child::wait(int timeout_ms) {
  // A process can be reaped only once, so the exit code is kept and later calls answer from it.
  if (status_)
    return status_;
  if (pid_ <= 0)
    return std::nullopt;
  std::optional<int> code;
  wait_until(
      [&] {
        int st = 0;
        const pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
          // A death by signal is reported as shells do: SIGKILL, number 9, gives 137.
          code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
          return true;
        }
        // An error from waitpid also ends the polling, but leaves the code empty, so the caller
        // sees the same result as a timeout.
        return r < 0;
      },
      timeout_ms);
  if (code)
    status_ = code;
  return code;
}

void Child::kill_now() {
  // Once the child has been reaped its pid may belong to another process, so a known status rules
  // out any signal.
  if (pid_ <= 0 || status_)
    return;
  ::kill(pid_, SIGTERM);
  // SIGTERM gives the process three seconds to clean up before SIGKILL. The second wait reaps it,
  // so no zombie stays behind.
  if (!wait(3000)) {
    ::kill(pid_, SIGKILL);
    wait(3000);
  }
}

bool Xvfb::start(int width, int height) {
  int fds[2];
  // The pipe is made without close-on-exec because the server must inherit the write end, whose
  // number it gets through -displayfd.
  if (::pipe(fds) != 0)
    return false;
  const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
  child_ = Child({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", geometry,
                  "-nolisten", "tcp", "-noreset"},
                 {});
  ::close(fds[1]);
  // The parent's copy of the write end is closed by now; otherwise a server that died early would
  // never produce end of file, and the loop below would run its full 15 seconds.
  if (!child_.started()) {
    ::close(fds[0]);
    return false;
  }
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < end) {
    // The server picks a free display itself and writes its number and a newline once it accepts
    // clients. The bytes "99\n" thus become the display ":99".
    if (::poll(&p, 1, 200) > 0) {
      char buf[16];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0)
        break;
      number.append(buf, size_t(n));
      if (number.find('\n') != std::string::npos)
        break;
    }
  }
  ::close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
    number.pop_back();
  if (number.empty())
    return false;
  display_ = ":" + number;
  return true;
}

Xvfb::~Xvfb() = default;

std::optional<json> Probe::ask(const json& request) const {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return std::nullopt;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address was zeroed and one byte is held back, so the path stays terminated.
  std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const std::string line = request.dump() + "\n";
  if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) {
    ::close(fd);
    return std::nullopt;
  }
  std::string reply;
  char buf[4096];
  // The reply is one line and may come in pieces, so reading goes on until a newline, end of file,
  // an error or ten seconds of silence. An empty or cut-off reply fails to parse below and yields
  // nullopt.
  while (reply.find('\n') == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
      break;
    reply.append(buf, size_t(n));
  }
  ::close(fd);
  auto j = json::parse(reply.substr(0, reply.find('\n')), nullptr, false);
  if (j.is_discarded())
    return std::nullopt;
  return j;
}

namespace {

// Everything the peer sends until it closes the connection; the socket is closed.
std::string read_until_closed(int fd) {
  std::string out;
  char buf[16384];
  for (;;) {
    // A receive timeout set on the socket ends the loop just as a close does, and what has arrived
    // by then is returned.
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
      break;
    out.append(buf, size_t(n));
  }
  ::close(fd);
  return out;
}

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel for an unused port, which getsockname then reads back; 0 is returned
  // when either call fails.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

std::optional<std::string> http(int port, const std::string& method, const std::string& path,
                                const std::string& body, int timeout_ms) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  // Milliseconds are split into seconds and microseconds: 1500 becomes 1 and 500000. The limit
  // applies to each receive, not to the whole exchange.
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // The reply is read until the connection closes, so the request asks for "Connection: close"; on
  // a kept-alive connection the read would last until the timeout.
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body;
  if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out = read_until_closed(fd);
  const auto head_end = out.find("\r\n\r\n");
  if (head_end == std::string::npos)
    return std::nullopt;
  // Only the body is returned. The HTTP status is not examined, so an error answer from the driver
  // reaches the caller as its JSON.
  return out.substr(head_end + 4);
}

} // namespace

bool WebDriver::start(const std::map<std::string, std::string>& env, const fs::path& log) {
  // The port was free when chosen, but another driver (the other lane's, or another test
  // command's on this machine) can bind it before ours does: ours then ends at once, and
  // the other would answer in its place. So the driver counts as started only while it
  // still runs once it answers; else it tries another port.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_port();
    if (port_ == 0)
      return false;
    // On a retry this assignment also ends the process of the previous attempt.
    child_ = Child({"WebKitWebDriver", "--port=" + std::to_string(port_)}, env, log);
    if (!child_.started())
      return false;
    bool ended = false;
    const bool answered = wait_until(
        [&] {
          ended = child_.wait(0).has_value();
          return ended || http(port_, "GET", "/status", "", 1000).has_value();
        },
        15000);
    // The answer may have come from a driver that already held the port while ours was still
    // failing to bind, so ours gets 200 ms more in which to exit. Any exit code counts as ended. A
    // driver that runs but stays silent for 15 seconds is not retried.
    if (ended || (answered && child_.wait(200)))
      continue;
    return answered;
  }
  return false;
}

WebDriver::~WebDriver() {
  // The session is deleted while the driver still runs, since the driver has to carry out the
  // request.
  end_session();
  child_.kill_now();
}

std::optional<json> WebDriver::request(const std::string& method, const std::string& path,
                                       const json& body, int timeout_ms) {
  auto text = http(port_, method, path, body.is_null() ? "" : body.dump(), timeout_ms);
  if (!text) {
    error_ = "no answer to " + method + " " + path;
    return std::nullopt;
  }
  auto j = json::parse(*text, nullptr, false);
  if (j.is_discarded()) {
    error_ = "bad answer: " + *text;
    return std::nullopt;
  }
  return j;
}

bool WebDriver::new_session(const fs::path& binary, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--automation"};
  all.insert(all.end(), args.begin(), args.end());
  json caps = {{"capabilities",
                {{"alwaysMatch",
                  {{"webkitgtk:browserOptions", {{"binary", binary.string()}, {"args", all}}}}}}}};
  auto r = request("POST", "/session", caps, 60000);
  // A refused session also arrives as JSON, with an error in place of the id, so the whole answer
  // is kept as the error text.
  if (!r || !(*r)["value"].contains("sessionId")) {
    if (r)
      error_ = r->dump();
    return false;
  }
  session_ = (*r)["value"]["sessionId"].get<std::string>();
  // The page is loaded before the first script runs.
  return wait_until(
      [&] {
        auto v = run("return document.readyState === 'complete' && !!window.__AURVIK__;");
        // A failed request or script gives an object, which compares unequal to true, so polling
        // simply continues.
        return v == true;
      },
      30000);
}

void WebDriver::end_session() {
  if (session_.empty())
    return;
  (void)request("DELETE", "/session/" + session_, json(), 20000);
  session_.clear();
}

json WebDriver::run(const std::string& body) {
  auto r = request("POST", "/session/" + session_ + "/execute/sync",
                   json{{"script", body}, {"args", json::array()}}, 30000);
  if (!r)
    return json{{"driver_error", error_}};
  // A script that throws yields the driver's error object here, so callers check the type or exact
  // value they expect.
  return (*r)["value"];
}

json WebDriver::run_async(const std::string& body) {
  // WebDriver passes its completion callback as the last argument; naming it done lets the body
  // finish the call with done(value).
  const std::string script = "const done = arguments[arguments.length - 1];\n" + body;
  auto r = request("POST", "/session/" + session_ + "/execute/async",
                   json{{"script", script}, {"args", json::array()}}, 40000);
  if (!r)
    return json{{"driver_error", error_}};
  return (*r)["value"];
}

json WebDriver::perform(const json& sources) {
  const std::string path = "/session/" + session_ + "/actions";
  // The DELETE that follows releases keys and buttons still held, even after a failed sequence, so
  // they do not leak into the next gesture.
  auto r = request("POST", path, json{{"actions", sources}}, 30000);
  (void)request("DELETE", path, json(), 10000);
  if (!r)
    return json{{"driver_error", error_}};
  return (*r)["value"];
}

json WebDriver::click(const std::string& css) {
  auto found = request("POST", "/session/" + session_ + "/element",
                       json{{"using", "css selector"}, {"value", css}}, 30000);
  if (!found)
    return json{{"driver_error", error_}};
  const json value = (*found)["value"];
  // The element's reference travels under this fixed key (W3C WebDriver).
  static const char* const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";
  // When no element matches, the value is the driver's error object, returned as it is. A
  // successful click returns null, which is how callers tell the two apart.
  if (!value.is_object() || !value.contains(ELEMENT_KEY))
    return value;
  const std::string id = value[ELEMENT_KEY].get<std::string>();
  auto r =
      request("POST", "/session/" + session_ + "/element/" + id + "/click", json::object(), 30000);
  // The click request above carries an empty object because the protocol expects a JSON body with
  // POST; a null body would be sent as no text.
  if (!r)
    return json{{"driver_error", error_}};
  return (*r)["value"];
}

std::string send_unix(const std::string& path, const std::string& text) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "(no connection)";
  }
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  // Reading ends when the peer closes or after five seconds of silence, so a peer that keeps the
  // connection open costs that wait.
  std::string out = read_until_closed(fd);
  return out;
}

bool screenshot(const std::string& display, const fs::path& png) {
  Child c({"import", "-display", display, "-window", "root", png.string()}, {});
  auto code = c.wait(30000);
  // A timeout, a failing exit code and a missing file all count as failure.
  return code && *code == 0 && fs::exists(png);
}

std::string pixel_at(const fs::path& png, int x, int y) {
  const fs::path out = png.string() + ".pixel";
  // The crop keeps its offset in the page geometry, and +repage drops it so that the one pixel
  // left sits at 0,0. A depth of 8 gives two hex digits per channel, which the cut to six digits
  // relies on.
  Child c({"convert", png.string(), "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
           "+repage", "-depth", "8", "-format", "%[hex:p{0,0}]", "info:" + out.string()},
          {});
  const auto code = c.wait(30000);
  std::ifstream in(out);
  std::string hex;
  in >> hex;
  // An empty code, from a timeout or a tool that did not start, also differs from 0 and gives the
  // empty string.
  if (code != 0 || hex.size() < 6)
    return "";
  hex = hex.substr(0, 6); // an alpha channel, when there is one, follows
  // Lower case gives one spelling to compare with: "FF8800FF" ends as "ff8800".
  for (auto& ch : hex)
    ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return hex;
}

} // namespace desktop_test
