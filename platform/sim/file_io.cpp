#include "platform/file_io.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errno_codes.hpp"
#include "held_file.hpp"
#include "machine.hpp"

namespace fs = std::filesystem;

namespace platform {

struct HeldFile::State {
  int fd = -1;
  fs::path path;
};

namespace {

// The Windows code the same failure of a file call gives: the common codes,
// and those only file calls meet.
uint32_t file_code_for_errno(int err) {
  switch (err) {
  case ENOTEMPTY: // renaming onto a folder
  case EROFS:
    return ERROR_ACCESS_DENIED_CODE;
  case EBUSY:
  case ETXTBSY:
    return ERROR_SHARING_VIOLATION_CODE;
  case EDQUOT:
    return 112; // ERROR_DISK_FULL
  case ENAMETOOLONG:
    return 206; // ERROR_FILENAME_EXCED_RANGE
  default:
    return sim::windows_code_for_errno(err);
  }
}

Unexpected<OsError> errno_fail(int err) { return os_fail(file_code_for_errno(err)); }

// The name a writer's temporary sibling stands for: "config.txt" for
// "config.txt.0123456789abcdef.aurvik-tmp"; empty for any other name.
std::string stands_for(const std::string& name) {
  constexpr std::string_view TAIL = ".aurvik-tmp";
  constexpr size_t HEX = 16;
  if (name.size() <= TAIL.size() + HEX + 1 || !name.ends_with(TAIL))
    return {};
  const size_t dot = name.size() - TAIL.size() - HEX - 1;
  if (name[dot] != '.')
    return {};
  for (size_t i = dot + 1; i < dot + 1 + HEX; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i])))
      return {};
  return name.substr(0, dot);
}

// A fault forced for the call on every file ("MoveFileExW") or on files of one
// name only ("MoveFileExW:config.txt"), so a test can fail one step of many. A
// fault on a name reaches the temporary sibling written for it too.
uint32_t fault_for(const char* call, const fs::path& path) {
  if (uint32_t code = sim::forced_fault(call))
    return code;
  const std::string name = path.filename().string();
  if (uint32_t code = sim::forced_fault(std::string(call) + ":" + name))
    return code;
  const std::string target = stands_for(name);
  return target.empty() ? 0 : sim::forced_fault(std::string(call) + ":" + target);
}

// A held file shares reading only, as Windows' FILE_SHARE_READ does: while
// any open of it holds the mark below (an open-file-description lock, so a
// second open in the same process meets it too), no one may write, rename or
// delete it. The mark lies far past any content, apart from flock()'s locks.
constexpr off_t HELD_MARK_AT = off_t(1) << 62;

struct flock held_mark(short type) {
  struct flock mark {};
  mark.l_type = type;
  mark.l_whence = SEEK_SET;
  mark.l_start = HELD_MARK_AT;
  mark.l_len = 1;
  return mark;
}

// Whether a held file stands at the path (never following a link, which is
// a name of its own).
bool held_at(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct flock probe = held_mark(F_WRLCK);
  const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

OsStatus refuse_held(const fs::path& path) {
  if (held_at(path))
    return os_fail(ERROR_SHARING_VIOLATION_CODE);
  return {};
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
  if (auto held = refuse_held(path); !held)
    return held;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return errno_fail(errno);
  return write_fd(fd, bytes);
}

OsStatus write_new_file(const fs::path& path, std::string_view bytes, const fs::path& access_like) {
  // A copy starts private and opens up only as far as its original is open.
  const mode_t mode = access_like.empty() ? 0644 : 0600;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0)
    return errno == EEXIST ? os_fail(ERROR_FILE_EXISTS_CODE) : errno_fail(errno);
  if (!access_like.empty()) {
    struct stat st {};
    if (::stat(access_like.c_str(), &st) != 0 || ::fchmod(fd, st.st_mode & 0777) != 0) {
      const int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return errno_fail(err);
    }
  }
  // A forced fault fails the write, not the create, as a full disk does:
  // the new file stays behind, empty.
  if (uint32_t code = fault_for("WriteFile", path)) {
    ::close(fd);
    return os_fail(code);
  }
  return write_fd(fd, bytes);
}

OsResult<uint64_t> file_size(const fs::path& path) {
  if (uint32_t code = fault_for("GetFileAttributesExW", path))
    return os_fail(code);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return errno_fail(errno);
  if (S_ISDIR(st.st_mode))
    return os_fail(ERROR_ACCESS_DENIED_CODE);
  return uint64_t(st.st_size);
}

namespace {

// Reads an open regular file to its end, closing it.
OsResult<std::string> read_open_file(int fd, const struct stat& st, size_t max_bytes) {
  // Read straight into the text, sized by the file's length, instead of
  // through a small buffer and a text that keeps growing: a config.txt of
  // several megabytes is read in one pass. A file that grows meanwhile is
  // still read to its end (or to the limit).
  // One byte past the limit tells a file that is too long.
  const size_t past_limit = max_bytes < SIZE_MAX ? max_bytes + 1 : max_bytes;
  std::string out;
  size_t have = 0;
  out.resize(std::min(size_t(st.st_size), max_bytes) + 1);
  for (;;) {
    if (have == out.size()) {
      if (have >= past_limit) {
        ::close(fd);
        return os_fail(ERROR_NOT_ENOUGH_MEMORY_CODE);
      }
      out.resize(std::min(out.size() * 2, past_limit));
    }
    const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return errno_fail(err);
    }
    if (n == 0)
      break;
    have += size_t(n);
  }
  ::close(fd);
  if (have > max_bytes)
    return os_fail(ERROR_NOT_ENOUGH_MEMORY_CODE);
  out.resize(have);
  return out;
}

// Opens without waiting at the open (a pipe planted at the name is refused,
// not waited on) and keeps the descriptor only for a regular file; with
// `plain`, also never through a link at the name and only a file of one name.
OsResult<int> open_file(const fs::path& path, int flags, bool plain, struct stat& st) {
  flags |= O_NONBLOCK | O_CLOEXEC | (plain ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    // ELOOP: a link at the name; ENXIO: a pipe that nobody reads.
    if (plain && (errno == ELOOP || errno == ENXIO))
      return os_fail(ERROR_ACCESS_DENIED_CODE);
    return errno_fail(errno);
  }
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return errno_fail(err);
  }
  // A folder, as Windows says, or a pipe or device; or a second name of a
  // file that lives elsewhere.
  if (!S_ISREG(st.st_mode) || (plain && st.st_nlink > 1)) {
    ::close(fd);
    return os_fail(ERROR_ACCESS_DENIED_CODE);
  }
  return fd;
}

OsResult<std::string> read_file(const fs::path& path, size_t max_bytes, bool plain) {
  if (uint32_t code = fault_for("ReadFile", path))
    return os_fail(code);
  struct stat st {};
  auto fd = open_file(path, O_RDONLY, plain, st);
  if (!fd)
    return platform::fail(fd.error());
  return read_open_file(*fd, st, max_bytes);
}

} // namespace

OsResult<std::string> read_whole_file(const fs::path& path, size_t max_bytes) {
  return read_file(path, max_bytes, false);
}

OsResult<std::string> read_plain_file(const fs::path& path, size_t max_bytes) {
  return read_file(path, max_bytes, true);
}

OsStatus append_to_file(const fs::path& path, std::string_view bytes) {
  if (uint32_t code = fault_for("WriteFile", path))
    return os_fail(code);
  if (auto held = refuse_held(path); !held)
    return held;
  struct stat st {};
  auto fd = open_file(path, O_WRONLY | O_CREAT | O_APPEND, true, st);
  if (!fd)
    return platform::fail(fd.error());
  return write_fd(*fd, bytes);
}

OsStatus write_plain_file(const fs::path& path, std::string_view bytes) {
  if (uint32_t code = fault_for("WriteFile", path))
    return os_fail(code);
  if (auto held = refuse_held(path); !held)
    return held;
  // Opened without cutting it: a second name of another file is refused
  // before any byte of that file is lost.
  struct stat st {};
  auto fd = open_file(path, O_WRONLY | O_CREAT, true, st);
  if (!fd)
    return platform::fail(fd.error());
  if (::ftruncate(*fd, 0) != 0) {
    const int err = errno;
    ::close(*fd);
    return errno_fail(err);
  }
  return write_fd(*fd, bytes);
}

OsStatus rename_replacing(const fs::path& from, const fs::path& to) {
  if (uint32_t code = fault_for("MoveFileExW", to))
    return os_fail(code);
  struct stat st {};
  // Windows never replaces a folder by a file; POSIX would replace an empty one.
  if (::stat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return os_fail(ERROR_ACCESS_DENIED_CODE);
  for (const fs::path& p : {from, to})
    if (auto held = refuse_held(p); !held)
      return held;
  if (::rename(from.c_str(), to.c_str()) != 0)
    return errno_fail(errno);
  return {};
}

OsStatus rename_new(const fs::path& from, const fs::path& to) {
  if (uint32_t code = fault_for("MoveFileExW", to))
    return os_fail(code);
  if (auto held = refuse_held(from); !held)
    return held;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return {};
  if (errno == EEXIST)
    return os_fail(ERROR_ALREADY_EXISTS_CODE);
  if (errno != EINVAL && errno != ENOSYS)
    return errno_fail(errno);
  // A file system without the no-replace rename: a second name, which is
  // refused where anything stands, then the first name goes.
  if (::link(from.c_str(), to.c_str()) != 0)
    return errno == EEXIST ? os_fail(ERROR_ALREADY_EXISTS_CODE) : errno_fail(errno);
  ::unlink(from.c_str());
  return {};
}

OsStatus delete_file(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return os_fail(ERROR_ACCESS_DENIED_CODE);
  if (auto held = refuse_held(path); !held)
    return held;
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
      return os_fail(ERROR_ALREADY_EXISTS_CODE);
    return errno_fail(ec.value());
  }
  if (!fs::is_directory(path, ec))
    return os_fail(ERROR_ALREADY_EXISTS_CODE);
  return {};
}

namespace {

PathKind kind_of(const fs::path& path, bool follow) {
  if (fault_for("GetFileAttributesW", path))
    return PathKind::Unknown;
  struct stat st {};
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
    return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Unknown;
  if (S_ISLNK(st.st_mode))
    return PathKind::Link;
  if (S_ISDIR(st.st_mode))
    return PathKind::Folder;
  return S_ISREG(st.st_mode) ? PathKind::File : PathKind::Unknown;
}

} // namespace

PathKind path_kind(const fs::path& path) { return kind_of(path, false); }
PathKind target_kind(const fs::path& path) { return kind_of(path, true); }

FolderCheck check_admin_folder(const fs::path& path) {
  if (fault_for("GetFileAttributesW", path))
    return FolderCheck::Unknown;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return errno == ENOENT ? FolderCheck::Missing : FolderCheck::Unknown;
  if (S_ISLNK(st.st_mode))
    return FolderCheck::Link;
  if (!S_ISDIR(st.st_mode))
    return FolderCheck::NotFolder;
  return st.st_uid == ::geteuid() ? FolderCheck::Ours : FolderCheck::OtherOwner;
}

FolderCheck make_admin_folder(const fs::path& path, FolderUsers) {
  // The simulated machine keeps no access lists on files: the folder is made
  // as any other, and only what stands there is checked.
  if (check_admin_folder(path) == FolderCheck::Missing) {
    if (!path.parent_path().empty())
      (void)create_folders(path.parent_path());
    if (!fault_for("CreateDirectoryW", path))
      (void)::mkdir(path.c_str(), 0755);
  }
  return check_admin_folder(path);
}

HeldFile::HeldFile() = default;
HeldFile::~HeldFile() {
  if (state_ && state_->fd >= 0)
    ::close(state_->fd);
}
HeldFile::HeldFile(HeldFile&&) noexcept = default;
HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    HeldFile dropped(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

OsResult<std::string> HeldFile::read_all(size_t max_bytes) const {
  if (!state_ || state_->fd < 0)
    return os_fail(ERROR_INVALID_HANDLE_CODE);
  std::string out;
  char buf[65536];
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(state_->fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return errno_fail(errno);
    if (n == 0)
      return out;
    if (out.size() + size_t(n) > max_bytes)
      return os_fail(ERROR_NOT_ENOUGH_MEMORY_CODE);
    out.append(buf, size_t(n));
    at += n;
  }
}

OsResult<HeldFile> hold_file(const fs::path& path) {
  if (uint32_t code = fault_for("CreateFileW", path))
    return os_fail(code);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno_fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return os_fail(ERROR_ACCESS_DENIED_CODE);
  }
  // Shared with other readers and holders; refused only by a file system
  // without such locks, where the file is held as before, unmarked.
  struct flock mark = held_mark(F_RDLCK);
  (void)::fcntl(fd, F_OFD_SETLK, &mark);
  HeldFile held;
  held.state_ = std::make_unique<HeldFile::State>();
  held.state_->fd = fd;
  held.state_->path = path;
  return held;
}

OsResult<std::vector<fs::path>> list_folder(const fs::path& folder) {
  if (uint32_t code = fault_for("FindFirstFileW", folder))
    return os_fail(code);
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (ec == std::errc::not_a_directory && kind_of(folder, true) == PathKind::File)
      return os_fail(ERROR_DIRECTORY_CODE);
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory
               ? os_fail(ERROR_PATH_NOT_FOUND_CODE)
               : errno_fail(ec.value());
  }
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec)
      return errno_fail(ec.value());
    out.push_back(it->path());
  }
  if (ec)
    return errno_fail(ec.value());
  return out;
}

OsStatus remove_tree(const fs::path& path) {
  if (uint32_t code = fault_for("RemoveDirectoryW", path))
    return os_fail(code);
  std::error_code ec;
  // A held file in the tree cannot be deleted: the whole call fails first.
  if (auto held = refuse_held(path); !held)
    return held;
  if (fs::is_directory(fs::symlink_status(path, ec)))
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec) && !it->is_symlink(ec))
        if (auto held = refuse_held(it->path()); !held)
          return held;
  ec.clear();
  fs::remove_all(path, ec); // removes links themselves, never what they lead to
  if (ec && ec != std::errc::no_such_file_or_directory)
    return errno_fail(ec.value());
  return {};
}

} // namespace platform

int sim::held_file_fd(const platform::HeldFile& file) {
  return file.state() ? file.state()->fd : -1;
}
