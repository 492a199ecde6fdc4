// The package with the desktop program running, under Wine and the display
// scripts/test-windows.sh starts for the desktop tests: the installer and the
// uninstaller over the running program, and a failed update that brings it
// back. The installed aurvik.exe is replaced by aurvik_test_page.exe, the
// same program with the tests' web view, since Wine has no WebView2 runtime.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_store.hpp"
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
#include "sound/engine_config.hpp"
#include "test_files.hpp"
#include "wide.hpp"
#include "wine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace platform::reg;
using platform::win::wide;

constexpr const char* RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

using testwin::put;
using testwin::read_bytes;

std::optional<std::string> run_value() {
  auto key = open_key(Hive::CurrentUser, RUN_KEY, KEY_READ_ACCESS);
  if (!key)
    return std::nullopt;
  auto v = query_text(*key, "Aurvik");
  return v ? std::optional<std::string>(*v) : std::nullopt;
}

// Where Wine's task scheduler keeps a registered task.
fs::path task_file(const char* name) {
  wchar_t system[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
  return fs::path(std::wstring(system, n)) / L"tasks" / wide(name);
}

using testwin::installer;
using testwin::program_folder;
using testwin::remove_package;
using testwin::wait_for;

fs::path test_page_program() { return current_exe_path().parent_path() / "aurvik_test_page.exe"; }

// The program's running.flag: there once its start-up is done and its windows
// are there, gone once it ended as on its tray's Quit.
fs::path running_flag() {
  return fs::path(wide(*roaming_appdata_folder())) / "pro.pelloran.aurvik" / "running.flag";
}

// The package's silent install, and the installed aurvik.exe made the same
// program with the tests' web view.
void install_with_test_page() {
  auto p = start_process(ProcessOptions{installer(), {"/S"}});
  ASSERT_TRUE(p) << p.error().text();
  ASSERT_EQ(p->wait(120000).value_or(255), 0u);
  ASSERT_TRUE(fs::copy_file(test_page_program(), host_path(program_folder()) / "aurvik.exe",
                            fs::copy_options::overwrite_existing));
}

// The installed program, started as the user starts it; its process handle
// once its start-up is done (running.flag), null when it did not start.
HANDLE start_installed_program() {
  std::error_code ec;
  fs::remove(running_flag(), ec);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line =
      L"\"" + (host_path(program_folder()) / "aurvik.exe").wstring() + L"\" --hidden";
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
    return nullptr;
  ::CloseHandle(pi.hThread);
  (void)wait_for(
      [&] {
        return fs::exists(running_flag()) || ::WaitForSingleObject(pi.hProcess, 0) != WAIT_TIMEOUT;
      },
      60000);
  if (!fs::exists(running_flag())) {
    ::TerminateProcess(pi.hProcess, 9);
    ::CloseHandle(pi.hProcess);
    return nullptr;
  }
  return pi.hProcess;
}

// Its exit code once it ended within the time, none when it was left running
// (it is then ended here).
std::optional<DWORD> ended_with(HANDLE process, DWORD limit_ms) {
  std::optional<DWORD> code;
  if (::WaitForSingleObject(process, limit_ms) == WAIT_OBJECT_0) {
    DWORD c = 255;
    ::GetExitCodeProcess(process, &c);
    code = c;
  } else {
    ::TerminateProcess(process, 9);
  }
  ::CloseHandle(process);
  return code;
}

bool program_process_running() {
  auto names = process_snapshot();
  return names && std::find(names->begin(), names->end(), "aurvik.exe") != names->end();
}

// The top-level windows a process shows, visible ones only.
std::vector<HWND> windows_of(uint32_t pid) {
  struct Search {
    uint32_t pid;
    std::vector<HWND> found;
  } search{pid, {}};
  ::EnumWindows(
      [](HWND w, LPARAM arg) -> BOOL {
        auto* s = reinterpret_cast<Search*>(arg);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(w, &owner);
        if (owner == s->pid && ::IsWindowVisible(w))
          s->found.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The message box a process shows, and the texts in it; null while none.
struct Box {
  HWND window = nullptr;
  std::string text;
};
Box box_of(uint32_t pid) {
  for (HWND w : windows_of(pid)) {
    wchar_t cls[64] = {};
    ::GetClassNameW(w, cls, 64);
    if (std::wstring(cls) != L"#32770")
      continue;
    Box box{w, {}};
    ::EnumChildWindows(
        w,
        [](HWND child, LPARAM out) -> BOOL {
          wchar_t text[2048] = {};
          ::GetWindowTextW(child, text, 2048);
          reinterpret_cast<std::string*>(out)->append(platform::win::narrow(text) + "\n");
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&box.text));
    return box;
  }
  return {};
}

class DesktopPackage : public ::testing::Test {
protected:
  void SetUp() override {
    if (!testwin::under_wine())
      GTEST_SKIP() << "installs into Program Files: runs only in a Wine prefix of its own";
    if (!env_var("DISPLAY"))
      GTEST_SKIP() << "no display: scripts/test-windows.sh runs this with one of its own";
    if (installer().empty())
      GTEST_SKIP() << "no package: scripts/test-windows.sh builds one and names it";
    remove_package();
  }
  void TearDown() override {
    if (testwin::under_wine() && !installer().empty())
      remove_package();
  }
};

// An install over the running program, in each form that copies without a
// question: the program is asked to quit (as on its tray's Quit) and the
// install goes on, where it used to wait and give up with 32.
TEST_F(DesktopPackage, TheInstallerAsksTheRunningProgramToQuitBeforeItCopies) {
  const fs::path exe = host_path(program_folder()) / "aurvik.exe";
  for (const std::vector<std::string>& form :
       {std::vector<std::string>{"/S"}, {"/P"}, {"/P", "/UPDATE"}}) {
    SCOPED_TRACE(form.front() + (form.size() > 1 ? " " + form.back() : ""));
    install_with_test_page();
    HANDLE program = start_installed_program();
    ASSERT_TRUE(program) << "the installed program did not start";
    auto p = start_process(ProcessOptions{installer(), form});
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->wait(120000).value_or(255), 0u);
    EXPECT_EQ(ended_with(program, 30000), std::optional<DWORD>(0)) << "not ended as on Quit";
    EXPECT_FALSE(fs::exists(running_flag()));
    EXPECT_NE(fs::file_size(exe), fs::file_size(test_page_program())) << "aurvik.exe not replaced";
  }
}

// The update the program starts (/P /UPDATE /R) while something else holds
// aurvik.exe (the program in another user's session, a scanner): nothing is
// replaced, the user is told why, and the program on disk runs again.
TEST_F(DesktopPackage, AFailedUpdateSaysWhyAndStartsTheProgramOnDiskAgain) {
  install_with_test_page();
  const fs::path exe = host_path(program_folder()) / "aurvik.exe";
  std::error_code ec;
  fs::remove(running_flag(), ec);
  // Held as a running program holds its exe: others may read it, not write it.
  HANDLE held =
      ::CreateFileW(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto p = start_process(ProcessOptions{installer(), {"/P", "/UPDATE", "/R"}});
  ASSERT_TRUE(p) << p.error().text();
  // The installer's own wait for the exe comes first (30 s).
  Box box;
  std::optional<uint32_t> code;
  (void)wait_for(
      [&] {
        box = box_of(p->pid());
        code = p->wait(0);
        return box.window || code;
      },
      120000);
  const bool started = wait_for([] { return fs::exists(running_flag()); }, 60000);
  if (box.window)
    ::PostMessageW(box.window, WM_COMMAND, IDOK, 0);
  if (!code)
    code = p->wait(60000);
  ::CloseHandle(held);
  EXPECT_NE(box.text.find("aurvik.exe stayed in use by another program, so nothing was changed"),
            std::string::npos)
      << "the box said: " << box.text;
  EXPECT_EQ(code, std::optional<uint32_t>(32)) << "ERROR_SHARING_VIOLATION";
  EXPECT_TRUE(started) << "the program was not started again";
  EXPECT_TRUE(program_process_running());
  // The one on disk, as nothing was replaced.
  EXPECT_EQ(fs::file_size(exe), fs::file_size(test_page_program()));
}

// The visible control below `top` whose text starts with `text`; null if none.
HWND control_with_text(HWND top, const std::string& text) {
  struct Search {
    std::string text;
    HWND found = nullptr;
  } search{text, nullptr};
  ::EnumChildWindows(
      top,
      [](HWND child, LPARAM arg) -> BOOL {
        auto* s = reinterpret_cast<Search*>(arg);
        wchar_t t[2048] = {};
        ::GetWindowTextW(child, t, 2048);
        if (::IsWindowVisible(child) && platform::win::narrow(t).starts_with(s->text)) {
          s->found = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A double-clicked install on a PC without the WebView2 runtime (as Wine is):
// the box that says so, then the last page, where the start is offered but
// not ticked, since it would only bring the program's missing-runtime box.
TEST_F(DesktopPackage, TheLastPageDoesNotTickTheStartWithoutTheRuntime) {
  auto p = start_process(ProcessOptions{installer(), {}});
  ASSERT_TRUE(p) << p.error().text();
  bool told = false;
  std::optional<LRESULT> ticked;
  std::optional<uint32_t> code;
  (void)wait_for(
      [&] {
        for (HWND top : windows_of(p->pid())) {
          HWND start = control_with_text(top, "Start Aurvik");
          if (start) {
            // Read once the page has settled, then left unticked either way:
            // Finish would start the real program, which has no runtime here.
            ::Sleep(1000);
            ticked = ::SendMessageW(start, BM_GETCHECK, 0, 0);
            ::SendMessageW(start, BM_SETCHECK, BST_UNCHECKED, 0);
          }
          if (control_with_text(top, "Aurvik shows its window with the Microsoft Edge WebView2"))
            told = true;
          // The box's OK, Install, and Finish once the start was read; the
          // page of the install's progress goes on by itself.
          HWND button = ::GetDlgItem(top, IDOK);
          wchar_t label[64] = {};
          if (button)
            ::GetWindowTextW(button, label, 64);
          const std::wstring text = label;
          if (button && ::IsWindowEnabled(button) && ::IsWindowVisible(button) &&
              (text == L"OK" || text == L"&Install" || (start && text == L"&Finish"))) {
            ::PostMessageW(top, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(button));
            // One click a page: the next page has its own button.
            ::Sleep(1000);
          }
        }
        code = p->wait(0);
        return code.has_value();
      },
      180000);
  if (!code) {
    p->terminate(9);
    (void)p->wait(10000);
  }
  EXPECT_EQ(code, std::optional<uint32_t>(0));
  EXPECT_TRUE(told) << "no box said the runtime is missing";
  ASSERT_TRUE(ticked) << "the last page offered no start";
  EXPECT_EQ(*ticked, BST_UNCHECKED);
}

TEST_F(DesktopPackage, TheUninstallerEndsTheRunningProgramAndUndoesItsHoldButKeepsTheData) {
  const std::string folder = program_folder();
  const fs::path dir = host_path(folder);
  const fs::path exe = dir / "aurvik.exe";
  install_with_test_page();

  // The engine as the program left it: its managed config.txt, the user's
  // own text kept beside it and aurvik.txt.
  const std::string engine =
      temp_folder() + "Aurvik Engine Package " + std::to_string(current_pid());
  const fs::path config = host_path(engine) / "config";
  {
    auto key = create_key(Hive::LocalMachine, aurvik::ENGINE_KEY, KEY_ALL_ACCESS_ACCESS);
    ASSERT_TRUE(key) << key.error().text();
    ASSERT_TRUE(set_text(*key, "InstallPath", engine));
  }
  const std::string users = "Preamp: 4 dB\n";
  put(config / aurvik::ENGINE_MAIN_FILE, std::string(aurvik::MANAGED_CONFIG_HEADER));
  put(config / aurvik::ENGINE_USER_BACKUP_FILE, users);
  put(config / aurvik::ENGINE_INCLUDE_FILE, "Preamp: -2 dB\n");
  // The repair task, registered as the set-up registers it.
  const auto registered = aurvik::register_repair_task(folder + "\\aurvik.exe");
  ASSERT_TRUE(registered && *registered) << "Wine's schtasks.exe did not register the task";
  ASSERT_TRUE(fs::exists(task_file(aurvik::REPAIR_TASK_NAME)));
  // The user's data: the saved equalizer state and the machine data folder.
  auto backup = aurvik::backup_path();
  ASSERT_TRUE(backup);
  const fs::path saved = host_path(*backup);
  put(saved, "{\"kept\":true}");
  const fs::path machine_file = host_path(aurvik::machine_data_dir()) / "package-test.txt";
  put(machine_file, "kept");

  // The installed program running as the user starts it.
  {
    auto key = create_key(Hive::CurrentUser, RUN_KEY, KEY_ALL_ACCESS_ACCESS);
    ASSERT_TRUE(key && set_text(*key, "Aurvik", "\"" + folder + "\\aurvik.exe\" --hidden"));
  }
  HANDLE program = start_installed_program();
  ASSERT_TRUE(program) << "the installed program did not start";

  // The uninstaller runs from a copy of itself and returns at once.
  {
    auto p = start_process(ProcessOptions{folder + "\\uninstall.exe", {"/S"}});
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->wait(120000).value_or(255), 0u);
  }
  // The program ended as on its tray's Quit: code 0, running.flag gone.
  EXPECT_EQ(ended_with(program, 60000), std::optional<DWORD>(0)) << "not ended as on Quit";
  EXPECT_FALSE(fs::exists(running_flag()));
  (void)wait_for([&] { return !fs::exists(dir); }, 60000);
  EXPECT_FALSE(fs::exists(exe));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_FALSE(run_value());
  // The program's own --neutral ran: the repair task is gone, the user's text
  // is back and aurvik.txt is gone; the engine itself stays.
  EXPECT_FALSE(fs::exists(task_file(aurvik::REPAIR_TASK_NAME)));
  EXPECT_EQ(read_bytes(config / aurvik::ENGINE_MAIN_FILE), users);
  EXPECT_FALSE(fs::exists(config / aurvik::ENGINE_INCLUDE_FILE));
  EXPECT_TRUE(fs::exists(config / aurvik::ENGINE_USER_BACKUP_FILE));
  // The user's data stays.
  EXPECT_EQ(read_bytes(saved), "{\"kept\":true}");
  EXPECT_EQ(read_bytes(machine_file), "kept");

  if (auto software = open_key(Hive::LocalMachine, "SOFTWARE", KEY_ALL_ACCESS_ACCESS))
    (void)delete_tree(*software, fs::path(aurvik::ENGINE_KEY).filename().string());
  if (auto key = open_key(Hive::CurrentUser, RUN_KEY, KEY_ALL_ACCESS_ACCESS))
    (void)delete_value(*key, "Aurvik");
  (void)aurvik::run_schtasks({"/Delete", "/F", "/TN", aurvik::REPAIR_TASK_NAME});
  std::error_code ec;
  fs::remove_all(host_path(engine), ec);
  fs::remove(saved, ec);
  fs::remove(machine_file, ec);
  fs::remove_all(dir, ec);
  if (auto uninstall = open_key(Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                KEY_ALL_ACCESS_ACCESS))
    (void)delete_tree(*uninstall, "Uninstall\\Aurvik");
}

} // namespace
