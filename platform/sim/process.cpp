#include "platform/process.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "errno_codes.hpp"
#include "held_file.hpp"
#include "line_buffer.hpp"
#include "machine.hpp"
#include "platform/env.hpp"
#include "proc_registry.hpp"
#include "wait_time.hpp"

extern char** environ;

namespace platform {
namespace {

// BELOW_NORMAL_PRIORITY_CLASS: one step below the normal class.
constexpr int BELOW_NORMAL_NICE = 5;
constexpr size_t READ_CHUNK = 65536;

void close_fd(int& fd) {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

// Windows reports how a process ended as one 32-bit code. A process ended by a
// signal counts as ended by TerminateProcess(..., 1) unless we ended it with a
// code of our own.
uint32_t exit_code_of(int status, std::optional<uint32_t> terminate_code) {
  if (WIFEXITED(status))
    return uint32_t(WEXITSTATUS(status));
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && terminate_code)
    return *terminate_code;
  return 1;
}

// Children whose Process was dropped while they still ran: they are reaped
// here when they end, so none stays behind as a zombie. Never destroyed, since
// its thread may run until the process exits.
class Reaper {
public:
  static Reaper& get() {
    static Reaper* reaper = new Reaper;
    return *reaper;
  }
  void adopt(pid_t pid, std::filesystem::path record) {
    std::lock_guard lock(mutex_);
    pids_.push_back({pid, std::move(record)});
    if (!started_) {
      started_ = true;
      std::thread([this] { run(); }).detach();
    }
    wake_.notify_one();
  }

private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !pids_.empty(); });
      for (auto it = pids_.begin(); it != pids_.end();) {
        int status = 0;
        const pid_t got = ::waitpid(it->pid, &status, WNOHANG);
        if (got == it->pid || (got < 0 && errno == ECHILD)) {
          sim::unregister_process(it->record);
          it = pids_.erase(it);
        } else {
          ++it;
        }
      }
      if (!pids_.empty())
        wake_.wait_for(lock, std::chrono::milliseconds(50));
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  struct Child {
    pid_t pid;
    std::filesystem::path record;
  };
  std::vector<Child> pids_;
  bool started_ = false;
};

// The child's environment: ours, with the machine named explicitly, so a child
// of a program that uses the default machine sees the same machine.
std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  const std::string machine = "AURVIK_MACHINE=" + sim::machine_root().string();
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "AURVIK_MACHINE=", 15) != 0)
      env.emplace_back(*e);
  env.push_back(machine);
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts)
    out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

} // namespace

struct Process::State {
  pid_t pid = -1;
  int pidfd = -1;
  std::filesystem::path record; // its entry in the machine's process list
  int in_fd = -1;
  int out_fd = -1;

  // Standard output read so far but not handed out yet.
  LineBuffer out;

  std::mutex status_mutex;
  bool reaped = false;
  uint32_t exit_code = 0;
  std::optional<uint32_t> terminate_code;

  // Reads what the pipe has within the deadline into `out`; false on a
  // time-out. At most `limit` bytes are read.
  bool fill(const sim::RealDeadline& deadline, size_t limit = READ_CHUNK) {
    if (out_fd < 0) {
      out.end();
      return true;
    }
    for (;;) {
      pollfd p{out_fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, deadline.remaining_ms());
      if (ready < 0 && errno == EINTR)
        continue;
      if (ready == 0)
        return false;
      char buffer[READ_CHUNK];
      const ssize_t n = ::read(out_fd, buffer, std::min(limit, sizeof buffer));
      if (n < 0 && (errno == EINTR || errno == EAGAIN))
        continue;
      if (n <= 0) {
        out.end(); // a read error counts as the end of the stream
        close_fd(out_fd);
      } else {
        out.append(buffer, size_t(n));
      }
      return true;
    }
  }

  // Records the exit once the child has been reaped. Returns true when it has.
  bool try_reap(int flags) {
    std::lock_guard lock(status_mutex);
    if (reaped)
      return true;
    int status = 0;
    pid_t got;
    do {
      got = ::waitpid(pid, &status, flags);
    } while (got < 0 && errno == EINTR);
    if (got == pid) {
      exit_code = exit_code_of(status, terminate_code);
    } else if (!(got < 0 && errno == ECHILD)) {
      return false;
    } else {
      exit_code = 1; // reaped elsewhere: how it ended is unknown
    }
    reaped = true;
    sim::unregister_process(record);
    return true;
  }
};

Process::Process() = default;
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Process dropped(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

Process::~Process() {
  if (!state_)
    return;
  close_fd(state_->in_fd);
  close_fd(state_->out_fd);
  if (state_->pid > 0 && !state_->try_reap(WNOHANG))
    Reaper::get().adopt(state_->pid, state_->record);
  close_fd(state_->pidfd);
}

uint32_t Process::pid() const { return state_ ? uint32_t(state_->pid) : 0; }

OsStatus Process::write_stdin(const std::string& bytes) {
  if (!state_ || state_->in_fd < 0)
    return os_fail(ERROR_INVALID_HANDLE_CODE);
  // A child that closed its end must give an error here, not end the program:
  // SIGPIPE is held back in this thread for the write and a pending one taken
  // off, whatever the process-wide disposition is.
  sigset_t pipe_only, old_mask, pending_before;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  sigpending(&pending_before);
  const bool was_pending = sigismember(&pending_before, SIGPIPE) == 1;

  int error = 0;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(state_->in_fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      error = errno;
      break;
    }
    done += size_t(n);
  }
  if (error == EPIPE && !was_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (error != 0)
    return os_fail(sim::windows_code_for_errno(error));
  return {};
}

void Process::close_stdin() {
  if (state_)
    close_fd(state_->in_fd);
}

ReadStatus Process::read_line(std::string& line, uint64_t timeout_ms, size_t max_len) {
  line.clear();
  if (!state_)
    return ReadStatus::Eof;
  State& s = *state_;
  const auto deadline = sim::real_deadline(timeout_ms);
  for (;;) {
    if (auto status = s.out.next_line(line, max_len))
      return *status;
    if (!s.fill(deadline))
      return ReadStatus::Timeout;
  }
}

ReadStatus Process::read_all(std::string& out, size_t cap, uint64_t timeout_ms) {
  out.clear();
  if (!state_)
    return ReadStatus::Eof;
  State& s = *state_;
  const auto deadline = sim::real_deadline(timeout_ms);
  for (;;) {
    if (auto status = s.out.take_all(out, cap))
      return *status;
    if (!s.fill(deadline, std::min(READ_CHUNK, s.out.room_under(cap))))
      return ReadStatus::Timeout;
  }
}

std::optional<uint32_t> Process::wait(uint64_t timeout_ms) {
  if (!state_ || state_->pid <= 0)
    return std::nullopt;
  State& s = *state_;
  const auto deadline = sim::real_deadline(timeout_ms);
  int backoff_ms = 1;
  for (;;) {
    if (s.try_reap(WNOHANG))
      return s.exit_code;
    const int left = deadline.remaining_ms();
    if (left == 0)
      return std::nullopt;
    if (s.pidfd >= 0) {
      pollfd p{s.pidfd, POLLIN, 0};
      ::poll(&p, 1, left);
    } else {
      const int nap = left < 0 ? backoff_ms : std::min(left, backoff_ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(nap));
      backoff_ms = std::min(backoff_ms * 2, 20);
    }
  }
}

void Process::terminate(uint32_t exit_code) {
  if (!state_ || state_->pid <= 0)
    return;
  std::lock_guard lock(state_->status_mutex);
  if (state_->reaped)
    return;
  if (!state_->terminate_code)
    state_->terminate_code = exit_code;
  ::kill(state_->pid, SIGKILL);
}

OsResult<Process> start_process(const ProcessOptions& options) {
  sim::register_self_process();
  // A test can make every start, or the start of one program, fail.
  for (const std::string& fault :
       {std::string("start_process"), "start_process:" + sim::snapshot_exe_name(options.program)})
    if (const uint32_t code = sim::forced_fault(fault))
      return os_fail(code);
  const std::filesystem::path program = host_path(options.program);
  // A held file runs from its open descriptor: what was read from it is what
  // starts, whatever has been renamed over its path since.
  std::filesystem::path exec_path = program;
  if (options.image) {
    const int fd = sim::held_file_fd(*options.image);
    if (fd < 0)
      return os_fail(ERROR_INVALID_HANDLE_CODE);
    exec_path = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
  }
  struct stat st {};
  if (::stat(exec_path.c_str(), &st) != 0)
    return os_fail(errno == ENOTDIR ? ERROR_PATH_NOT_FOUND_CODE : ERROR_FILE_NOT_FOUND_CODE);
  if (S_ISDIR(st.st_mode))
    return os_fail(ERROR_ACCESS_DENIED_CODE);

  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int* fd : {&in_pipe[0], &in_pipe[1], &out_pipe[0], &out_pipe[1]})
      close_fd(*fd);
  };
  if ((options.pipe_stdin && ::pipe2(in_pipe, O_CLOEXEC) != 0) ||
      (options.pipe_stdout && ::pipe2(out_pipe, O_CLOEXEC) != 0)) {
    const int err = errno;
    close_all();
    return os_fail(sim::windows_code_for_errno(err));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.pipe_stdin)
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (options.pipe_stdout)
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Nothing else of ours leaks into the child, whatever flags it was opened with.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  // The program ignores SIGPIPE; a child starts with the default dispositions
  // and an empty mask, as any freshly started program would.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_texts;
  argv_texts.push_back(program.string());
  argv_texts.insert(argv_texts.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_texts = child_environment();
  auto argv = c_strings(argv_texts);
  auto envp = c_strings(env_texts);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, exec_path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close_fd(in_pipe[0]);
  close_fd(out_pipe[1]);
  if (rc != 0) {
    close_all();
    return os_fail(sim::windows_code_for_errno(rc));
  }

  if (options.below_normal_priority) {
    errno = 0;
    const int ours = ::getpriority(PRIO_PROCESS, 0);
    const int nice_value = (errno == 0) ? std::max(ours, BELOW_NORMAL_NICE) : BELOW_NORMAL_NICE;
    ::setpriority(PRIO_PROCESS, id_t(pid), nice_value);
  }
  const std::filesystem::path record =
      sim::register_process(pid, sim::snapshot_exe_name(options.program));

  Process process;
  process.state_ = std::make_unique<Process::State>();
  process.state_->pid = pid;
  // A descriptor that becomes readable when the child ends, for waits with a
  // time-out; without one (older kernels) waits poll.
  process.state_->pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
  process.state_->record = record;
  process.state_->in_fd = in_pipe[1];
  process.state_->out_fd = out_pipe[0];
  if (!options.pipe_stdout)
    process.state_->out.end();
  return process;
}

OsResult<std::vector<std::string>> process_snapshot() {
  sim::register_self_process();
  std::vector<std::string> names;
  auto doc = sim::read_doc("processes.json");
  if (!doc || !doc->is_object() || !doc->contains("processes") || !(*doc)["processes"].is_array()) {
    // Missing or unreadable: the machine starts over with no extra processes.
    sim::update_doc("processes.json", [](sim::json& d) {
      if (d.is_object() && d.contains("processes") && d["processes"].is_array())
        return false;
      if (!d.is_null())
        sim::report_corrupt("processes.json", "no \"processes\" list");
      d = {{"processes", sim::json::array()}};
      return true;
    });
    doc = sim::read_doc("processes.json");
  }
  if (doc && doc->is_object() && doc->contains("processes") && (*doc)["processes"].is_array())
    for (const auto& name : (*doc)["processes"])
      if (name.is_string())
        names.push_back(name.get<std::string>());
  for (auto& [pid, name] : sim::registered_processes())
    names.push_back(name);
  // Toolhelp gives names as the files are named; the list is lower-cased (ASCII
  // only, as the program's own comparison folds).
  for (auto& n : names)
    for (char& c : n)
      if (c >= 'A' && c <= 'Z')
        c = char(c - 'A' + 'a');
  return names;
}

} // namespace platform
