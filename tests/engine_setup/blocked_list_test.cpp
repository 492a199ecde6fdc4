// blocked.txt as its writer (the elevated runs) and its readers (the set-up's
// choice of devices, the blocked-device count) see it: one rule for both, so
// a line the reader cannot use never costs the other entries, and a name the
// elevated runs refuse to read is said in setup.log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

#include "device_registry.hpp"
#include "engine_setup/blocked_list.hpp"
#include "engine_setup/device_backup.hpp"
#include "engine_setup/render_devices.hpp"
#include "file_bytes.hpp"
#include "machine_fixture.hpp"

namespace fs = std::filesystem;

namespace {

using namespace testdev;
using Ids = std::vector<std::string>;

const std::string HEAD = "# Aurvik: sound stopped after the module was added to these devices, so "
                         "it was taken off again\n";

using testsupport::read_text;

class BlockedList : public testsupport::MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    clear_devices();
    fs::create_directories(data());
  }
  fs::path data(const std::string& name = "") const {
    return name.empty() ? c("ProgramData/Aurvik") : c("ProgramData/Aurvik/" + name);
  }
  void write_blocked(const std::string& text) const {
    std::ofstream(data("blocked.txt"), std::ios::binary) << text;
  }
  // setup.log without the time at the start of each line.
  std::string log() const {
    std::string out;
    std::ifstream in(data("setup.log"), std::ios::binary);
    for (std::string line; std::getline(in, line);)
      out += line.substr(line.find(' ') + 1) + "\n";
    return out;
  }
  // The elevated runs write blocked.txt.
  testsupport::ScopedEnv admin{"AURVIK_TOKEN", "admin"};
};

// Lines that are not UTF-8 name no device: the reader passes over them and
// keeps every other entry; the writer keeps them as they stand.
TEST_F(BlockedList, ALineThatIsNotUtf8CostsOnlyItself) {
  struct Case {
    const char* what;
    std::string file;
    Ids read;          // what the reader gives
    std::string after; // the file once "new" was added
    Ids read_after;    // and what the reader gives then
  };
  const Case cases[] = {
      {"a foreign byte line among ids",
       "a\n\xFF\xFE\nb\n",
       {"a", "b"},
       HEAD + "a\n\xFF\xFE\nb\nnew\n",
       {"a", "b", "new"}},
      {"an id cut in the middle of a character",
       "\xE2\x80\n  c  \r\n",
       {"c"},
       HEAD + "\xE2\x80\nc\nnew\n",
       {"c", "new"}},
      {"a surrogate written as UTF-8",
       "\xED\xA0\x80x\nd\n",
       {"d"},
       HEAD + "\xED\xA0\x80x\nd\nnew\n",
       {"d", "new"}},
      {"only foreign lines", "\xFF\n", {}, HEAD + "\xFF\nnew\n", {"new"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    write_blocked(k.file);
    EXPECT_EQ(aurvik::read_blocked_list(), k.read);
    aurvik::add_blocked_devices({"new"});
    EXPECT_EQ(read_text(data("blocked.txt")), k.after);
    EXPECT_EQ(aurvik::read_blocked_list(), k.read_after);
  }
}

// The device the engine broke stays blocked however the list was written.
TEST_F(BlockedList, ABlockedDeviceStaysBlockedBesideAForeignLine) {
  const std::vector<RawValue> none;
  add_device({"Broken", {state(1)}, none, std::nullopt});
  add_device({"Fine", {state(1)}, none, std::nullopt});
  write_blocked("\xC3(\nBroken\n");
  EXPECT_EQ(aurvik::devices_missing_engine(), Ids{"Fine"});
  EXPECT_EQ(aurvik::count_blocked_without_engine(), 1u);
}

// What stands at blocked.txt and is not a plain file of ours is neither read
// through nor replaced, and setup.log says so each time.
TEST_F(BlockedList, ARefusedListIsSaidInTheLog) {
  const fs::path victim = c("victim.txt");
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string why;
  };
  const Case cases[] = {
      {"a link", [&] { fs::create_symlink(victim, data("blocked.txt")); }, "it is a link"},
      {"a second name", [&] { fs::create_hard_link(victim, data("blocked.txt")); },
       "it has a second name, or no access"},
      {"a folder", [&] { fs::create_directory(data("blocked.txt")); }, "it is a folder"},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(data("blocked.txt").c_str(), 0644), 0); },
       "it is not a plain file"},
      {"a file that cannot be read",
       [&] {
         write_blocked("x\n");
         testsupport::force_fault("ReadFile:blocked.txt", 5);
       },
       "it has a second name, or no access"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::error_code ec;
    fs::remove_all(data("blocked.txt"), ec);
    fs::remove(data("setup.log"), ec);
    std::ofstream(victim, std::ios::binary) << "another file\n";
    k.plant();
    aurvik::add_blocked_devices({"y"});
    testsupport::force_fault("ReadFile:blocked.txt", 0);
    EXPECT_EQ(read_text(victim), "another file\n");
    const std::string line = log();
    EXPECT_EQ(line.rfind("blocked.txt refused: " + k.why, 0), 0u) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
  }
  // A list that is not there yet is no refusal.
  std::error_code ec;
  fs::remove_all(data("blocked.txt"), ec);
  fs::remove(data("setup.log"), ec);
  aurvik::add_blocked_devices({"y"});
  EXPECT_EQ(log(), "");
  EXPECT_EQ(read_text(data("blocked.txt")), HEAD + "y\n");
}

} // namespace
