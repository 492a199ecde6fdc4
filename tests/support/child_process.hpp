#pragma once
// A piece of a test run in a forked child process, and that child stopped
// with SIGKILL as a crash or a power cut would stop it: for the tests that
// look at what a writer leaves behind when it is killed at a random moment.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

// Runs `body` in a forked child; its return value is the child's exit code.
// The child ends without running the parent's exit handlers.
inline pid_t start_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  return pid;
}

// The child's exit code once it has ended; -1 when it was killed (or is no
// child of this process).
inline int wait_child(pid_t pid) {
  int status = 0;
  pid_t got = -1;
  while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (got != pid)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int run_child(const std::function<int()>& body) { return wait_child(start_child(body)); }

// Kills the child after the pause and waits for it: -1 when the kill stopped
// it, else the exit code it had already ended with.
inline int kill_child_after(pid_t pid, std::chrono::microseconds pause) {
  if (pause.count() > 0)
    std::this_thread::sleep_for(pause);
  ::kill(pid, SIGKILL);
  return wait_child(pid);
}

// Starts children that all run one body, from a small process forked once.
// Every fork marks the forking process's pages copy-on-write, and on a
// virtual machine each first write to such a page is dear: a test that
// starts hundreds of children and works between them would spend most of its
// time there if it forked them itself.
class ChildStarter {
public:
  // `body(n)` is a child's work; its return value the child's exit code.
  explicit ChildStarter(const std::function<int(int n)>& body) {
    int ask[2], tell[2];
    if (::pipe(ask) != 0 || ::pipe(tell) != 0)
      return;
    server_ = ::fork();
    if (server_ == 0) {
      ::close(ask[1]);
      ::close(tell[0]);
      serve(ask[0], tell[1], body);
    }
    ::close(ask[0]);
    ::close(tell[1]);
    ask_ = ask[1];
    tell_ = tell[0];
  }
  ~ChildStarter() {
    ::close(ask_); // the server ends when its pipe does
    ::close(tell_);
    wait_child(server_);
  }
  ChildStarter(const ChildStarter&) = delete;
  ChildStarter& operator=(const ChildStarter&) = delete;

  // Starts a child running body(n); its pid, or -1.
  pid_t start(int n) {
    pid_t pid = -1;
    if (!send(ask_, n) || !receive(tell_, pid))
      return -1;
    return pid;
  }
  // The exit code of the child started last once it has ended; -1 when it was killed.
  int wait() {
    int status = 0;
    if (!receive(tell_, status))
      return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Kills that child after the pause; as wait().
  int kill_after(pid_t pid, std::chrono::microseconds pause) {
    if (pause.count() > 0)
      std::this_thread::sleep_for(pause);
    ::kill(pid, SIGKILL);
    return wait();
  }

private:
  template <class T> static bool send(int fd, const T& v) {
    return ::write(fd, &v, sizeof v) == ssize_t(sizeof v);
  }
  template <class T> static bool receive(int fd, T& v) {
    for (;;) {
      const ssize_t got = ::read(fd, &v, sizeof v);
      if (got < 0 && errno == EINTR)
        continue;
      return got == ssize_t(sizeof v);
    }
  }
  [[noreturn]] static void serve(int ask, int tell, const std::function<int(int)>& body) {
    int n = 0;
    while (receive(ask, n)) {
      const pid_t pid = start_child([&] { return body(n); });
      int status = 127 << 8; // no child: as if it could not run
      send(tell, pid);
      while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      send(tell, status);
    }
    ::_exit(0);
  }

  pid_t server_ = -1;
  int ask_ = -1, tell_ = -1;
};

} // namespace testsupport
