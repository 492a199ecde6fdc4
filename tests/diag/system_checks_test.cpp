#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "build_settings.hpp"
#include "check_fixture.hpp"
#include "platform/env.hpp"

namespace {

using namespace checktest;
namespace fs = std::filesystem;

const std::string NT = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const std::string RUN = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string WOW_CLIENT = "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\"
                               "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::string EXE = "C:\\Program Files\\Aurvik\\Aurvik.exe";
const std::string DATA = "C:\\Users\\player\\AppData\\Roaming\\pro.pelloran.aurvik";
const std::string RESOURCES = "C:\\Program Files\\Aurvik\\resources";

aurvik::CheckContext with_exe(std::string exe) {
  aurvik::CheckContext ctx;
  ctx.exe_path = std::move(exe);
  return ctx;
}
aurvik::CheckContext crashes(bool unclean, uint64_t count) {
  aurvik::CheckContext ctx;
  ctx.unclean = unclean;
  ctx.crashes = count;
  return ctx;
}
aurvik::CheckContext data_dir(std::string dir) {
  aurvik::CheckContext ctx;
  ctx.data_dir = std::move(dir);
  return ctx;
}
aurvik::CheckContext resources() {
  aurvik::CheckContext ctx;
  ctx.resource_dir = RESOURCES;
  return ctx;
}
void installer_file(const testsupport::TempMachine&) {
  write_file(platform::host_path(RESOURCES) / "engine" / build_settings::ENGINE_INSTALLER_NAME,
             "MZ");
}

TEST(SystemChecks, EachSilentWhenHealthyAndReportingItsFault) {
  run_cases({
      // c01: the build number, and what does not read as one.
      {"build of the machine", "c01", none()},
      {"build 17763", "c01", none(), {{"value", NT, "CurrentBuildNumber", "sz", "17763"}}},
      {"build 17762",
       "c01",
       found("c01", "warn", {}, "17762"),
       {{"value", NT, "CurrentBuildNumber", "sz", "17762"}}},
      {"build in no-break spaces",
       "c01",
       found("c01", "warn", {}, "17134"),
       {{"value", NT, "CurrentBuildNumber", "sz", "\u00a017134\u3000"}}},
      {"build not a number", "c01", none(), {{"value", NT, "CurrentBuildNumber", "sz", "17134a"}}},
      {"build as a DWORD", "c01", none(), {{"value", NT, "CurrentBuildNumber", "dword", "17134"}}},
      {"no build", "c01", none(), {{"value", NT, "CurrentBuildNumber", "none"}}},

      // c03 and c04: exactly one of them for an unclean exit.
      {"clean, no crashes: no c03", "c03", none(), {}, {}, crashes(false, 0)},
      {"clean, no crashes: no c04", "c04", none(), {}, {}, crashes(false, 0)},
      {"unclean, 2 crashes: c03", "c03", found("c03", "info", {}, {}), {}, {}, crashes(true, 2)},
      {"unclean, 2 crashes: no c04", "c04", none(), {}, {}, crashes(true, 2)},
      {"unclean, 3 crashes: no c03", "c03", none(), {}, {}, crashes(true, 3)},
      {"unclean, 3 crashes: c04", "c04", found("c04", "bad", {}, "3"), {}, {}, crashes(true, 3)},
      {"clean, 12 crashes: c04", "c04", found("c04", "bad", {}, "12"), {}, {}, crashes(false, 12)},

      // c07: the folder is made when missing; a refused write is the finding.
      {"no data folder known", "c07", none()},
      {"data folder made and written", "c07", none(), {}, {}, data_dir(DATA + "\\new\\deeper")},
      {"test file cannot be written",
       "c07",
       found("c07", "bad", {}, {}),
       {{"fault", "WriteFile:.write-test", "5"}},
       {},
       data_dir(DATA)},
      {"folder cannot be made",
       "c07",
       found("c07", "bad", {}, {}),
       {{"fault", "CreateDirectoryW", "5"}},
       {},
       data_dir(DATA + "\\missing")},

      // c08: the byte limit and the free MiB as the detail.
      {"plenty free", "c08", none(), {{"disk-free", "68719476736"}}},
      {"exactly the limit", "c08", none(), {{"disk-free", "524288000"}}},
      {"one byte below", "c08", found("c08", "warn", {}, "499"), {{"disk-free", "524287999"}}},
      {"nothing free", "c08", found("c08", "warn", {}, "0"), {{"disk-free", "0"}}},
      {"free space unknown",
       "c08",
       none(),
       {{"disk-free", "0"}, {"fault", "GetDiskFreeSpaceExW", "21"}}},

      // c13: the installer beside the program.
      {"no resource folder known", "c13", none()},
      {"installer present", "c13", none(), {}, {}, resources(), installer_file},
      {"installer missing", "c13", found("c13", "warn", {}, {}), {}, {}, resources()},
      {"installer present, the system tells nothing of it",
       "c13",
       found("c13", "warn", {}, {}),
       {{"fault", "GetFileAttributesW", "5"}},
       {},
       resources(),
       installer_file},
      {"installer path is a folder",
       "c13",
       found("c13", "warn", {}, {}),
       {},
       {},
       resources(),
       [](const testsupport::TempMachine&) {
         fs::create_directories(platform::host_path(RESOURCES) / "engine" /
                                build_settings::ENGINE_INSTALLER_NAME);
       }},

      // c18: containment without ASCII case.
      {"no entry", "c18", none(), {}, {}, with_exe(EXE)},
      {"entry names this executable",
       "c18",
       none(),
       {{"autostart", "\"" + EXE + "\"", "--hidden"}},
       {},
       with_exe(EXE)},
      {"entry in other letter case",
       "c18",
       none(),
       {{"autostart", "\"C:\\PROGRAM FILES\\aurvik\\AURVIK.EXE\"", "--hidden"}},
       {},
       with_exe(EXE)},
      {"entry names a copy elsewhere",
       "c18",
       found("c18", "warn", "autostart", {}),
       {{"autostart", "\"C:\\Users\\player\\Downloads\\Aurvik.exe\"", "--hidden"}},
       {},
       with_exe(EXE)},
      {"empty entry",
       "c18",
       found("c18", "warn", "autostart", {}),
       {{"value", RUN, "Aurvik", "sz"}},
       {},
       with_exe(EXE)},
      {"entry not a string",
       "c18",
       none(),
       {{"value", RUN, "Aurvik", "dword", "1"}},
       {},
       with_exe(EXE)},
      {"executable path unknown", "c18", none(), {{"autostart", "\"C:\\elsewhere\\Aurvik.exe\""}}},

      // c19: battery saver only.
      {"on mains", "c19", none()},
      {"on battery, saver off", "c19", none(), {{"power", "battery"}}},
      {"battery saver on", "c19", found("c19", "info", {}, {}), {{"power", "saver-on"}}},
      {"power status unknown",
       "c19",
       none(),
       {{"power", "saver-on"}, {"fault", "power_status", "1"}}},
  });
}

// The runtime's version is taken from the first of its three places that
// gives a major version; 0 and texts that do not read pass to the next.
TEST(SystemChecks, WebViewVersionInEachPlace) {
  const std::string places[] = {"wow64", "machine", "user"};
  std::vector<Case> cases;
  for (const auto& place : places) {
    // Only this place holds a version.
    const Words clear = {"webview", "wow64", "none"};
    cases.push_back(
        {place + " at the limit", "c02", none(), {clear, {"webview", place, "110.0.1587.41"}}});
    cases.push_back({place + " one below",
                     "c02",
                     found("c02", "warn", {}, "109"),
                     {clear, {"webview", place, "109.0.1518.78"}}});
  }
  const Words nothing = {"webview", "wow64", "none"};
  cases.insert(cases.end(),
               {
                   {"runtime of a new machine", "c02", none()},
                   {"no version anywhere", "c02", none(), {nothing}},
                   {"first place wins",
                    "c02",
                    found("c02", "warn", {}, "101"),
                    {{"webview", "wow64", "101.0"}, {"webview", "user", "130.0"}}},
                   {"placeholder 0 passed over",
                    "c02",
                    none(),
                    {{"webview", "wow64", "0.0.0.0"}, {"webview", "user", "120.0.2210.91"}}},
                   {"placeholder 0, then an old one",
                    "c02",
                    found("c02", "warn", {}, "99"),
                    {{"webview", "wow64", "0.0.0.0"}, {"webview", "machine", "99.0.1150.30"}}},
                   {"leading space does not read",
                    "c02",
                    found("c02", "warn", {}, "108"),
                    {{"webview", "wow64", " 109.0"}, {"webview", "machine", "108.0"}}},
                   {"plus sign reads",
                    "c02",
                    found("c02", "warn", {}, "109"),
                    {{"webview", "wow64", "+109.0"}}},
                   {"no dot", "c02", found("c02", "warn", {}, "95"), {{"webview", "wow64", "95"}}},
                   {"beyond 32 bits", "c02", none(), {{"webview", "wow64", "4294967296.0"}}},
                   {"as a DWORD", "c02", none(), {{"value", WOW_CLIENT, "pv", "dword", "100"}}},
                   {"as a multi-string",
                    "c02",
                    found("c02", "warn", {}, "100"),
                    {{"value", WOW_CLIENT, "pv", "multi-sz", "100.0.1.2"}}},
               });
  run_cases(cases);
}

// c07 leaves no test file behind, whether the write worked or not.
TEST(SystemChecks, DataFolderCheckRemovesItsTestFile) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused write" : "write");
    testsupport::TempMachine machine;
    if (refused)
      apply({{"fault", "WriteFile:.write-test", "112"}});
    const auto got = run_check("c07", data_dir(DATA));
    EXPECT_EQ(got.has_value(), refused);
    std::error_code ec;
    EXPECT_TRUE(fs::is_directory(platform::host_path(DATA), ec));
    EXPECT_FALSE(fs::exists(platform::host_path(DATA) / ".write-test", ec));
  }
}

} // namespace
