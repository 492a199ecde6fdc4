// The Windows backend against the system itself. Where Wine is known to behave
// unlike Windows, the test says so and is skipped under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "platform/env.hpp"
#include "platform/mutex.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/service.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"
#include "wine.hpp"

namespace {

using namespace platform;
using namespace platform::reg;
using Bytes = std::vector<uint8_t>;

using testwin::code_of;
using testwin::under_wine;

const std::string kTestKey = "Software\\Aurvik Backend Test";

class WindowsRegistry : public ::testing::Test {
protected:
  void SetUp() override {
    auto k = create_key(Hive::CurrentUser, kTestKey, KEY_ALL_ACCESS_ACCESS);
    ASSERT_TRUE(k) << k.error().text();
    key = std::move(*k);
  }
  void TearDown() override {
    if (auto parent = open_key(Hive::CurrentUser, "Software", KEY_ALL_ACCESS_ACCESS))
      (void)delete_tree(*parent, "Aurvik Backend Test");
  }
  Key key;
};

TEST_F(WindowsRegistry, ValuesOfEveryTypeRoundTripByteForByte) {
  struct Case {
    const char* name;
    uint32_t type;
    Bytes data;
  };
  const Case cases[] = {
      {"sz", REG_SZ_TYPE, {'h', 0, 'i', 0, 0, 0}},
      {"sz without its zero", REG_SZ_TYPE, {'h', 0, 'i', 0}},
      {"expand", REG_EXPAND_SZ_TYPE, {'%', 0, 'X', 0, '%', 0, 0, 0}},
      {"multi", REG_MULTI_SZ_TYPE, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
      {"dword", REG_DWORD_TYPE, {1, 2, 3, 4}},
      {"two-byte dword", REG_DWORD_TYPE, {1, 2}},
      {"big endian", REG_DWORD_BIG_ENDIAN_TYPE, {0, 0, 0, 1}},
      {"qword", REG_QWORD_TYPE, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"binary", REG_BINARY_TYPE, {0, 0xff, 0}},
      {"empty", REG_BINARY_TYPE, {}},
      {"\xc3\xa9\xd0\xaf", REG_SZ_TYPE, {'x', 0, 0, 0}},
  };
  for (const auto& c : cases)
    ASSERT_TRUE(set_value(key, c.name, c.type, c.data)) << c.name;
  for (const auto& c : cases) {
    auto v = query_value(key, c.name);
    ASSERT_TRUE(v) << c.name;
    EXPECT_EQ(v->type, c.type) << c.name;
    EXPECT_EQ(v->data, c.data) << c.name;
  }
  auto values = enum_values(key);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->size(), std::size(cases));
  for (const auto& v : *values)
    EXPECT_TRUE(v) << v.error().text();
}

TEST_F(WindowsRegistry, ErrorCodesAreWindowsOwn) {
  EXPECT_EQ(code_of(open_key(Hive::CurrentUser, kTestKey + "\\missing", KEY_READ_ACCESS)),
            ERROR_FILE_NOT_FOUND_CODE);
  EXPECT_EQ(code_of(query_value(key, "missing")), ERROR_FILE_NOT_FOUND_CODE);
  ASSERT_TRUE(set_dword(key, "n", 7));
  EXPECT_EQ(code_of(query_text(key, "n")), ERROR_INVALID_PARAMETER_CODE);
  EXPECT_EQ(code_of(enum_subkey(key, 0)), ERROR_NO_MORE_ITEMS_CODE);
  // A handle on a key deleted meanwhile.
  auto child = create_key(key, "child", KEY_ALL_ACCESS_ACCESS);
  ASSERT_TRUE(child);
  ASSERT_TRUE(delete_tree(key, "child"));
  EXPECT_EQ(code_of(set_dword(*child, "n", 1)), ERROR_KEY_DELETED_CODE);
  EXPECT_EQ(query_value(key, "missing").error().text(),
            os_message(ERROR_FILE_NOT_FOUND_CODE) + " (os error 2)");
}

TEST_F(WindowsRegistry, SubkeysEnumerateInWindowsOrder) {
  if (under_wine())
    GTEST_SKIP() << "Wine keeps subkeys in creation order, Windows sorts them";
  for (const char* name : {"b", "A", "c"})
    ASSERT_TRUE(create_key(key, name, KEY_READ_ACCESS));
  EXPECT_EQ(*enum_subkey(key, 0), "A");
  EXPECT_EQ(*enum_subkey(key, 1), "b");
}

TEST_F(WindowsRegistry, AChangeBelowTheKeyIsNotified) {
  auto child = create_key(key, "deep\\er", KEY_ALL_ACCESS_ACCESS);
  ASSERT_TRUE(child);
  auto watch = watch_subtree(Hive::CurrentUser, kTestKey);
  ASSERT_TRUE(watch) << watch.error().text();
  EXPECT_FALSE(watch->wait(50));
  ASSERT_TRUE(set_dword(*child, "n", 1));
  EXPECT_TRUE(watch->wait(10000));
}

TEST(WindowsProcess, PipesExitCodesAndTimeOuts) {
  const std::string cmd = env_var("ComSpec").value_or("C:\\windows\\system32\\cmd.exe");
  ProcessOptions echo{cmd, {"/c", "echo one& echo two"}};
  echo.pipe_stdout = true;
  auto p = start_process(echo);
  ASSERT_TRUE(p) << p.error().text();
  std::string line;
  ASSERT_EQ(p->read_line(line, 20000), ReadStatus::Line);
  EXPECT_EQ(line, "one");
  ASSERT_EQ(p->read_line(line, 20000), ReadStatus::Line);
  EXPECT_EQ(line, "two");
  EXPECT_EQ(p->read_line(line, 20000), ReadStatus::Eof);
  EXPECT_EQ(p->wait(20000), 0u);

  // A line over the bound is refused once and the reading goes on at the next
  // one, as on every backend.
  ProcessOptions long_line{cmd, {"/c", "echo toolongforfive& echo after"}};
  long_line.pipe_stdout = true;
  auto l = start_process(long_line);
  ASSERT_TRUE(l) << l.error().text();
  EXPECT_EQ(l->read_line(line, 20000, 5), ReadStatus::TooLong);
  ASSERT_EQ(l->read_line(line, 20000, 5), ReadStatus::Line);
  EXPECT_EQ(line, "after");
  EXPECT_EQ(l->read_line(line, 20000, 5), ReadStatus::Eof);
  EXPECT_EQ(l->wait(20000), 0u);

  auto code = start_process(ProcessOptions{cmd, {"/c", "exit 3"}});
  ASSERT_TRUE(code);
  EXPECT_EQ(code->wait(20000), 3u);

  ProcessOptions reader{cmd, {"/c", "more"}};
  reader.pipe_stdin = true;
  auto waiting = start_process(reader);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->wait(100), std::nullopt); // waits for its input
  waiting->terminate(9);
  EXPECT_EQ(waiting->wait(20000), 9u);

  // A missing program in a folder that exists; a missing folder gives 3.
  EXPECT_EQ(code_of(start_process(ProcessOptions{"C:\\windows\\no-such-program.exe", {}})),
            ERROR_FILE_NOT_FOUND_CODE);
  EXPECT_EQ(code_of(start_process(ProcessOptions{"C:\\no\\such\\program.exe", {}})),
            ERROR_PATH_NOT_FOUND_CODE);
}

TEST(WindowsProcess, AnOverLongLineIsDroppedAndTheNextOneRead) {
  const std::string cmd = env_var("ComSpec").value_or("C:\\windows\\system32\\cmd.exe");
  struct Case {
    std::string script;
    size_t max_len;
    std::vector<std::string> lines;
  } cases[] = {
      {"echo fiver& echo sixsix& echo after", 5, {"fiver", "<too long>", "after"}},
      {"echo " + std::string(3000, 'x') + "& echo after", 10, {"<too long>", "after"}},
  };
  for (const auto& c : cases) {
    ProcessOptions o{cmd, {"/c", c.script}};
    o.pipe_stdout = true;
    auto p = start_process(o);
    ASSERT_TRUE(p) << p.error().text();
    std::vector<std::string> lines;
    std::string line;
    for (ReadStatus s; (s = p->read_line(line, 20000, c.max_len)) != ReadStatus::Eof;) {
      ASSERT_NE(s, ReadStatus::Timeout) << c.max_len;
      lines.push_back(s == ReadStatus::TooLong ? "<too long>" : line);
      ASSERT_LE(lines.size(), 4u) << "the same line again and again";
    }
    EXPECT_EQ(lines, c.lines) << c.max_len;
    EXPECT_EQ(p->wait(20000), 0u);
  }
}

TEST(WindowsMutex, HeldReleasedAndAbandoned) {
  const std::string name = "Local\\AurvikBackendTest" + std::to_string(current_pid());
  auto first = create_named_mutex(name);
  auto second = create_named_mutex(name);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->wait(0), WaitResult::Acquired);
  std::thread([&] { EXPECT_EQ(second->wait(0), WaitResult::Timeout); }).join();
  first->release();
  std::thread([&] {
    EXPECT_EQ(second->wait(0), WaitResult::Acquired);
    // The thread ends holding it.
  }).join();
  EXPECT_EQ(first->wait(1000), WaitResult::Abandoned);
  first->release();
}

TEST(WindowsService, StateNumbersAndAMissingService) {
  EXPECT_EQ(code_of(service_state("AurvikNoSuchService")), ERROR_SERVICE_DOES_NOT_EXIST_CODE);
  auto rpc = service_state("RpcSs");
  if (!rpc)
    GTEST_SKIP() << "no RpcSs service here: " << rpc.error().text();
  EXPECT_GE(*rpc, SERVICE_STOPPED_STATE);
  EXPECT_LE(*rpc, SERVICE_PAUSED_STATE);
}

TEST(WindowsSystem, PowerIdleTimeAndKeysAnswerFromTheSystem) {
  auto power = power_status();
  ASSERT_TRUE(power) << power.error().text();
  EXPECT_TRUE(power->battery_percent <= 100 || power->battery_percent == 255)
      << int(power->battery_percent);
  auto idle = input_idle_ms();
  ASSERT_TRUE(idle) << idle.error().text();
  // Nobody holds F24 down.
  EXPECT_FALSE(key_down(VK_F24));
  key_poll_pause(1);
}

} // namespace
