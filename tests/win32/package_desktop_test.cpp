// The uninstaller with the desktop program running, under Wine and the
// display scripts/test-windows.sh starts for the desktop tests. The installed
// aurvik.exe is replaced by aurvik_test_page.exe, the same program with the
// tests' web view, since Wine has no WebView2 runtime.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "backup/backup_store.hpp"
#include "engine_setup/engine_presence.hpp"
#include "engine_setup/machine_data.hpp"
#include "engine_setup/repair_task.hpp"
#include "engine_setup/scheduled_task.hpp"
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

TEST(DesktopPackage, TheUninstallerEndsTheRunningProgramAndUndoesItsHoldButKeepsTheData) {
  if (!testwin::under_wine())
    GTEST_SKIP() << "installs into Program Files: runs only in a Wine prefix of its own";
  if (!env_var("DISPLAY"))
    GTEST_SKIP() << "no display: scripts/test-windows.sh runs this with one of its own";
  const std::string installer = env_var("AURVIK_TEST_INSTALLER").value_or("");
  if (installer.empty())
    GTEST_SKIP() << "no package: scripts/test-windows.sh builds one and names it";
  const std::string folder = env_var("ProgramW6432").value_or("C:\\Program Files") + "\\Aurvik";
  const fs::path dir = host_path(folder);
  const fs::path exe = dir / "aurvik.exe";
  {
    auto p = start_process(ProcessOptions{installer, {"/S"}});
    ASSERT_TRUE(p) << p.error().text();
    ASSERT_EQ(p->wait(120000).value_or(255), 0u);
  }
  ASSERT_TRUE(fs::copy_file(current_exe_path().parent_path() / "aurvik_test_page.exe", exe,
                            fs::copy_options::overwrite_existing));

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
  const fs::path flag =
      fs::path(wide(*roaming_appdata_folder())) / "pro.pelloran.aurvik" / "running.flag";
  std::error_code ec;
  fs::remove(flag, ec);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line = L"\"" + exe.wstring() + L"\" --hidden";
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi));
  ::CloseHandle(pi.hThread);
  {
    auto key = create_key(Hive::CurrentUser, RUN_KEY, KEY_ALL_ACCESS_ACCESS);
    ASSERT_TRUE(key && set_text(*key, "Aurvik", "\"" + folder + "\\aurvik.exe\" --hidden"));
  }
  // running.flag: its start-up is done and its windows are there.
  const uint64_t begun = monotonic_ms();
  while (!fs::exists(flag) && ::WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT &&
         monotonic_ms() - begun < 60000)
    sleep_ms(50);
  ASSERT_TRUE(fs::exists(flag)) << "the installed program did not start";

  // The uninstaller runs from a copy of itself and returns at once.
  {
    auto p = start_process(ProcessOptions{folder + "\\uninstall.exe", {"/S"}});
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->wait(120000).value_or(255), 0u);
  }
  // The program ended as on its tray's Quit: code 0, running.flag gone.
  const bool ended = ::WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0;
  if (!ended)
    ::TerminateProcess(pi.hProcess, 9);
  DWORD code = 255;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  EXPECT_TRUE(ended) << "the running program was left running";
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(fs::exists(flag));
  const uint64_t removing = monotonic_ms();
  while (fs::exists(dir) && monotonic_ms() - removing < 60000)
    sleep_ms(100);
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
  fs::remove_all(host_path(engine), ec);
  fs::remove(saved, ec);
  fs::remove(machine_file, ec);
  fs::remove_all(dir, ec);
  if (auto uninstall = open_key(Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                KEY_ALL_ACCESS_ACCESS))
    (void)delete_tree(*uninstall, "Uninstall\\Aurvik");
}

} // namespace
