// setup.log's size rule and line form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine_setup/setup_log.hpp"
#include "file_bytes.hpp"
#include "machine_fixture.hpp"
#include "platform/time.hpp"

namespace fs = std::filesystem;

namespace {

using testsupport::read_text;

class SetupLogTest : public testsupport::MachineTest {
protected:
  fs::path log() const { return c("ProgramData/Aurvik/setup.log"); }
  void TearDown() override {
    platform::manual_clock_disable();
    MachineTest::TearDown();
  }
};

TEST_F(SetupLogTest, LineHoldsUnixSecondsAndTheMessageAndTheFolderIsMadeOnTheWay) {
  platform::manual_clock_enable(1700000000);
  ASSERT_FALSE(fs::exists(log().parent_path()));
  aurvik::setup_log("probe: Plays");
  aurvik::setup_log("device {0.0.0.00000000}.{x}: attach ok");
  EXPECT_EQ(read_text(log()), "1700000000 probe: Plays\n"
                              "1700000000 device {0.0.0.00000000}.{x}: attach ok\n");
}

TEST_F(SetupLogTest, ClockBefore1970IsWrittenAsZero) {
  platform::manual_clock_enable(-5000);
  aurvik::setup_log("early");
  EXPECT_EQ(read_text(log()), "0 early\n");
}

TEST_F(SetupLogTest, FileIsStartedAfreshOnlyOnceItIsLargerThanTheLimit) {
  platform::manual_clock_enable(42);
  struct Case {
    uint64_t size;
    bool kept;
  };
  for (const Case c : {Case{131071, true}, Case{131072, true}, Case{131073, false}}) {
    fs::create_directories(log().parent_path());
    std::ofstream(log(), std::ios::binary | std::ios::trunc) << std::string(c.size, 'x');
    aurvik::setup_log("next");
    const std::string text = read_text(log());
    if (c.kept) {
      EXPECT_EQ(text.size(), c.size + 8) << c.size;
      EXPECT_EQ(text.substr(c.size), "42 next\n") << c.size;
    } else {
      EXPECT_EQ(text, "42 next\n") << c.size;
    }
  }
}

TEST_F(SetupLogTest, ControlCharactersInAMessageAreEscapedSoOneEntryIsOneLine) {
  platform::manual_clock_enable(7);
  struct Case {
    std::string message, written;
  };
  // A device key's name is the usual carrier: it is written into the lines.
  const Case cases[] = {
      {"attached {a}\n1 attached {forged}", "attached {a}\\n1 attached {forged}"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string("nul\0bell\x07"
                   "esc\x1b del\x7f",
                   18),
       "nul\\x00bell\\x07esc\\x1b del\\x7f"},
      {"next line \xC2\x85 and \xC2\x9F", "next line \\x85 and \\x9f"},
      {"no control: \xC2\xA0 \xC3\xA9 \\ \"q\"", "no control: \xC2\xA0 \xC3\xA9 \\ \"q\""},
  };
  for (const Case& k : cases) {
    std::error_code ec;
    fs::remove(log(), ec);
    aurvik::setup_log(k.message);
    EXPECT_EQ(read_text(log()), "7 " + k.written + "\n") << k.written;
  }
}

TEST_F(SetupLogTest, UnwritableLogIsIgnored) {
  fs::create_directories(log()); // a folder where the file should be
  aurvik::setup_log("lost");     // must neither throw nor end the process
  EXPECT_TRUE(fs::is_directory(log()));
}

} // namespace
