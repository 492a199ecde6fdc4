#include "platform/file_io.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errno_codes.hpp"
#include "machine.hpp"

namespace fs = std::filesystem;

namespace platform {
namespace {

// The Windows code the same failure of a file call gives: the common codes,
// and those only file calls meet.
uint32_t file_code_for_errno(int err) {
  switch (err) {
  case ENOTEMPTY: // renaming onto a folder
  case EROFS:
    return ERROR_ACCESS_DENIED;
  case EBUSY:
  case ETXTBSY:
    return ERROR_SHARING_VIOLATION;
  case EDQUOT:
    return 112; // ERROR_DISK_FULL
  case ENAMETOOLONG:
    return 206; // ERROR_FILENAME_EXCED_RANGE
  default:
    return sim::windows_code_for_errno(err);
  }
}

Unexpected<OsError> errno_fail(int err) { return os_fail(file_code_for_errno(err)); }

// A fault forced for the call on every file ("MoveFileExW") or on files of one
// name only ("MoveFileExW:config.txt"), so a test can fail one step of many.
uint32_t fault_for(const char* call, const fs::path& path) {
  if (uint32_t code = sim::forced_fault(call))
    return code;
  return sim::forced_fault(std::string(call) + ":" + path.filename().string());
}

OsStatus write_fd(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : ENOSPC;
      ::close(fd);
      return errno_fail(err);
    }
    done += size_t(n);
  }
  if (::close(fd) != 0)
    return errno_fail(errno);
  return {};
}

} // namespace

OsStatus write_whole_file(const fs::path& path, std::string_view bytes) {
  if (uint32_t code = fault_for("WriteFile", path))
    return os_fail(code);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return errno_fail(errno);
  return write_fd(fd, bytes);
}

OsStatus write_new_file(const fs::path& path, std::string_view bytes) {
  if (uint32_t code = fault_for("WriteFile", path))
    return os_fail(code);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0)
    return errno == EEXIST ? os_fail(ERROR_FILE_EXISTS_CODE) : errno_fail(errno);
  return write_fd(fd, bytes);
}

OsStatus append_to_file(const fs::path& path, std::string_view bytes) {
  if (uint32_t code = fault_for("WriteFile", path))
    return os_fail(code);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0)
    return errno_fail(errno);
  return write_fd(fd, bytes);
}

OsResult<uint64_t> file_size(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return errno_fail(errno);
  if (S_ISDIR(st.st_mode))
    return os_fail(ERROR_ACCESS_DENIED);
  return uint64_t(st.st_size);
}

OsResult<std::string> read_whole_file(const fs::path& path, size_t max_bytes) {
  if (uint32_t code = fault_for("ReadFile", path))
    return os_fail(code);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno_fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return errno_fail(err);
  }
  std::string out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return errno_fail(err);
    }
    if (n == 0)
      break;
    if (out.size() + size_t(n) > max_bytes) {
      ::close(fd);
      return os_fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    out.append(buf, size_t(n));
  }
  ::close(fd);
  return out;
}

OsStatus rename_replacing(const fs::path& from, const fs::path& to) {
  if (uint32_t code = fault_for("MoveFileExW", to))
    return os_fail(code);
  struct stat st {};
  // Windows never replaces a folder by a file; POSIX would replace an empty one.
  if (::stat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return os_fail(ERROR_ACCESS_DENIED);
  if (::rename(from.c_str(), to.c_str()) != 0)
    return errno_fail(errno);
  return {};
}

OsStatus delete_file(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return os_fail(ERROR_ACCESS_DENIED);
  if (::unlink(path.c_str()) != 0)
    return errno_fail(errno);
  return {};
}

OsStatus create_folders(const fs::path& path) {
  if (uint32_t code = fault_for("CreateDirectoryW", path))
    return os_fail(code);
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) {
    // A file standing where a folder should be.
    if (ec == std::errc::file_exists || ec == std::errc::not_a_directory)
      return os_fail(ERROR_ALREADY_EXISTS);
    return errno_fail(ec.value());
  }
  if (!fs::is_directory(path, ec))
    return os_fail(ERROR_ALREADY_EXISTS);
  return {};
}

} // namespace platform
