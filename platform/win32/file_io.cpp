#include "platform/file_io.hpp"

#include "wide.hpp" // <windows.h> before the headers that need it
#include <shlobj.h>

#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

OsStatus write_all(HANDLE h, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h, bytes.data() + done, chunk, &written, nullptr))
      return win::last_error();
    done += written;
  }
  return {};
}

OsResult<std::string> read_from_start(HANDLE h, size_t max_bytes) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h, &size))
    return win::last_error();
  if (uint64_t(size.QuadPart) > max_bytes)
    return os_fail(ERROR_NOT_ENOUGH_MEMORY_CODE);
  std::string out(size_t(size.QuadPart), '\0');
  size_t done = 0;
  while (done < out.size()) {
    OVERLAPPED at{};
    at.Offset = DWORD(done);
    at.OffsetHigh = DWORD(uint64_t(done) >> 32);
    DWORD got = 0;
    if (!::ReadFile(h, out.data() + done, DWORD(std::min<size_t>(out.size() - done, 1u << 30)),
                    &got, &at))
      return win::last_error();
    if (got == 0)
      break; // the file shrank meanwhile
    done += got;
  }
  out.resize(done);
  return out;
}

// The discretionary access list of a file, as a self-relative descriptor.
std::vector<uint8_t> file_dacl(const fs::path& path) {
  DWORD needed = 0;
  ::GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  if (needed == 0)
    return {};
  std::vector<uint8_t> sd(needed);
  if (!::GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, sd.data(), needed, &needed))
    return {};
  return sd;
}

} // namespace

OsStatus write_whole_file(const fs::path& path, std::string_view bytes) {
  win::Handle h(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok())
    return win::last_error();
  return write_all(h.get(), bytes);
}

OsStatus write_new_file(const fs::path& path, std::string_view bytes, const fs::path& access_like) {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  std::vector<uint8_t> sd;
  if (!access_like.empty()) {
    sd = file_dacl(access_like);
    if (sd.empty())
      return win::last_error();
    sa.lpSecurityDescriptor = sd.data();
  }
  win::Handle h(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, sd.empty() ? nullptr : &sa,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr));
  if (!h.ok()) {
    const DWORD e = ::GetLastError();
    // Whatever stands there (a folder too) is "exists", as the seam promises.
    if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ||
        (e == ERROR_ACCESS_DENIED && path_kind(path) != PathKind::Missing))
      return os_fail(ERROR_FILE_EXISTS_CODE);
    return os_fail(uint32_t(e));
  }
  return write_all(h.get(), bytes);
}

OsResult<std::string> read_whole_file(const fs::path& path, size_t max_bytes) {
  win::Handle h(::CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok())
    return win::last_error();
  return read_from_start(h.get(), max_bytes);
}

OsStatus append_to_file(const fs::path& path, std::string_view bytes) {
  win::Handle h(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok())
    return win::last_error();
  DWORD written = 0;
  if (!::WriteFile(h.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr))
    return win::last_error();
  if (written != bytes.size())
    return os_fail(ERROR_NOT_ENOUGH_MEMORY_CODE);
  return {};
}

OsResult<uint64_t> file_size(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
    return win::last_error();
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return os_fail(ERROR_ACCESS_DENIED_CODE);
  return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

OsStatus rename_replacing(const fs::path& from, const fs::path& to) {
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return win::last_error();
  return {};
}

OsStatus rename_new(const fs::path& from, const fs::path& to) {
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD e = ::GetLastError();
    return os_fail(e == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS_CODE : uint32_t(e));
  }
  return {};
}

OsStatus delete_file(const fs::path& path) {
  if (!::DeleteFileW(path.c_str()))
    return win::last_error();
  return {};
}

OsStatus create_folders(const fs::path& path) {
  const int code = ::SHCreateDirectoryExW(nullptr, fs::absolute(path).c_str(), nullptr);
  if (code == ERROR_SUCCESS)
    return {};
  if ((code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) &&
      path_kind(path) == PathKind::Folder)
    return {};
  return os_fail(uint32_t(code));
}

PathKind path_kind(const fs::path& path) {
  const DWORD a = ::GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = ::GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? PathKind::Missing
                                                                  : PathKind::Unknown;
  }
  if (a & FILE_ATTRIBUTE_REPARSE_POINT)
    return PathKind::Link;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
}

PathKind target_kind(const fs::path& path) {
  // Opened with no access asked, only to learn what the links lead to.
  win::Handle h(::CreateFileW(path.c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.ok()) {
    const DWORD e = ::GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? PathKind::Missing
                                                                  : PathKind::Unknown;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info))
    return PathKind::Unknown;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
}

struct HeldFile::State {
  win::Handle handle;
};

HeldFile::HeldFile() = default;
HeldFile::~HeldFile() = default;
HeldFile::HeldFile(HeldFile&&) noexcept = default;
HeldFile& HeldFile::operator=(HeldFile&&) noexcept = default;

OsResult<std::string> HeldFile::read_all(size_t max_bytes) const {
  if (!state_)
    return os_fail(ERROR_INVALID_HANDLE_CODE);
  return read_from_start(state_->handle.get(), max_bytes);
}

OsResult<HeldFile> hold_file(const fs::path& path) {
  // Others may read it but not write, rename or delete it while it is held.
  win::Handle h(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok())
    return win::last_error();
  HeldFile f;
  f.state_ = std::make_unique<HeldFile::State>();
  f.state_->handle = std::move(h);
  return f;
}

OsResult<std::vector<fs::path>> list_folder(const fs::path& folder) {
  WIN32_FIND_DATAW found{};
  const fs::path pattern = folder / L"*";
  HANDLE h = ::FindFirstFileW(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    switch (path_kind(folder)) {
    case PathKind::Missing:
      return os_fail(ERROR_PATH_NOT_FOUND_CODE);
    case PathKind::File:
      return os_fail(ERROR_DIRECTORY_CODE);
    default:
      // A folder without even "." in it (a drive's root) is empty.
      if (e == ERROR_FILE_NOT_FOUND)
        return std::vector<fs::path>{};
      return os_fail(uint32_t(e));
    }
  }
  std::vector<fs::path> out;
  DWORD e = ERROR_NO_MORE_FILES;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..")
      out.push_back(folder / name);
    if (!::FindNextFileW(h, &found)) {
      e = ::GetLastError();
      break;
    }
  } while (true);
  ::FindClose(h);
  if (e != ERROR_NO_MORE_FILES)
    return os_fail(uint32_t(e));
  return out;
}

OsStatus remove_tree(const fs::path& path) {
  const DWORD a = ::GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
      return {};
    return os_fail(uint32_t(e));
  }
  // A link to a folder (a junction too) is itself a folder entry: removed as
  // one, without a look inside.
  if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
    auto entries = list_folder(path);
    if (!entries)
      return platform::fail(entries.error());
    for (const fs::path& entry : *entries)
      if (auto removed = remove_tree(entry); !removed)
        return removed;
  }
  if (a & FILE_ATTRIBUTE_READONLY)
    (void)::SetFileAttributesW(path.c_str(), a & ~DWORD(FILE_ATTRIBUTE_READONLY));
  const BOOL done = (a & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(path.c_str())
                                                   : ::DeleteFileW(path.c_str());
  if (!done)
    return win::last_error();
  return {};
}

} // namespace platform
