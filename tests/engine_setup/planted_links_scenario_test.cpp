// The elevated runs of the real executable against names that someone with
// fewer rights planted in the machine data folder: links, a hard link, a
// pipe and folders of another account. Nothing is read or written through
// them, and no run waits on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "engine_setup/device_backup.hpp"
#include "engine_setup/render_devices.hpp"
#include "machine_fixture.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "registry_entries.hpp"
#include "sim_machine.hpp"
#include "standin_support.hpp"

namespace fs = std::filesystem;
namespace reg = platform::reg;

namespace {

// Machine milliseconds: long enough for any run at this time scale on a busy
// machine; a run still going then is stuck.
constexpr uint64_t BOUND_MS = 120000;
const std::string SPEAKERS = "{0.0.0.00000000}.{3f6a2c41-8d5e-4b7a-9c12-5e8f0a1b2c31}";
const std::string SECRET = "secret line of another file\n";
// Why a planted name is refused, as the runs say it.
const char* const LINK = "it is a link";
const char* const SECOND_NAME = "it has a second name, or no access";
const char* const FOLDER = "it is a folder";
const char* const NOT_PLAIN = "it is not a plain file";

// Every value of the speakers' FxProperties, as text.
std::string speakers_values() {
  sim::SetupScope scope;
  auto key = reg::open_key(reg::Hive::LocalMachine,
                           std::string(aurvik::RENDER_ROOT) + "\\" + SPEAKERS + "\\FxProperties",
                           reg::KEY_READ_ACCESS | reg::KEY_WOW64_64KEY_ACCESS);
  if (!key)
    return "(none)";
  std::string out;
  for (const auto& v : regtest::all_entries(reg::enum_values(*key)))
    out += v.name + " " + std::to_string(v.value.type) + " " + std::to_string(v.value.data.size()) +
           "\n";
  return out;
}

std::vector<fs::path> files_below(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path());
  return out;
}

class PlantedLinksTest : public testsupport::MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    set({"time-scale", "50"});
    dir = testsupport::make_temp_dir("aurvik-planted");
    program = testsupport::place_program(dir / "Program Files" / "Aurvik");
    outside = dir / "outside";
    fs::create_directories(outside);
    victim = outside / "victim.txt";
    std::ofstream(victim, std::ios::binary) << SECRET;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
    MachineTest::TearDown();
  }
  fs::path data(const std::string& name = "") const {
    return name.empty() ? c("ProgramData/Aurvik") : c("ProgramData/Aurvik/" + name);
  }
  // The program with the arguments and the token; none when it did not end
  // (it is then ended). Its standard error goes to stderr().
  std::optional<uint32_t> run_program(const std::vector<std::string>& args, const char* token) {
    testsupport::ScopedEnv as("AURVIK_TOKEN", token);
    platform::ProcessOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", "err=$1; shift; exec \"$0\" \"$@\" 2>\"$err\"", program.string(),
              stderr_file().string()};
    o.args.insert(o.args.end(), args.begin(), args.end());
    auto p = platform::start_process(o);
    if (!p)
      return std::nullopt;
    auto code = p->wait(BOUND_MS);
    if (!code) {
      p->terminate(1);
      p->wait(BOUND_MS);
    }
    return code;
  }
  std::string text(const fs::path& p) const { return testsupport::read_text(p); }
  fs::path stderr_file() const { return dir / "stderr.txt"; }
  // What the last run wrote to its standard error.
  std::string stderr_text() const { return text(stderr_file()); }
  // setup.log's messages without their times.
  std::vector<std::string> log_messages() const {
    std::vector<std::string> out;
    std::istringstream in(text(data("setup.log")));
    for (std::string line; std::getline(in, line);)
      out.push_back(line.substr(line.find(' ') + 1));
    return out;
  }
  // The machine data folder emptied, then what the case plants there.
  void plant_in_empty_data_folder(const std::function<void()>& plant) const {
    std::error_code ec;
    fs::remove_all(data(), ec);
    fs::create_directories(data());
    plant();
  }

  fs::path dir, program, outside, victim;
};

TEST_F(PlantedLinksTest, TheRepairRunNeitherAppendsThroughNorWaitsOnWhatStandsAtSetupLog) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
    const char* why; // what standard error says, since setup.log cannot
  };
  const Case cases[] = {
      {"a link to another file", [&](const fs::path& p) { fs::create_symlink(victim, p); }, LINK},
      {"a link to a file not there yet",
       [&](const fs::path& p) { fs::create_symlink(outside / "new.txt", p); }, LINK},
      {"a second name of another file", [&](const fs::path& p) { fs::create_hard_link(victim, p); },
       SECOND_NAME},
      {"a pipe nobody reads", [&](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       NOT_PLAIN},
  };
  for (const Case& k : cases) {
    std::error_code ec;
    fs::create_directories(data());
    fs::remove(data("setup.log"), ec);
    fs::remove(data("repair.restart.last"), ec);
    k.plant(data("setup.log"));
    const auto code = run_program({"--repair-sound"}, "system");
    EXPECT_EQ(code, std::optional<uint32_t>(0)) << k.what << ": the repair ran to its end";
    EXPECT_EQ(text(victim), SECRET) << k.what;
    EXPECT_FALSE(fs::exists(outside / "new.txt")) << k.what;
    EXPECT_EQ(text(data("repair.done")).substr(0, 11), "restart\nok\n") << k.what;
    EXPECT_NE(stderr_text().find(std::string("setup.log refused: ") + k.why), std::string::npos)
        << k.what << "\n"
        << stderr_text();
    EXPECT_NE(stderr_text().find(" repair: done true"), std::string::npos)
        << k.what << ": the line that could not be logged\n"
        << stderr_text();
  }
}

TEST_F(PlantedLinksTest, EachNameThatIsRefusedIsLoggedWithWhy) {
  const auto link = [&](const fs::path& p) { fs::create_symlink(victim, p); };
  const auto second_name = [&](const fs::path& p) { fs::create_hard_link(victim, p); };
  const auto pipe = [&](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); };
  const auto folder = [&](const fs::path& p) { fs::create_directory(p); };
  struct Case {
    const char* file;
    const char* what;
    std::function<void(const fs::path&)> plant;
    std::vector<std::string> args;
    const char* token;
    uint32_t exit_code; // as without the planted name
    const char* why;
  };
  const std::vector<std::string> repair = {"--repair-sound"};
  const std::vector<std::string> setup = {"--setup-engine"};
  const Case cases[] = {
      {"repair.req", "a link", link, repair, "system", 0, LINK},
      {"repair.req", "a second name", second_name, repair, "system", 0, SECOND_NAME},
      {"repair.req", "a pipe", pipe, repair, "system", 0, NOT_PLAIN},
      {"repair.restart.last", "a link", link, repair, "system", 0, LINK},
      {"repair.restart.last", "a pipe", pipe, repair, "system", 0, NOT_PLAIN},
      {"repair.done", "a folder", folder, repair, "system", 0, FOLDER},
      {"repair-task.xml", "a link", link, setup, "admin", 0, LINK},
      {"repair-task.xml", "a pipe", pipe, setup, "admin", 0, NOT_PLAIN},
      {"repair-task.xml", "a folder", folder, setup, "admin", 0, FOLDER},
  };
  for (const Case& k : cases) {
    const std::string what = std::string(k.file) + ", " + k.what;
    SCOPED_TRACE(what);
    plant_in_empty_data_folder([&] { k.plant(data(k.file)); });
    EXPECT_EQ(run_program(k.args, k.token), std::optional<uint32_t>(k.exit_code));
    EXPECT_EQ(text(victim), SECRET);
    const auto messages = log_messages();
    const std::string line = std::string(k.file) + " refused: " + k.why;
    EXPECT_NE(std::find(messages.begin(), messages.end(), line), messages.end())
        << line << "\n"
        << testing::PrintToString(messages);
  }
}

TEST_F(PlantedLinksTest, ALinkedBlockedListIsNeitherReadThroughNorRewritten) {
  struct Case {
    const char* what;
    bool hard;
  };
  for (const Case k : {Case{"a link", false}, Case{"a second name", true}}) {
    std::error_code ec;
    fs::create_directories(data());
    fs::remove(data("blocked.txt"), ec);
    fs::remove(data("repair.detach.last"), ec);
    fs::remove(data("setup.log"), ec);
    if (k.hard)
      fs::create_hard_link(victim, data("blocked.txt"));
    else
      fs::create_symlink(victim, data("blocked.txt"));
    // A detach writes blocked.txt even when no device matches.
    std::ofstream(data("repair.req"), std::ios::binary) << "detach\nNo Such Device\n";
    run_program({"--repair-sound"}, "system");
    EXPECT_EQ(fs::is_symlink(data("blocked.txt")), !k.hard) << k.what;
    EXPECT_TRUE(fs::equivalent(data("blocked.txt"), victim)) << k.what << " was replaced";
    EXPECT_EQ(text(victim), SECRET) << k.what;
    EXPECT_EQ(text(data("repair.done")).substr(0, 12), "detach\nfail\n") << k.what;
    EXPECT_NE(text(data("setup.log")).find(" blocked.txt refused: "), std::string::npos)
        << k.what << "\n"
        << text(data("setup.log"));
  }
}

// The set-up cannot read a planted list, so the devices in it get the engine
// again: it says why, before it chooses them.
TEST_F(PlantedLinksTest, TheSetUpSaysWhyItReadsNoBlockedList) {
  plant_in_empty_data_folder([&] { fs::create_symlink(victim, data("blocked.txt")); });
  EXPECT_TRUE(run_program({"--setup-engine"}, "admin").has_value());
  EXPECT_EQ(text(victim), SECRET);
  const std::string log = text(data("setup.log"));
  const size_t refused = log.find(" blocked.txt refused: it is a link\n");
  EXPECT_NE(refused, std::string::npos) << log;
  EXPECT_LT(refused, log.find(" attached ")) << log;
}

TEST_F(PlantedLinksTest, NoDeviceBackupIsWrittenWhereAFolderOfTheSetUpIsNotItsOwn) {
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool logged; // whether setup.log (in a folder of our own) says why
  };
  const bool as_root = ::geteuid() == 0;
  const std::vector<Case> cases = {
      {"a link at the backup folder",
       [&] {
         fs::create_directories(data());
         fs::create_symlink(outside, data("backup"));
       },
       true},
      {"a link at the data folder",
       [&] {
         fs::create_directories(data().parent_path());
         fs::create_directory_symlink(outside, data());
       },
       false},
      {"a backup folder of another account",
       [&] {
         fs::create_directories(data("backup"));
         // Only root can give a folder away; CI runs as root.
         ASSERT_EQ(::chown(data("backup").c_str(), 65534, 65534), 0);
       },
       true},
  };
  const std::string before = speakers_values();
  for (const Case& k : cases) {
    if (std::string(k.what).find("another account") != std::string::npos && !as_root)
      continue;
    std::error_code ec;
    fs::remove_all(data(), ec);
    fs::remove(data(), ec);
    fs::remove_all(outside, ec);
    fs::create_directories(outside);
    k.plant();
    EXPECT_EQ(run_program({"--setup-engine"}, "admin"), std::optional<uint32_t>(1)) << k.what;
    EXPECT_EQ(files_below(outside), std::vector<fs::path>{}) << k.what;
    EXPECT_EQ(speakers_values(), before) << k.what << ": no device was changed";
    if (k.logged) {
      const std::string log = text(data("setup.log"));
      EXPECT_NE(log.find("refused: "), std::string::npos) << k.what << "\n" << log;
    }
    EXPECT_EQ(files_below(data("backup")), std::vector<fs::path>{}) << k.what;
  }
}

TEST_F(PlantedLinksTest, RestoreOriginalReadsNoBackupThroughALink) {
  // An edited backup of the speakers: restored, it would write its value
  // into their registry entries.
  const std::string name = aurvik::backup_file_name(SPEAKERS);
  std::ofstream(outside / name, std::ios::binary)
      << R"({"child":null,"fx":[["{planted},1",4,"AQAAAA=="]],"id":")" << SPEAKERS << R"("})";
  struct Case {
    const char* what;
    std::function<void()> plant;
    uint32_t exit_code;
  };
  const Case cases[] = {
      {"the backup folder a link", [&] { fs::create_symlink(outside, data("backup")); }, 1},
      {"the backup file a link",
       [&] {
         fs::create_directories(data("backup"));
         fs::create_symlink(outside / name, data("backup") / name);
       },
       0},
  };
  const std::string before = speakers_values();
  for (const Case& k : cases) {
    plant_in_empty_data_folder(k.plant);
    EXPECT_EQ(run_program({"--restore-original"}, "admin"), std::optional<uint32_t>(k.exit_code))
        << k.what;
    EXPECT_EQ(speakers_values(), before) << k.what;
  }
}

TEST_F(PlantedLinksTest, TheRepairRunPutsBackNoJournalReadThroughALink) {
  // An edited journal of an interrupted set-up: undone, it would write its
  // values into the speakers' registry entries as SYSTEM.
  std::ofstream(outside / aurvik::SETUP_JOURNAL_NAME, std::ios::binary)
      << R"([{"child":null,"fx":[["{planted},1",4,"AQAAAA=="]],"id":")" << SPEAKERS << R"("}])";
  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"the backup folder a link", [&] { fs::create_symlink(outside, data("backup")); }},
      {"the journal a link",
       [&] {
         fs::create_directories(data("backup"));
         fs::create_symlink(outside / aurvik::SETUP_JOURNAL_NAME,
                            data("backup") / aurvik::SETUP_JOURNAL_NAME);
       }},
  };
  const std::string before = speakers_values();
  for (const Case& k : cases) {
    plant_in_empty_data_folder(k.plant);
    EXPECT_TRUE(run_program({"--repair-sound"}, "system").has_value()) << k.what;
    EXPECT_EQ(speakers_values(), before) << k.what;
    EXPECT_TRUE(fs::exists(outside / aurvik::SETUP_JOURNAL_NAME)) << k.what;
  }
}

} // namespace
