#include "platform/file_io.hpp"

#include "wide.hpp" // <windows.h> before the headers that need it
#include <aclapi.h>
#include <sddl.h>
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

namespace {

// A handle opened on the name itself, never through a link or junction there,
// kept only for a plain file: one name, on disk, no reparse point. A planted
// name is refused, not followed.
OsResult<win::Handle> open_plain(const fs::path& path, DWORD access, DWORD share, DWORD how) {
  win::Handle h(::CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES, share, nullptr, how,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.ok())
    return win::last_error();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info))
    return win::last_error();
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      info.nNumberOfLinks > 1 || ::GetFileType(h.get()) != FILE_TYPE_DISK)
    return os_fail(ERROR_ACCESS_DENIED_CODE);
  return h;
}

} // namespace

OsResult<std::string> read_plain_file(const fs::path& path, size_t max_bytes) {
  auto h = open_plain(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      OPEN_EXISTING);
  if (!h)
    return platform::fail(h.error());
  return read_from_start(h->get(), max_bytes);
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
  auto h = open_plain(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
  if (!h)
    return platform::fail(h.error());
  DWORD written = 0;
  if (!::WriteFile(h->get(), bytes.data(), DWORD(bytes.size()), &written, nullptr))
    return win::last_error();
  if (written != bytes.size())
    return os_fail(ERROR_NOT_ENOUGH_MEMORY_CODE);
  return {};
}

OsStatus write_plain_file(const fs::path& path, std::string_view bytes) {
  // OPEN_ALWAYS, not CREATE_ALWAYS: the file is cut only once it is known to
  // be a plain file of one name, so another file's second name loses nothing.
  auto h = open_plain(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
  if (!h)
    return platform::fail(h.error());
  if (!::SetEndOfFile(h->get()))
    return win::last_error();
  return write_all(h->get(), bytes);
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

namespace {

// Everything an owner may do with a file or folder.
constexpr DWORD FULL_CONTROL = FILE_ALL_ACCESS;
// List, read and pass through a folder.
constexpr DWORD LIST_AND_READ = FILE_LIST_DIRECTORY | FILE_READ_EA | FILE_TRAVERSE |
                                FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

// The owners whose folders a run may write in: Administrators, SYSTEM and the
// process's own account, either as its user or as the owner its token gives
// what it makes. Any other account could swap the folder for a junction.
bool trusted_owner(PSID owner) {
  const std::string text = win::sid_text(owner);
  if (text == "S-1-5-32-544" || text == "S-1-5-18")
    return true;
  HANDLE t = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &t))
    return false;
  win::Handle token(t);
  auto info = [&](TOKEN_INFORMATION_CLASS what) {
    DWORD size = 0;
    ::GetTokenInformation(token.get(), what, nullptr, 0, &size);
    std::vector<uint8_t> out(size ? size : 1);
    if (!::GetTokenInformation(token.get(), what, out.data(), DWORD(out.size()), &size))
      out.clear();
    return out;
  };
  const std::vector<uint8_t> user = info(TokenUser), made_by = info(TokenOwner);
  return (!user.empty() &&
          ::EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) ||
         (!made_by.empty() &&
          ::EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(made_by.data())->Owner));
}

// The folder's own handle, on the name itself even when a junction stands
// there; with WRITE_DAC when its access list is to be set.
win::Handle open_folder(const fs::path& path, DWORD access) {
  return win::Handle(
      ::CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES | access,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

FolderCheck check_folder_handle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info))
    return FolderCheck::Unknown;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return FolderCheck::Link;
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return FolderCheck::NotFolder;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &sd) != ERROR_SUCCESS)
    return FolderCheck::Unknown;
  const bool trusted = owner && trusted_owner(owner);
  ::LocalFree(sd);
  return trusted ? FolderCheck::Ours : FolderCheck::OtherOwner;
}

// The access list of a folder made by make_admin_folder: its own, inheriting
// nothing from the parent (whose users may make folders), so users cannot add
// a subfolder, a junction among them. Files that users add are theirs to
// change and remove (CREATOR OWNER); every other file they may only read.
std::vector<uint8_t> admin_folder_acl(FolderUsers users) {
  struct Entry {
    WELL_KNOWN_SID_TYPE who;
    DWORD mask;
    BYTE flags;
  };
  const Entry entries[] = {
      {WinLocalSystemSid, FULL_CONTROL, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE},
      {WinBuiltinAdministratorsSid, FULL_CONTROL, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE},
      {WinBuiltinUsersSid, LIST_AND_READ | (users == FolderUsers::AddFiles ? FILE_ADD_FILE : 0u),
       0},
      {WinBuiltinUsersSid, FILE_GENERIC_READ, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE},
      {WinCreatorOwnerSid, FULL_CONTROL, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE},
  };
  std::vector<std::vector<uint8_t>> sids;
  DWORD size = sizeof(ACL);
  for (const Entry& e : entries) {
    DWORD n = SECURITY_MAX_SID_SIZE;
    std::vector<uint8_t> sid(n);
    if (!::CreateWellKnownSid(e.who, nullptr, sid.data(), &n))
      return {};
    sid.resize(n);
    size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + n;
    sids.push_back(std::move(sid));
  }
  std::vector<uint8_t> acl(size);
  if (!::InitializeAcl(reinterpret_cast<PACL>(acl.data()), size, ACL_REVISION))
    return {};
  for (size_t i = 0; i < sids.size(); ++i)
    if (!::AddAccessAllowedAceEx(reinterpret_cast<PACL>(acl.data()), ACL_REVISION, entries[i].flags,
                                 entries[i].mask, sids[i].data()))
      return {};
  return acl;
}

} // namespace

FolderCheck check_admin_folder(const fs::path& path) {
  win::Handle h = open_folder(path, 0);
  if (!h.ok()) {
    const DWORD e = ::GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? FolderCheck::Missing
                                                                  : FolderCheck::Unknown;
  }
  return check_folder_handle(h.get());
}

FolderCheck make_admin_folder(const fs::path& path, FolderUsers users) {
  std::vector<uint8_t> acl = admin_folder_acl(users);
  if (acl.empty())
    return FolderCheck::Unknown;
  SECURITY_DESCRIPTOR sd{};
  if (!::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&sd, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE) ||
      !::SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return FolderCheck::Unknown;
  if (check_admin_folder(path) == FolderCheck::Missing) {
    if (path.has_parent_path())
      (void)create_folders(path.parent_path());
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.lpSecurityDescriptor = &sd;
    if (::CreateDirectoryW(path.c_str(), &sa))
      return check_admin_folder(path);
  }
  // One made earlier, by an older version too: checked, then given the list.
  // A list that cannot be set leaves the folder usable: every file in it is
  // still opened without following a link.
  win::Handle h = open_folder(path, WRITE_DAC);
  if (!h.ok())
    return check_admin_folder(path);
  const FolderCheck check = check_folder_handle(h.get());
  if (check == FolderCheck::Ours)
    (void)::SetSecurityInfo(h.get(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, reinterpret_cast<PACL>(acl.data()), nullptr);
  return check;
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
