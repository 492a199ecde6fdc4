// The Windows package as a user and an administrator meet it: where it
// installs, what its files say about themselves, what a silent update does
// over a program still in use, and what the uninstaller leaves behind with
// the program running. These install into the Wine prefix's Program Files,
// so they run only in a prefix made for the run (scripts/test-windows.sh
// makes it and names the installer in AURVIK_TEST_INSTALLER).
#include <gtest/gtest.h>

#include <windows.h>
// after windows.h, whose types they use
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "engine_setup/engine_presence.hpp"
#include "engine_setup/machine_data.hpp"
#include "engine_setup/repair_task.hpp"
#include "engine_setup/scheduled_task.hpp"
#include "package_support.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/time.hpp"
#include "platform/version.hpp"
#include "sound/engine_config.hpp"
#include "test_files.hpp"
#include "wide.hpp"
#include "wine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace platform::reg;
using platform::win::wide;
using testwin::under_wine;

constexpr const char* UNINSTALL_KEY =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Aurvik";
constexpr uint32_t INSTALLER_WAIT_MS = 120000;

using testwin::installer;
using testwin::program_dir;
using testwin::program_folder;
using testwin::remove_package;

// A program with the arguments, and its exit code once it ended.
uint32_t run(const std::string& exe, const std::vector<std::string>& args) {
  auto p = start_process(ProcessOptions{exe, args});
  EXPECT_TRUE(p) << p.error().text();
  return p ? p->wait(INSTALLER_WAIT_MS).value_or(255) : 255;
}

using testwin::put;
using testwin::read_bytes;

std::optional<std::string> installed_text(const char* name) {
  auto key = open_key(Hive::LocalMachine, UNINSTALL_KEY, KEY_READ_ACCESS);
  if (!key)
    return std::nullopt;
  auto v = query_text(*key, name);
  return v ? std::optional<std::string>(*v) : std::nullopt;
}

std::optional<uint32_t> installed_dword(const char* name) {
  auto key = open_key(Hive::LocalMachine, UNINSTALL_KEY, KEY_READ_ACCESS);
  if (!key)
    return std::nullopt;
  auto v = query_value(*key, name);
  if (!v || v->type != REG_DWORD_TYPE || v->data.size() != 4)
    return std::nullopt;
  uint32_t n = 0;
  std::memcpy(&n, v->data.data(), 4);
  return n;
}

class Package : public ::testing::Test {
protected:
  void SetUp() override {
    if (!under_wine())
      GTEST_SKIP() << "installs into Program Files: runs only in a Wine prefix of its own";
    if (installer().empty())
      GTEST_SKIP() << "no package: scripts/test-windows.sh builds one and names it";
    remove_package();
  }
  void TearDown() override {
    if (under_wine() && !installer().empty())
      remove_package();
  }
};

// The folder is always the one under Program Files, which only administrators
// can write: a folder that /D= names elsewhere would take its parent's access
// list, and what lies in it runs as SYSTEM. Wine keeps no access lists on
// files, so the folder's rights themselves cannot be read back here.
TEST_F(Package, InstallsUnderProgramFilesWhateverFolderIsAskedForAndRegistersItself) {
  const std::string elsewhere = "C:\\AurvikElsewhere" + std::to_string(current_pid());
  ASSERT_EQ(run(installer(), {"/S", "/D=" + elsewhere}), 0u);
  EXPECT_FALSE(fs::exists(host_path(elsewhere)));
  EXPECT_TRUE(fs::exists(program_dir() / "aurvik.exe"));
  EXPECT_EQ(installed_text("InstallLocation"), program_folder());

  // The entry of Settings' installed programs.
  const std::string exe = program_folder() + "\\aurvik.exe";
  struct Text {
    const char* name;
    std::optional<std::string> value;
  };
  for (const Text& t : {Text{"DisplayName", "Aurvik"}, Text{"DisplayVersion", platform::VERSION},
                        Text{"DisplayIcon", exe + ",0"}, Text{"Publisher", "Pelloran"},
                        Text{"URLInfoAbout", std::string(build_settings::WEB_URL) + "/aurvik"},
                        Text{"UninstallString", "\"" + program_folder() + "\\uninstall.exe\""}})
    EXPECT_EQ(installed_text(t.name), t.value) << t.name;
  EXPECT_EQ(installed_dword("NoModify"), 1u);
  EXPECT_EQ(installed_dword("NoRepair"), 1u);
  // In KB, about the size of the files: the program alone is several MB.
  const auto size_kb = installed_dword("EstimatedSize");
  ASSERT_TRUE(size_kb);
  const uint64_t exe_kb = fs::file_size(program_dir() / "aurvik.exe") / 1024;
  EXPECT_GE(*size_kb, exe_kb);
  EXPECT_LT(*size_kb, exe_kb * 2 + 1024);
  std::error_code ec;
  fs::remove_all(host_path(elsewhere), ec);
}

// What the folder's access list lets the ordinary users of the machine do:
// read and run, never add, change or delete a file, nor the list itself.
TEST(PackageOnWindows, TheFolderIsWritableByAdministratorsAndSystemAlone) {
  if (under_wine())
    GTEST_SKIP() << "Wine keeps no access lists on files: a folder's rights cannot be read back";
  if (installer().empty())
    GTEST_SKIP() << "no package: scripts/test-windows.sh builds one and names it";
  ASSERT_EQ(run(installer(), {"/S", "/D=C:\\AurvikElsewhere"}), 0u);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(program_dir().c_str(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                    &sd),
            DWORD(ERROR_SUCCESS));
  constexpr DWORD WRITES = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_EA |
                           FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC |
                           WRITE_OWNER;
  for (const wchar_t* sid_text : {L"S-1-5-32-545", L"S-1-5-11", L"S-1-1-0"}) {
    PSID sid = nullptr;
    ASSERT_TRUE(::ConvertStringSidToSidW(sid_text, &sid));
    TRUSTEE_W trustee{};
    trustee.TrusteeForm = TRUSTEE_IS_SID;
    trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    trustee.ptstrName = static_cast<LPWSTR>(sid);
    ACCESS_MASK rights = 0;
    EXPECT_EQ(::GetEffectiveRightsFromAclW(dacl, &trustee, &rights), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(rights & WRITES, 0u) << platform::win::narrow(sid_text);
    // Users run the program from there.
    if (std::wstring(sid_text) == L"S-1-5-32-545") {
      EXPECT_NE(rights & FILE_TRAVERSE, 0u);
    }
    ::LocalFree(sid);
  }
  ::LocalFree(sd);
  remove_package();
}

// Windows older than 10 has no current WebView2 runtime: the installer says
// so and installs nothing. Wine tells a program the Windows version its
// AppDefaults key names.
TEST_F(Package, RefusesWindowsOlderThan10AndInstallsNothing) {
  const std::string name = fs::path(host_path(installer())).filename().string();
  const std::string defaults = "Software\\Wine\\AppDefaults\\" + name;
  auto key = create_key(Hive::CurrentUser, defaults, KEY_ALL_ACCESS_ACCESS);
  ASSERT_TRUE(key) << key.error().text();
  // The version the test run gives the installer, put back afterwards.
  const auto before = query_text(*key, "Version");
  ASSERT_TRUE(set_text(*key, "Version", "win7"));
  const uint32_t code = run(installer(), {"/S"});
  if (before)
    EXPECT_TRUE(set_text(*key, "Version", *before));
  else
    EXPECT_TRUE(delete_value(*key, "Version"));
  EXPECT_EQ(code, 1150u) << "ERROR_OLD_WIN_VERSION";
  EXPECT_FALSE(fs::exists(program_dir() / "aurvik.exe"));
  EXPECT_FALSE(installed_text("DisplayName"));
}

// A silent update while aurvik.exe is still in use after the installer's
// wait ends with a code of its own and leaves the installed copy as it was:
// an old program under the new version's entry would never be updated again.
// (The program's own form, /P /UPDATE /R, also says why and starts the
// program again: the desktop package tests show that, with a display.)
TEST_F(Package, ASilentUpdateOverAProgramInUseFailsAndChangesNothing) {
  ASSERT_EQ(run(installer(), {"/S"}), 0u);
  const fs::path exe = program_dir() / "aurvik.exe";
  const fs::path engine = program_dir() / "engine" / build_settings::ENGINE_INSTALLER_NAME;
  // The copy as an older release left it.
  put(exe, "MZ the old program");
  put(engine, "the old engine installer");
  {
    auto key = open_key(Hive::LocalMachine, UNINSTALL_KEY, KEY_ALL_ACCESS_ACCESS);
    ASSERT_TRUE(key && set_text(*key, "DisplayVersion", "1.7.0"));
  }
  {
    // Held as a running program holds its exe: others may read it, not write it.
    HANDLE held = ::CreateFileW(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const uint32_t code = run(installer(), {"/S", "/UPDATE"});
    ::CloseHandle(held);
    EXPECT_EQ(code, 32u) << "ERROR_SHARING_VIOLATION";
  }
  // Compared whole, not shown: a replaced file is a program of some MB.
  EXPECT_TRUE(read_bytes(exe) == "MZ the old program") << "aurvik.exe was replaced";
  EXPECT_TRUE(read_bytes(engine) == "the old engine installer")
      << "the engine installer was replaced";
  EXPECT_EQ(installed_text("DisplayVersion"), "1.7.0");
  EXPECT_TRUE(fs::exists(program_dir() / "uninstall.exe"));
}

// The uninstall's own --neutral run writes setup.log in the machine data
// folder. A folder it made for nothing else goes with the program; one that
// holds anything of the user's stays whole, the log with it.
TEST_F(Package, TheUninstallTakesTheMachineFolderOnlyWhenItHoldsNothingButItsOwnLog) {
  const fs::path machine = host_path(aurvik::machine_data_dir());
  std::error_code ec;
  // An engine for the run to put the user's text back in: it logs its work.
  const std::string engine = temp_folder() + "Aurvik Engine Log " + std::to_string(current_pid());
  {
    auto key = create_key(Hive::LocalMachine, aurvik::ENGINE_KEY, KEY_ALL_ACCESS_ACCESS);
    ASSERT_TRUE(key && set_text(*key, "InstallPath", engine));
  }
  for (const bool users_file : {false, true}) {
    SCOPED_TRACE(users_file ? "with a file of the user's" : "with nothing else");
    fs::remove_all(machine, ec);
    put(host_path(engine) / "config" / aurvik::ENGINE_MAIN_FILE,
        std::string(aurvik::MANAGED_CONFIG_HEADER));
    put(host_path(engine) / "config" / aurvik::ENGINE_USER_BACKUP_FILE, "Preamp: 4 dB\n");
    ASSERT_EQ(run(installer(), {"/S"}), 0u);
    if (users_file)
      put(machine / "blocked.txt", "kept");
    remove_package();
    if (users_file) {
      EXPECT_EQ(read_bytes(machine / "blocked.txt"), "kept");
      EXPECT_TRUE(fs::exists(machine / "setup.log")) << "the --neutral run wrote no setup.log";
    } else {
      EXPECT_FALSE(fs::exists(machine));
    }
  }
  fs::remove_all(machine, ec);
  fs::remove_all(host_path(engine), ec);
  if (auto software = open_key(Hive::LocalMachine, "SOFTWARE", KEY_ALL_ACCESS_ACCESS))
    (void)delete_tree(*software, fs::path(aurvik::ENGINE_KEY).filename().string());
}

// ---- What the shipped files say about themselves ----

// The version resource's fixed part and its texts, through version.dll
// (loaded here: the test program imports only the system's core DLLs).
struct VersionInfo {
  uint64_t file = 0, product = 0;
  std::string product_name, product_version, file_version, description;
};

std::optional<VersionInfo> version_info(const fs::path& file) {
  HMODULE dll = ::LoadLibraryExW(L"version.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!dll)
    return std::nullopt;
  using SizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
  using InfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
  using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
  auto size_of = reinterpret_cast<SizeFn>(
      reinterpret_cast<void*>(::GetProcAddress(dll, "GetFileVersionInfoSizeW")));
  auto info_of = reinterpret_cast<InfoFn>(
      reinterpret_cast<void*>(::GetProcAddress(dll, "GetFileVersionInfoW")));
  auto query =
      reinterpret_cast<QueryFn>(reinterpret_cast<void*>(::GetProcAddress(dll, "VerQueryValueW")));
  if (!size_of || !info_of || !query)
    return std::nullopt;
  DWORD ignored = 0;
  const DWORD size = size_of(file.c_str(), &ignored);
  if (!size)
    return std::nullopt;
  std::vector<uint8_t> block(size);
  if (!info_of(file.c_str(), 0, size, block.data()))
    return std::nullopt;
  VersionInfo out;
  void* fixed = nullptr;
  UINT fixed_size = 0;
  if (!query(block.data(), L"\\", &fixed, &fixed_size) || fixed_size < sizeof(VS_FIXEDFILEINFO))
    return std::nullopt;
  const auto* f = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  out.file = (uint64_t(f->dwFileVersionMS) << 32) | f->dwFileVersionLS;
  out.product = (uint64_t(f->dwProductVersionMS) << 32) | f->dwProductVersionLS;
  // The texts of the first language the resource names.
  void* langs = nullptr;
  UINT langs_size = 0;
  if (!query(block.data(), L"\\VarFileInfo\\Translation", &langs, &langs_size) || langs_size < 4)
    return out;
  const auto* pair = static_cast<const WORD*>(langs);
  char language[16];
  std::snprintf(language, sizeof language, "%04x%04x", pair[0], pair[1]);
  const std::wstring prefix = L"\\StringFileInfo\\" + wide(language) + L"\\";
  const auto text = [&](const wchar_t* name) {
    void* value = nullptr;
    UINT chars = 0;
    if (!query(block.data(), (prefix + name).c_str(), &value, &chars) || !chars)
      return std::string();
    return platform::win::narrow(std::wstring(static_cast<const wchar_t*>(value)));
  };
  out.product_name = text(L"ProductName");
  out.product_version = text(L"ProductVersion");
  out.file_version = text(L"FileVersion");
  out.description = text(L"FileDescription");
  return out;
}

uint64_t packed_version() {
  unsigned major = 0, minor = 0, patch = 0;
  EXPECT_EQ(std::sscanf(platform::VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
  return (uint64_t(major) << 48) | (uint64_t(minor) << 32) | (uint64_t(patch) << 16);
}

// A resource of a file, as its bytes; empty when it has none.
std::string resource_of(HMODULE module, const wchar_t* type, const wchar_t* name) {
  HRSRC found = ::FindResourceW(module, name, type);
  if (!found)
    return {};
  HGLOBAL loaded = ::LoadResource(module, found);
  const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
  return bytes ? std::string(static_cast<const char*>(bytes), ::SizeofResource(module, found))
               : std::string();
}

// The first icon group of a file (its icon as Explorer shows it).
std::string first_icon_group(HMODULE module) {
  std::wstring name;
  ::EnumResourceNamesW(
      module, RT_GROUP_ICON,
      [](HMODULE, LPCWSTR, LPWSTR found, LONG_PTR out) -> BOOL {
        auto* n = reinterpret_cast<std::wstring*>(out);
        *n = IS_INTRESOURCE(found) ? L"#" + std::to_wstring(uintptr_t(found)) : found;
        return FALSE;
      },
      reinterpret_cast<LONG_PTR>(&name));
  if (name.empty())
    return {};
  const wchar_t* id = name[0] == L'#' ? MAKEINTRESOURCEW(std::stoul(name.substr(1))) : name.c_str();
  std::string group = resource_of(module, RT_GROUP_ICON, id);
  // Each entry ends with the id of its image, which differs from file to
  // file; the sizes and colour depths are what the icon is.
  constexpr size_t HEADER = 6, ENTRY = 14;
  for (size_t at = HEADER; at + ENTRY <= group.size(); at += ENTRY)
    group[at + 12] = group[at + 13] = 0;
  return group;
}

// Section names of a PE file, and whether it still carries a symbol table.
struct PeLayout {
  bool read = false, symbols = false;
  std::vector<std::string> sections;
};

PeLayout pe_layout(const fs::path& file) {
  PeLayout out;
  auto bytes = read_bytes(file);
  if (!bytes || bytes->size() < 0x40)
    return out;
  uint32_t pe = 0;
  std::memcpy(&pe, bytes->data() + 0x3c, 4);
  if (pe + 24 > bytes->size() || bytes->compare(pe, 4, std::string("PE\0\0", 4)) != 0)
    return out;
  IMAGE_FILE_HEADER header;
  std::memcpy(&header, bytes->data() + pe + 4, sizeof header);
  out.symbols = header.PointerToSymbolTable != 0 || header.NumberOfSymbols != 0;
  size_t at = pe + 4 + sizeof header + header.SizeOfOptionalHeader;
  for (unsigned i = 0; i < header.NumberOfSections; ++i, at += sizeof(IMAGE_SECTION_HEADER)) {
    if (at + sizeof(IMAGE_SECTION_HEADER) > bytes->size())
      return out;
    IMAGE_SECTION_HEADER s;
    std::memcpy(&s, bytes->data() + at, sizeof s);
    out.sections.emplace_back(reinterpret_cast<const char*>(s.Name),
                              strnlen(reinterpret_cast<const char*>(s.Name), sizeof s.Name));
  }
  out.read = true;
  return out;
}

TEST_F(Package, ShippedFilesCarryTheVersionTheIconAndTheManifestWithoutDebugSections) {
  ASSERT_EQ(run(installer(), {"/S"}), 0u);
  const fs::path exe = program_dir() / "aurvik.exe";
  const uint64_t version = packed_version();
  struct File {
    const char* what;
    fs::path path;
  };
  for (const File& f : {File{"aurvik.exe", exe}, File{"the installer", host_path(installer())},
                        File{"uninstall.exe", program_dir() / "uninstall.exe"}}) {
    SCOPED_TRACE(f.what);
    auto info = version_info(f.path);
    ASSERT_TRUE(info) << "no version resource";
    EXPECT_EQ(info->file, version);
    EXPECT_EQ(info->product, version);
    EXPECT_EQ(info->product_name, "Aurvik");
    EXPECT_EQ(info->product_version, platform::VERSION);
    EXPECT_EQ(info->file_version, platform::VERSION);
    // What Explorer and the elevation prompt call the file: the uninstaller
    // is no installer.
    EXPECT_FALSE(info->description.empty());
    if (f.path.filename() == "uninstall.exe") {
      EXPECT_EQ(info->description.find("installer"), std::string::npos) << info->description;
    }
  }

  HMODULE program = ::LoadLibraryExW(exe.c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_TRUE(program);
  const std::string icon = first_icon_group(program);
  ASSERT_FALSE(icon.empty());
  // The manifest a start of the program reads: per-monitor DPI awareness (v2),
  // Windows 10 and 11 as supported systems, common controls 6.
  const std::string manifest = resource_of(program, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
  for (const char* part :
       {"PerMonitorV2", "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"",
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""})
    EXPECT_NE(manifest.find(part), std::string::npos) << part << "\n" << manifest;
  ::FreeLibrary(program);
  // The installer and the uninstaller show the program's icon, not NSIS's.
  for (const File& f : {File{"the installer", host_path(installer())},
                        File{"uninstall.exe", program_dir() / "uninstall.exe"}}) {
    HMODULE m = ::LoadLibraryExW(f.path.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(m) << f.what;
    EXPECT_EQ(first_icon_group(m), icon) << f.what;
    ::FreeLibrary(m);
  }

  // The shipped program has no debug sections and no symbol table: they are
  // of no use to a user and a tenth of the file.
  const PeLayout layout = pe_layout(exe);
  ASSERT_TRUE(layout.read);
  EXPECT_FALSE(layout.symbols);
  for (const std::string& name : layout.sections) {
    EXPECT_FALSE(name.starts_with(".debug")) << name;
    // A name of more than eight characters ("/4") lives in the symbol table.
    EXPECT_FALSE(name.starts_with("/")) << name;
  }
}

} // namespace
