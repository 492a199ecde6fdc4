// The registry's change journal seen from other processes: every write stays
// whole and in order across folds, a line cut short by a killed writer is no
// change, and a registry written whole by anyone else is never mixed with a
// journal that belonged to the file before it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/registry.hpp"
#include "registry_fixture.hpp"
#include "sim_machine.hpp"
#include "support/machine_fixture.hpp"

namespace {

using namespace platform::reg;
using namespace regtest;

const std::string kKey = "SOFTWARE\\Aurvik Journal";

class RegistryJournal : public RegistryTest {
protected:
  void SetUp() override {
    RegistryTest::SetUp();
    token_ = std::make_unique<testsupport::ScopedEnv>("AURVIK_TOKEN", "admin");
    ASSERT_TRUE(create_key(Hive::LocalMachine, kKey, KEY_ALL_ACCESS_ACCESS));
  }
  void TearDown() override {
    token_.reset();
    RegistryTest::TearDown();
  }
  std::filesystem::path journal() const { return root() / "registry.journal"; }

  // The value as a process starting now reads it; -1 when it has none.
  static int64_t fresh_read(const std::string& name) {
    sim::reset_machine_cache();
    auto key = open_key(Hive::LocalMachine, kKey, KEY_READ_ACCESS);
    if (!key)
      return -2;
    auto v = query_value(*key, name);
    if (!v)
      return -1;
    uint32_t n = 0;
    std::memcpy(&n, v->data.data(), std::min<size_t>(4, v->data.size()));
    return n;
  }
  static bool write(const std::string& name, uint32_t value) {
    auto key = open_key(Hive::LocalMachine, kKey, KEY_SET_VALUE_ACCESS);
    return key && set_dword(*key, name, value);
  }

private:
  std::unique_ptr<testsupport::ScopedEnv> token_;
};

TEST_F(RegistryJournal, TwoWritersAcrossFoldsLoseNothing) {
  // Enough writes that the journal is folded into registry.json several times
  // while both processes write.
  constexpr int kRounds = 700;
  auto writer = [](const char* name) {
    return [name] {
      for (int i = 0; i < kRounds; ++i)
        if (!write(std::string(name) + std::to_string(i % 50), uint32_t(i)) ||
            !write(name, uint32_t(i)))
          return 1;
      return 0;
    };
  };
  const pid_t a = start_child(writer("a"));
  const pid_t b = start_child(writer("b"));
  ASSERT_EQ(wait_child(a), 0);
  ASSERT_EQ(wait_child(b), 0);
  for (const char* name : {"a", "b"}) {
    EXPECT_EQ(fresh_read(name), kRounds - 1) << name;
    for (int k = 0; k < 50; ++k)
      EXPECT_EQ(fresh_read(name + std::to_string(k)), kRounds - 50 + k) << name << k;
  }
}

TEST_F(RegistryJournal, ALineCutShortIsNoChangeAndTheNextWriteCounts) {
  ASSERT_TRUE(write("before", 1));
  const std::string cut_lines[] = {
      R"({"g":)", // killed in the middle of a record
      R"({"c":[],"g":99999,"k":{},"n":5})"
      "\n", // a whole line out of order
      "not a record at all\n",
  };
  for (const auto& cut : cut_lines) {
    SCOPED_TRACE(cut);
    std::ofstream(journal(), std::ios::app | std::ios::binary) << cut;
    EXPECT_EQ(fresh_read("before"), 1);
    EXPECT_EQ(run_child([] { return write("after", 2) ? 0 : 1; }), 0);
    EXPECT_EQ(fresh_read("after"), 2);
    EXPECT_EQ(fresh_read("before"), 1);
    ASSERT_TRUE(write("after", 3));
    EXPECT_EQ(run_child([] { return fresh_read("after") == 3 ? 0 : 1; }), 0);
  }
}

TEST_F(RegistryJournal, ARegistryWrittenWholeElsewhereDropsTheOldJournal) {
  ASSERT_TRUE(write("journalled", 7));
  // The machine laid out anew by another process: its registry has no such key.
  ASSERT_EQ(run_child([this] {
              sim::write_machine_registry(scenario());
              return 0;
            }),
            0);
  EXPECT_EQ(fresh_read("journalled"), -2);
  ASSERT_TRUE(create_key(Hive::LocalMachine, kKey, KEY_ALL_ACCESS_ACCESS));
  ASSERT_TRUE(write("later", 8));
  EXPECT_EQ(fresh_read("later"), 8);
  EXPECT_EQ(fresh_read("journalled"), -1);
}

TEST_F(RegistryJournal, AWriterKilledAtAnyMomentLeavesEachChangeWholeAndInOrder) {
  std::mt19937 random(20261216);
  for (int kill = 0; kill < 20; ++kill) {
    SCOPED_TRACE(kill);
    // Each round writes "n<i>" before the counter says i: a counter of c with
    // any of n0..n<c> missing would be a change torn or out of order.
    const pid_t child = start_child([] {
      for (uint32_t i = 0;; ++i)
        if (!write("n" + std::to_string(i % 64), i) || !write("counter", i))
          return 1;
    });
    EXPECT_EQ(testsupport::kill_child_after(child, std::chrono::microseconds(random() % 30000)),
              -1);
    const int64_t counter = fresh_read("counter");
    for (int64_t i = std::max<int64_t>(0, counter - 63); i <= counter; ++i)
      EXPECT_GE(fresh_read("n" + std::to_string(i % 64)), i) << "counter " << counter;
    ASSERT_TRUE(write("counter", 0));
    for (int i = 0; i < 64; ++i)
      ASSERT_TRUE(write("n" + std::to_string(i), 0));
    ASSERT_EQ(fresh_read("counter"), 0);
  }
}

} // namespace
