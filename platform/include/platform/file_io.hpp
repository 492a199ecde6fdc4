#pragma once
// Whole-file operations that report a failure as the system does (CreateFileW,
// ReadFile/WriteFile, MoveFileExW, DeleteFileW, CreateDirectoryW), so the texts
// that reach the interface or a log read "{message} (os error {code})".
// Paths are host paths: turn a Windows text into one with host_path() first.
// On the simulated machine a test can force a failure of one call, on every
// file or on files of one name: settings.json "faults" {"MoveFileExW:config.txt": 32}.
#include "platform/error.hpp"
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ERROR_FILE_EXISTS: what CreateFileW(CREATE_NEW) fails with.
inline constexpr uint32_t ERROR_FILE_EXISTS_CODE = 80;
// ERROR_DIRECTORY: what listing a file as a folder fails with.
inline constexpr uint32_t ERROR_DIRECTORY_CODE = 267;

// CreateFileW(CREATE_ALWAYS) and WriteFile: creates or truncates the file and
// writes every byte.
OsStatus write_whole_file(const std::filesystem::path& path, std::string_view bytes);
// CreateFileW(CREATE_NEW) and WriteFile: writes a new file only; anything
// already at the path (a file, a folder, a link) gives ERROR_FILE_EXISTS and is
// left untouched, so a link there is never followed. With `access_like`, the
// new file takes that file's access rules (GetFileSecurityW/SetFileSecurityW)
// before any byte is written, so a copy is never more open than its original.
OsStatus write_new_file(const std::filesystem::path& path, std::string_view bytes,
                        const std::filesystem::path& access_like = {});
// CreateFileW(OPEN_EXISTING) and ReadFile: the whole file. ERROR_FILE_NOT_FOUND
// when it is missing, ERROR_ACCESS_DENIED for a folder, ERROR_NOT_ENOUGH_MEMORY
// when it is longer than max_bytes.
OsResult<std::string> read_whole_file(const std::filesystem::path& path, size_t max_bytes);
// As read_whole_file, for a file that someone with fewer rights may have
// planted a name in front of: CreateFileW with FILE_FLAG_OPEN_REPARSE_POINT,
// and only a plain file is read. A link or junction at the name (never
// followed), a file with a second name (a hard link), a folder, a pipe or a
// device gives ERROR_ACCESS_DENIED.
OsResult<std::string> read_plain_file(const std::filesystem::path& path, size_t max_bytes);
// CreateFileW(OPEN_ALWAYS, FILE_APPEND_DATA, FILE_FLAG_OPEN_REPARSE_POINT) and
// WriteFile: creates the file when it is missing and appends every byte at its
// end, in one write, so lines of two processes never mix. Only to a plain file,
// as read_plain_file says: anything else at the name is refused with
// ERROR_ACCESS_DENIED, never written through and never waited on (a pipe).
OsStatus append_to_file(const std::filesystem::path& path, std::string_view bytes);
// CreateFileW(OPEN_ALWAYS, GENERIC_WRITE, FILE_FLAG_OPEN_REPARSE_POINT),
// SetEndOfFile and WriteFile: the file holds exactly these bytes afterwards,
// made when it is missing. Only a plain file is written, as read_plain_file
// says, for a name in a folder that others may add files to: a link or
// junction there (never followed), a second name of another file, a folder,
// a pipe or a device gives ERROR_ACCESS_DENIED and is left as it was, and
// nothing waits on a pipe. Nothing is cut before the checks.
OsStatus write_plain_file(const std::filesystem::path& path, std::string_view bytes);
// GetFileAttributesExW: the size of a file; ERROR_FILE_NOT_FOUND when nothing
// is there, ERROR_ACCESS_DENIED for a folder.
OsResult<uint64_t> file_size(const std::filesystem::path& path);
// MoveFileExW with MOVEFILE_REPLACE_EXISTING: the file takes the target's
// place, replacing a file there; a folder at the target is not replaced.
OsStatus rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
// MoveFileExW without MOVEFILE_REPLACE_EXISTING: the file takes the target's
// name only where nothing stands; anything there (a file, a folder, a link)
// gives ERROR_ALREADY_EXISTS and is left untouched.
OsStatus rename_new(const std::filesystem::path& from, const std::filesystem::path& to);
// DeleteFileW.
OsStatus delete_file(const std::filesystem::path& path);
// SHCreateDirectoryExW: the folder and every missing parent; an existing
// folder is success.
OsStatus create_folders(const std::filesystem::path& path);

// GetFileAttributesW without following links: what stands at the path. A
// link (a reparse point) is reported as such, whatever it points to.
enum class PathKind { Missing, File, Folder, Link, Unknown };
PathKind path_kind(const std::filesystem::path& path);
// CreateFileW(OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS) and
// GetFileInformationByHandle: what the path names once links are followed
// (never Link; Missing for a link whose target is gone). A fault forced for
// "GetFileAttributesW" reaches both: the answer is then Unknown.
PathKind target_kind(const std::filesystem::path& path);

// A folder that a run with more rights than its users keeps, such as
// %ProgramData%\Aurvik for the elevated runs.
enum class FolderCheck {
  Ours,       // a real folder, owned by Administrators, SYSTEM or this process's owner
  Missing,    // nothing at the path
  Link,       // a link or junction (a reparse point), whatever it leads to
  NotFolder,  // a file or anything else
  OtherOwner, // a folder that another account owns
  Unknown,    // it could not be looked at
};
// The folder opened with FILE_FLAG_OPEN_REPARSE_POINT, its attributes and its
// owner (GetSecurityInfo) taken from that one handle. The owners a run may
// trust: Administrators, SYSTEM and the process's own account (its user, or
// the owner its token gives what it makes). On the simulated machine, whose
// files all belong to one account, the owner is the file's own, compared with
// the process's user.
FolderCheck check_admin_folder(const std::filesystem::path& path);
// What the users may do in a folder made by make_admin_folder.
enum class FolderUsers {
  Read,     // list and read it
  AddFiles, // and add files, which they then control as their creator
};
// Makes the folder (its missing parents as create_folders does) with an access
// list of its own, inherited from no parent: Administrators and SYSTEM full
// control, users what `users` says, never subfolders, so no junction either.
// A folder already there is checked as check_admin_folder does and, when it is
// Ours, given that access list again. The answer is the folder's check.
// On the simulated machine the folder is made as any other.
FolderCheck make_admin_folder(const std::filesystem::path& path, FolderUsers users);

// CreateFileW(GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ): a file held
// open so that its content cannot change while the handle lives, read from
// that handle and started from it (ProcessOptions::image), so the bytes that
// were read are the bytes that run. While it is held, a write to it, a
// rename onto or away from its name and its deletion fail with
// ERROR_SHARING_VIOLATION, on the simulated machine as on Windows (there for
// the calls of this header; a file renamed over the path cannot change what
// runs from the handle either).
class HeldFile {
public:
  HeldFile();
  ~HeldFile();
  HeldFile(HeldFile&&) noexcept;
  HeldFile& operator=(HeldFile&&) noexcept;
  // The whole content from the start; ERROR_NOT_ENOUGH_MEMORY past max_bytes.
  OsResult<std::string> read_all(size_t max_bytes) const;

  struct State;
  const State* state() const { return state_.get(); }

private:
  std::unique_ptr<State> state_;
  friend OsResult<HeldFile> hold_file(const std::filesystem::path&);
};
// ERROR_FILE_NOT_FOUND when missing, ERROR_ACCESS_DENIED for a folder.
OsResult<HeldFile> hold_file(const std::filesystem::path& path);

// FindFirstFileW/FindNextFileW: the paths of what stands in the folder (files,
// folders and links alike; "." and ".." left out), in no set order.
// ERROR_PATH_NOT_FOUND when nothing is there, ERROR_DIRECTORY for a file.
OsResult<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& folder);
// RemoveDirectoryW and DeleteFileW, depth first: the folder (or file) and all
// below it. A link is removed itself and never followed, so nothing outside
// the tree goes; nothing at the path is success. A fault forced for
// "RemoveDirectoryW" fails the whole call before anything goes.
OsStatus remove_tree(const std::filesystem::path& path);

} // namespace platform
