#include "platform/process.hpp"

#include "wide.hpp" // <windows.h> before the headers that need it
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "line_buffer.hpp"
#include "platform/env.hpp"
#include "platform/time.hpp"

namespace platform {

namespace {

// One argument quoted so that the C runtime's command-line parser gives it
// back unchanged: quotes only where needed, backslashes doubled before a quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

win::Handle null_device(DWORD access) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return win::Handle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                   OPEN_EXISTING, 0, nullptr));
}

// A pipe whose child end is inheritable and whose own end is not.
bool make_pipe(win::Handle& read, win::Handle& write, bool child_reads) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &sa, 0))
    return false;
  read.reset(r);
  write.reset(w);
  ::SetHandleInformation(child_reads ? write.get() : read.get(), HANDLE_FLAG_INHERIT, 0);
  return true;
}

} // namespace

struct Process::State {
  win::Handle process;
  win::Handle stdin_write;
  win::Handle stdout_read;
  uint32_t pid = 0;
  std::mutex read_mutex;
  LineBuffer out; // read but not yet handed out
};

Process::Process() = default;
Process::~Process() = default;
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;

uint32_t Process::pid() const { return state_ ? state_->pid : 0; }

OsStatus Process::write_stdin(const std::string& bytes) {
  if (!state_ || !state_->stdin_write.ok())
    return os_fail(ERROR_INVALID_HANDLE_CODE);
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!::WriteFile(state_->stdin_write.get(), bytes.data() + done, DWORD(bytes.size() - done), &n,
                     nullptr))
      return win::last_error();
    done += n;
  }
  return {};
}

void Process::close_stdin() {
  if (state_)
    state_->stdin_write.reset();
}

namespace {

// Moves what the pipe holds now (at most `limit` bytes) into `out`, waiting at
// most until `deadline` for something to come. False at the time-out.
bool fill(Process::State& s, uint64_t deadline, size_t limit = SIZE_MAX) {
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(s.stdout_read.get(), nullptr, 0, nullptr, &available, nullptr)) {
      s.out.end(); // the writer closed its end
      return true;
    }
    if (available > 0) {
      const DWORD want = DWORD(std::min<size_t>(available, std::max<size_t>(limit, 1)));
      std::string chunk(want, '\0');
      DWORD got = 0;
      if (!::ReadFile(s.stdout_read.get(), chunk.data(), want, &got, nullptr)) {
        s.out.end();
        return true;
      }
      s.out.append(chunk.data(), got);
      return true;
    }
    if (monotonic_ms() >= deadline)
      return false;
    ::Sleep(5);
  }
}

// The loop both readers share: `take` hands out what the buffer holds once it
// can (giving a status), else the pipe fills the buffer, at most `room` bytes
// at a time, until the deadline. A process without its output reads as ended.
template <class Take, class Room>
ReadStatus read_from(Process::State* state, uint64_t timeout_ms, Take take, Room room) {
  if (!state || !state->stdout_read.ok())
    return ReadStatus::Eof;
  std::lock_guard g(state->read_mutex);
  const uint64_t deadline = monotonic_ms() + timeout_ms;
  for (;;) {
    if (auto status = take(state->out))
      return *status;
    if (!fill(*state, deadline, room(state->out)))
      return ReadStatus::Timeout;
  }
}

} // namespace

ReadStatus Process::read_line(std::string& line, uint64_t timeout_ms, size_t max_len) {
  line.clear();
  return read_from(
      state_.get(), timeout_ms, [&](LineBuffer& out) { return out.next_line(line, max_len); },
      [](const LineBuffer&) { return SIZE_MAX; });
}

ReadStatus Process::read_all(std::string& out, size_t cap, uint64_t timeout_ms) {
  out.clear();
  return read_from(
      state_.get(), timeout_ms, [&](LineBuffer& buffer) { return buffer.take_all(out, cap); },
      [&](const LineBuffer& buffer) { return buffer.room_under(cap); });
}

std::optional<uint32_t> Process::wait(uint64_t timeout_ms) {
  if (!state_)
    return std::nullopt;
  const DWORD ms = timeout_ms >= INFINITE_MS ? INFINITE : DWORD(timeout_ms);
  if (::WaitForSingleObject(state_->process.get(), ms) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD code = 0;
  if (!::GetExitCodeProcess(state_->process.get(), &code))
    return std::nullopt;
  return uint32_t(code);
}

void Process::terminate(uint32_t exit_code) {
  if (state_)
    ::TerminateProcess(state_->process.get(), exit_code);
}

OsResult<Process> start_process(const ProcessOptions& options) {
  const std::wstring program = host_path(options.program).wstring();
  std::wstring line;
  append_quoted(line, program);
  for (const auto& a : options.args) {
    line += L' ';
    append_quoted(line, win::wide(a));
  }

  auto state = std::make_unique<Process::State>();
  win::Handle child_in, child_out;
  if (options.pipe_stdin) {
    if (!make_pipe(child_in, state->stdin_write, true))
      return win::last_error();
  } else {
    child_in = null_device(GENERIC_READ);
  }
  if (options.pipe_stdout) {
    if (!make_pipe(state->stdout_read, child_out, false))
      return win::last_error();
  } else {
    child_out = null_device(GENERIC_WRITE);
  }
  win::Handle child_err = null_device(GENERIC_WRITE);
  if (!child_in.ok() || !child_out.ok() || !child_err.ok())
    return win::last_error();

  // Only these three handles reach the child, so a pipe of another start
  // running at the same time never stays open in it.
  HANDLE inherited[3] = {child_in.get(), child_out.get(), child_err.get()};
  SIZE_T attr_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<uint8_t> attr_buffer(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buffer.data());
  if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size))
    return win::last_error();
  const bool listed = ::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  inherited, sizeof inherited, nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = child_in.get();
  si.StartupInfo.hStdOutput = child_out.get();
  si.StartupInfo.hStdError = child_err.get();
  si.lpAttributeList = listed ? attrs : nullptr;
  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
  if (listed)
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  if (options.below_normal_priority)
    flags |= BELOW_NORMAL_PRIORITY_CLASS;
  PROCESS_INFORMATION pi{};
  const BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                        nullptr, nullptr, &si.StartupInfo, &pi);
  const DWORD error = ::GetLastError();
  ::DeleteProcThreadAttributeList(attrs);
  if (!started)
    return os_fail(uint32_t(error));
  ::CloseHandle(pi.hThread);
  state->process.reset(pi.hProcess);
  state->pid = uint32_t(pi.dwProcessId);
  Process p;
  p.state_ = std::move(state);
  return p;
}

OsResult<std::vector<std::string>> process_snapshot() {
  win::Handle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap.ok())
    return win::last_error();
  std::vector<std::string> names;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL more = ::Process32FirstW(snap.get(), &e); more; more = ::Process32NextW(snap.get(), &e))
    names.push_back(ascii_lower(win::narrow(e.szExeFile, wcslen(e.szExeFile))));
  return names;
}

} // namespace platform
