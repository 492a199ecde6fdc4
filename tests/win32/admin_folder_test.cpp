// The Windows backend's plain-file opens and the folders the elevated runs
// keep: a second name, a junction or a folder at a file's name is refused,
// never followed, and the folder gets an access list of its own.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <winioctl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/process.hpp"
#include "wine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using testwin::code_of;
using testwin::under_wine;

class WindowsAdminFolder : public ::testing::Test {
protected:
  void SetUp() override {
    dir = host_path(temp_folder()) / ("Aurvik Folder Test " + std::to_string(current_pid()));
    ASSERT_TRUE(create_folders(dir));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

// A junction at `link` leading to `target`, as a user can make one in a
// folder where they may add subfolders: false where the system makes none.
bool make_junction(const fs::path& link, const fs::path& target, DWORD& error) {
  if (!::CreateDirectoryW(link.c_str(), nullptr)) {
    error = ::GetLastError();
    return false;
  }
  HANDLE h = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    return false;
  }
  // A mount point's reparse data: the NT path, then the path to print.
  const std::wstring nt = L"\\??\\" + target.wstring();
  const std::wstring print = target.wstring();
  std::vector<uint8_t> buf(16 + (nt.size() + print.size() + 2) * sizeof(wchar_t));
  auto put16 = [&](size_t at, size_t v) {
    const uint16_t w = uint16_t(v);
    std::memcpy(buf.data() + at, &w, 2);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buf.data(), &tag, 4);
  put16(4, buf.size() - 8);                     // data length
  put16(8, 0);                                  // substitute name offset
  put16(10, nt.size() * sizeof(wchar_t));       // and length
  put16(12, (nt.size() + 1) * sizeof(wchar_t)); // print name offset
  put16(14, print.size() * sizeof(wchar_t));    // and length
  std::memcpy(buf.data() + 16, nt.c_str(), (nt.size() + 1) * sizeof(wchar_t));
  std::memcpy(buf.data() + 16 + (nt.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  DWORD got = 0;
  const BOOL ok = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(), DWORD(buf.size()),
                                    nullptr, 0, &got, nullptr);
  error = ok ? 0 : ::GetLastError();
  ::CloseHandle(h);
  if (!ok)
    ::RemoveDirectoryW(link.c_str());
  return ok;
}

TEST_F(WindowsAdminFolder, PlainFilesAloneAreReadAndAppendedTo) {
  const fs::path log = dir / "setup.log";
  ASSERT_TRUE(append_to_file(log, "1 a\n"));
  ASSERT_TRUE(append_to_file(log, "2 b\n"));
  EXPECT_EQ(read_plain_file(log, 1024).value_or("?"), "1 a\n2 b\n");

  // A second name of a file that lives elsewhere is refused, as a folder is.
  const fs::path victim = dir / "victim.txt";
  ASSERT_TRUE(write_whole_file(victim, "secret\n"));
  const fs::path second = dir / "blocked.txt";
  ASSERT_TRUE(::CreateHardLinkW(second.c_str(), victim.c_str(), nullptr)) << ::GetLastError();
  const fs::path folder = dir / "a folder";
  ASSERT_TRUE(create_folders(folder));
  for (const fs::path& p : {second, folder}) {
    EXPECT_EQ(code_of(read_plain_file(p, 1024)), ERROR_ACCESS_DENIED_CODE) << p.string();
    EXPECT_EQ(code_of(append_to_file(p, "forged\n")), ERROR_ACCESS_DENIED_CODE) << p.string();
  }
  EXPECT_EQ(read_whole_file(victim, 1024).value_or("?"), "secret\n");
}

TEST_F(WindowsAdminFolder, APlainFileAloneIsWrittenInPlace) {
  struct Case {
    const char* what;
    bool (*plant)(const fs::path& at, const fs::path& victim); // false: cannot be made here
    bool written;
  };
  const Case cases[] = {
      {"nothing there", [](const fs::path&, const fs::path&) { return true; }, true},
      {"an older, longer file",
       [](const fs::path& at, const fs::path&) {
         return bool(write_whole_file(at, "detach\nAn Older Device With A Longer Name\n"));
       },
       true},
      {"a second name of another file",
       [](const fs::path& at, const fs::path& victim) {
         return ::CreateHardLinkW(at.c_str(), victim.c_str(), nullptr) != 0;
       },
       false},
      {"a link to another file",
       [](const fs::path& at, const fs::path& victim) {
         // Only where the system shows the link as one: Wine makes it, but
         // shows no reparse point at the name.
         if (!::CreateSymbolicLinkW(at.c_str(), victim.c_str(), 0))
           return false;
         const DWORD attributes = ::GetFileAttributesW(at.c_str());
         return attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
       },
       false},
      {"a folder", [](const fs::path& at, const fs::path&) { return bool(create_folders(at)); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path victim = dir / "backup.json";
    const fs::path request = dir / "repair.req";
    std::error_code ec;
    fs::remove_all(request, ec);
    ASSERT_TRUE(write_whole_file(victim, "{\"saved\":true}\n"));
    if (!c.plant(request, victim)) {
      std::printf("[  SKIPPED ] %s: cannot be made here (error %lu)\n", c.what,
                  static_cast<unsigned long>(::GetLastError()));
      continue;
    }
    const auto status = write_plain_file(request, "restart\nSpeakers\n");
    if (c.written) {
      EXPECT_TRUE(status);
      EXPECT_EQ(read_plain_file(request, 1024).value_or("?"), "restart\nSpeakers\n");
    } else {
      EXPECT_EQ(code_of(status), ERROR_ACCESS_DENIED_CODE);
    }
    EXPECT_EQ(read_whole_file(victim, 1024).value_or("?"), "{\"saved\":true}\n");
  }
}

TEST_F(WindowsAdminFolder, IsMadeOnceCheckedAfterwardsAndAFileThereIsRefused) {
  const fs::path data = dir / "Aurvik";
  EXPECT_EQ(check_admin_folder(data), FolderCheck::Missing);
  EXPECT_EQ(make_admin_folder(data, FolderUsers::AddFiles), FolderCheck::Ours);
  EXPECT_EQ(make_admin_folder(data / "backup", FolderUsers::Read), FolderCheck::Ours);
  EXPECT_EQ(make_admin_folder(data, FolderUsers::AddFiles), FolderCheck::Ours) << "made before";
  EXPECT_TRUE(append_to_file(data / "setup.log", "1 start\n"));
  ASSERT_TRUE(write_whole_file(dir / "a file", "x"));
  EXPECT_EQ(make_admin_folder(dir / "a file", FolderUsers::Read), FolderCheck::NotFolder);
  EXPECT_EQ(read_whole_file(dir / "a file", 16).value_or("?"), "x");
}

TEST_F(WindowsAdminFolder, ItsAccessListLetsUsersAddFilesButNoFolders) {
  const fs::path data = dir / "Aurvik";
  ASSERT_EQ(make_admin_folder(data, FolderUsers::AddFiles), FolderCheck::Ours);
  ASSERT_EQ(make_admin_folder(data / "backup", FolderUsers::Read), FolderCheck::Ours);
  if (under_wine())
    GTEST_SKIP() << "Wine keeps no access list on a file or folder: it shows one made from the "
                    "Unix mode bits, whatever was set";
  struct Case {
    fs::path folder;
    bool add_files;
  };
  for (const Case& k : {Case{data, true}, Case{data / "backup", false}}) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(k.folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, &dacl, nullptr, &sd),
              DWORD(ERROR_SUCCESS));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(sd, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited from the parent";
    BYTE users[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof users;
    ASSERT_TRUE(::CreateWellKnownSid(WinBuiltinUsersSid, nullptr, users, &size));
    DWORD on_folder = 0;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      ASSERT_TRUE(::GetAce(dacl, i, &ace));
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
          ::EqualSid(&allowed->SidStart, users) && !(allowed->Header.AceFlags & INHERIT_ONLY_ACE))
        on_folder |= allowed->Mask;
    }
    EXPECT_EQ(bool(on_folder & FILE_ADD_FILE), k.add_files) << k.folder.string();
    EXPECT_FALSE(on_folder & FILE_ADD_SUBDIRECTORY) << k.folder.string();
    EXPECT_FALSE(on_folder & (WRITE_DAC | WRITE_OWNER | DELETE | FILE_DELETE_CHILD));
    ::LocalFree(sd);
  }
}

TEST_F(WindowsAdminFolder, AJunctionIsRefusedAndNothingLandsWhereItLeads) {
  const fs::path target = dir / "elsewhere";
  ASSERT_TRUE(create_folders(target));
  const fs::path data = dir / "Aurvik";
  DWORD error = 0;
  if (!make_junction(data, target, error)) {
    if (under_wine())
      GTEST_SKIP() << "Wine makes no junctions (FSCTL_SET_REPARSE_POINT fails with " << error
                   << ")";
    FAIL() << "no junction: " << error;
  }
  EXPECT_EQ(check_admin_folder(data), FolderCheck::Link);
  EXPECT_EQ(make_admin_folder(data, FolderUsers::AddFiles), FolderCheck::Link);
  EXPECT_TRUE(fs::is_empty(target));
  // A junction at a file's name is not opened as the file.
  EXPECT_EQ(code_of(read_plain_file(data, 1024)), ERROR_ACCESS_DENIED_CODE);
  EXPECT_EQ(code_of(append_to_file(data, "1 line\n")), ERROR_ACCESS_DENIED_CODE);
  ::RemoveDirectoryW(data.c_str());
}

} // namespace
