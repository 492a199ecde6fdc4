#pragma once
// Starting programs and talking to them through pipes. Programs are always
// started from a path with an argument list, never through a shell, and never
// with a console window.
#include "platform/error.hpp"
#include "platform/file_io.hpp"
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessOptions {
  std::string program;           // path of the executable (Windows text or host path)
  std::vector<std::string> args; // arguments after the program's own name
  bool below_normal_priority = false;
  bool pipe_stdin = false;  // otherwise standard input is empty
  bool pipe_stdout = false; // otherwise standard output is discarded
  // When set, the process runs the bytes of this held file (which must stay
  // open until the process has started); `program` still names it.
  const HeldFile* image = nullptr;
  // Standard error is always discarded.
};

enum class ReadStatus { Line, Eof, Timeout, TooLong };

// One thread may read standard output while another waits for or ends the
// process; the object must outlive both.
class Process {
public:
  Process();
  ~Process(); // closes the pipes; never ends the process
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;

  uint32_t pid() const;
  // Writes all bytes to standard input; fails when the process closed its end.
  OsStatus write_stdin(const std::string& bytes);
  void close_stdin();
  // Reads one line of standard output (without its "\n" or "\r\n"), waiting at
  // most timeout_ms. A line longer than max_len bytes gives TooLong.
  ReadStatus read_line(std::string& line, uint64_t timeout_ms, size_t max_len = 65536);
  // Reads standard output to its end, at most cap bytes; more than cap is a failure
  // (the pipe is then left unread and the caller ends the process).
  ReadStatus read_all(std::string& out, size_t cap, uint64_t timeout_ms);
  // Waits for the exit; the exit code, or none after the timeout. A time-out of
  // INFINITE_MS (time.hpp) or more never ends.
  std::optional<uint32_t> wait(uint64_t timeout_ms);
  // TerminateProcess: ends it with the given exit code.
  void terminate(uint32_t exit_code = 1);

  struct State;

private:
  std::unique_ptr<State> state_;
  friend OsResult<Process> start_process(const ProcessOptions&);
};

// CreateProcessW with CREATE_NO_WINDOW. A missing program gives
// ERROR_FILE_NOT_FOUND, as on Windows. A process ended by a signal other than
// terminate() reports exit code 1, as TerminateProcess(process, 1) would.
OsResult<Process> start_process(const ProcessOptions& options);

// The lower-case executable names of all running processes (a Toolhelp
// snapshot): the machine's own list plus the program's processes.
OsResult<std::vector<std::string>> process_snapshot();

} // namespace platform
