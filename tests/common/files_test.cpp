#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/files.hpp"
#include "machine_fixture.hpp"
#include "platform/file_io.hpp"

namespace {

namespace fs = std::filesystem;

class WholeWrites : public testsupport::MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    dir = c("Data");
    fs::create_directories(dir);
  }
  fs::path at(const std::string& name) const { return dir / name; }
  std::optional<std::string> read(const std::string& name) const {
    return common::read_file(at(name));
  }
  // Every name in the folder: what a write leaves behind.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir;
};

TEST_F(WholeWrites, ReadingAFileWhole) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    size_t limit;
    std::optional<std::string> read;
  };
  const std::string big(200000, 'b'); // more than one read's worth
  const auto holding = [](const std::string& bytes) {
    return [bytes](const fs::path& p) { std::ofstream(p, std::ios::binary) << bytes; };
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, 10, std::nullopt},
      {"an empty file", holding(""), 10, ""},
      {"at the limit", holding("0123456789"), 10, "0123456789"},
      {"one byte past it", holding("0123456789a"), 10, std::nullopt},
      {"a large file", holding(big), big.size(), big},
      {"a folder", [](const fs::path& p) { fs::create_directories(p); }, 10, std::nullopt},
      // Never waited on for a writer that does not come.
      {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, 10,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(at("f"));
    c.make(at("f"));
    EXPECT_EQ(common::read_file(at("f"), c.limit), c.read);
  }
}

TEST_F(WholeWrites, WhatStandsAtTheNameDecides) {
  const fs::path outside = c("outside.txt");
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> before; // what stands at the name first
    bool only_new;
    uint32_t error; // 0 when the write succeeds
    bool written;   // the name then holds the new bytes
  };
  const auto file = [](const fs::path& p) { std::ofstream(p) << "old"; };
  const auto folder = [](const fs::path& p) { fs::create_directories(p / "inner"); };
  const auto link = [&](const fs::path& p) { fs::create_symlink(outside, p); };
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, false, 0, true},
      {"a file", file, false, 0, true},
      {"a folder", folder, false, platform::ERROR_ACCESS_DENIED_CODE, false},
      {"a link", link, false, 0, true}, // the link is replaced, never written through
      {"nothing, only new", [](const fs::path&) {}, true, 0, true},
      {"a file, only new", file, true, platform::ERROR_ALREADY_EXISTS_CODE, false},
      {"a folder, only new", folder, true, platform::ERROR_ALREADY_EXISTS_CODE, false},
      {"a link, only new", link, true, platform::ERROR_ALREADY_EXISTS_CODE, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(outside) << "outside";
    fs::remove_all(dir);
    fs::create_directories(dir);
    c.before(at("f.txt"));
    auto r =
        common::write_file_whole(at("f.txt"), "new", {.only_new = c.only_new, .access_like = {}});
    EXPECT_EQ(r ? 0u : r.error().code, c.error);
    EXPECT_EQ(read("f.txt") == "new", c.written);
    EXPECT_EQ(common::read_file(outside), "outside");
    EXPECT_EQ(names(), std::vector<std::string>{"f.txt"});
  }
}

// A full disk fails the write after the temporary was made (112,
// ERROR_DISK_FULL): write after write, none of them leaves one behind.
TEST_F(WholeWrites, AFailedStepLeavesTheOldFileAndNoTemporary) {
  for (const char* step : {"WriteFile:f.txt", "MoveFileExW:f.txt"}) {
    SCOPED_TRACE(step);
    std::ofstream(at("f.txt")) << "old";
    testsupport::force_fault(step, 112);
    for (int attempt = 0; attempt < 3; ++attempt) {
      auto r = common::write_file_whole(at("f.txt"), "new");
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, 112u);
    }
    testsupport::force_fault(step, 0);
    EXPECT_EQ(read("f.txt"), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"f.txt"});
  }
}

TEST_F(WholeWrites, ACopyIsNoMoreOpenThanItsOriginal) {
  for (mode_t mode : {0600, 0640, 0644}) {
    SCOPED_TRACE(mode);
    std::ofstream(at("orig.txt")) << "text";
    ::chmod(at("orig.txt").c_str(), mode);
    fs::remove(at("copy.txt"));
    ASSERT_TRUE(common::write_file_whole(at("copy.txt"), "text",
                                         {.only_new = true, .access_like = at("orig.txt")}));
    struct stat st {};
    ASSERT_EQ(::stat(at("copy.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
  }
}

TEST_F(WholeWrites, TemporaryNames) {
  struct Case {
    const char* name;
    bool temporary;
  } cases[] = {
      {"config.txt.0123456789abcdef.aurvik-tmp", true},
      {"x.FFFFFFFFFFFFFFFF.aurvik-tmp", true},
      {"config.txt.0123456789abcde.aurvik-tmp", false}, // 15 digits
      {"config.txt.0123456789abcdeg.aurvik-tmp", false},
      {"config.aurvik-tmp", false},
      {"config.txt", false},
      {".0123456789abcdef.aurvik-tmp", false}, // stands for no name
  };
  for (const auto& c : cases)
    EXPECT_EQ(common::is_whole_write_temporary(c.name), c.temporary) << c.name;

  // Only temporaries go; a folder of that name is no file of a writer.
  for (const auto& c : cases)
    std::ofstream(at(c.name)) << "x";
  fs::create_directories(at("y.0000000000000000.aurvik-tmp"));
  common::remove_whole_write_temporaries(dir);
  for (const auto& c : cases)
    EXPECT_EQ(fs::exists(at(c.name)), !c.temporary) << c.name;
  EXPECT_TRUE(fs::is_directory(at("y.0000000000000000.aurvik-tmp")));
}

TEST_F(WholeWrites, TemporariesStayWhenTheFolderCannotBeListed) {
  const std::string temporary = "config.txt.0123456789abcdef.aurvik-tmp";
  std::ofstream(at(temporary)) << "x";
  testsupport::force_fault("FindFirstFileW", 5);
  common::remove_whole_write_temporaries(dir);
  EXPECT_TRUE(fs::exists(at(temporary)));
}

// A process that takes the lock, says so, and lets it go when told (or is
// killed holding it). Only children take it: this process holds no handle.
struct Holder {
  pid_t pid = -1;
  int release_fd = -1;
};
Holder hold_in_child(const std::string& name) {
  int ready[2], release[2];
  EXPECT_EQ(::pipe(ready), 0);
  EXPECT_EQ(::pipe(release), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto lock = common::MachineLock::take(name, 1000);
    (void)::write(ready[1], lock ? "y" : "n", 1);
    char c;
    (void)::read(release[0], &c, 1);
    ::_exit(0); // the lock goes with the process's handles
  }
  ::close(ready[1]);
  ::close(release[0]);
  char c = 0;
  EXPECT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  ::close(ready[0]);
  return {pid, release[1]};
}

bool taken_by_another_process(const std::string& name, uint64_t wait_ms) {
  const pid_t pid = ::fork();
  if (pid == 0)
    ::_exit(common::MachineLock::take(name, wait_ms) ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(WholeWrites, MachineLockKeepsOtherProcessesOutUntilReleased) {
  const std::string name = "Global\\FilesTestLock";
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "owner killed" : "owner releases");
    Holder h = hold_in_child(name);
    EXPECT_FALSE(taken_by_another_process(name, 50));
    if (killed)
      ::kill(h.pid, SIGKILL);
    else
      (void)::write(h.release_fd, "r", 1);
    ::waitpid(h.pid, nullptr, 0);
    ::close(h.release_fd);
    EXPECT_TRUE(taken_by_another_process(name, 5000));
  }
}

} // namespace
