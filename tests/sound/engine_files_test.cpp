// The engine files against writers that are killed, raced or misled by links.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sound/engine_config.hpp"
#include "sound/engine_kill.hpp"
#include "sound/engine_machine.hpp"

namespace {

using namespace testsound;
namespace fs = std::filesystem;

using EngineFiles = EngineMachine;

TEST_F(EngineFiles, KilledFirstWritesNeverCostTheUsersText) {
  struct Case {
    size_t size;
    int kills;
  } cases[] = {{4096, 30}, {8 * 1024 * 1024, 8}}; // engine_kill_bench runs 1000 of each
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const KillTally t = kill_first_writes(config_dir(), c.size, c.kills, 12345);
    std::cout << "config.txt of " << c.size << " bytes: " << t.lost << " lost in " << t.kills
              << " kills\n";
    EXPECT_EQ(t.lost, 0);
    EXPECT_EQ(t.failed_writes, 0);
    EXPECT_EQ(t.temporaries_left, 0);
  }
}

// A valid engine text of about 3 kB, different for every writer.
std::string writer_text(char who) {
  std::string text = "Preamp: -1 dB\n";
  for (int band = 0; text.size() < 3000; ++band)
    text += "# writer " + std::string(1, who) + " band " + std::to_string(band) + "\n";
  return text;
}

pid_t start_writer_process(const std::string& text, int writes) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int failed = 0;
    for (int i = 0; i < writes; ++i)
      failed += aurvik::write_engine_config(text) ? 0 : 1;
    ::_exit(std::min(failed, 255));
  }
  return pid;
}

TEST_F(EngineFiles, TwoWriterProcessesNeverSpliceTheFiles) {
  constexpr int WRITES = 1000;
  const std::string a = writer_text('A'), b = writer_text('B');
  write(aurvik::ENGINE_MAIN_FILE, "user's own\n");
  ASSERT_TRUE(aurvik::write_engine_config(a));
  const std::string header(aurvik::MANAGED_CONFIG_HEADER);

  const pid_t writers[] = {start_writer_process(a, WRITES), start_writer_process(b, WRITES)};
  int reads = 0, torn = 0, running = 2;
  int exit_codes[2] = {-1, -1};
  while (running > 0) {
    const auto include = read(aurvik::ENGINE_INCLUDE_FILE);
    const auto main_text = read(aurvik::ENGINE_MAIN_FILE);
    ++reads;
    if (include != a && include != b)
      ++torn;
    if (main_text != header)
      ++torn;
    for (int i = 0; i < 2; ++i) {
      int status = 0;
      if (exit_codes[i] < 0 && ::waitpid(writers[i], &status, WNOHANG) == writers[i]) {
        exit_codes[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 255;
        --running;
      }
    }
  }
  std::cout << torn << " torn reads in " << reads << " reads beside " << 2 * WRITES << " writes\n";
  EXPECT_EQ(torn, 0);
  EXPECT_GT(reads, 1);
  EXPECT_EQ(exit_codes[0], 0) << "writes of A that failed";
  EXPECT_EQ(exit_codes[1], 0) << "writes of B that failed";
  EXPECT_EQ(read(aurvik::ENGINE_USER_BACKUP_FILE), "user's own\n");
  EXPECT_FALSE(temporary_left());
}

TEST_F(EngineFiles, LinksInTheFolderAreNeverFollowed) {
  // Outside the folder: a file a planted link points at, and a private one.
  const fs::path outside = c("Users/Public/victim.txt");
  put(outside, "not the engine's\n");
  const fs::path secret = c("Users/Someone/private.txt");
  put(secret, "private text\n");
  ::chmod(secret.c_str(), 0600);

  // Links planted at every name a writer might take for its temporary file
  // are not guessable; one at the old fixed name stands for them.
  fs::create_symlink(outside, file("aurvik.aurvik-tmp"));
  fs::create_symlink(outside, file("config.aurvik-tmp"));
  fs::remove(file(aurvik::ENGINE_MAIN_FILE));
  fs::create_symlink(secret, file(aurvik::ENGINE_MAIN_FILE));

  ASSERT_TRUE(aurvik::write_engine_config("Preamp: 2 dB\n"));
  EXPECT_EQ(read_bytes(outside), "not the engine's\n");
  EXPECT_EQ(read(aurvik::ENGINE_INCLUDE_FILE), "Preamp: 2 dB\n");
  // The user's file, reached through its link, is kept, and its copy is no
  // more open than the file itself.
  EXPECT_EQ(read(aurvik::ENGINE_USER_BACKUP_FILE), "private text\n");
  struct stat st {};
  ASSERT_EQ(::stat(file(aurvik::ENGINE_USER_BACKUP_FILE).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_bytes(secret), "private text\n");

  // A link at the copy's own name is "something there": it is left alone and
  // nothing is written through it.
  fs::remove(file(aurvik::ENGINE_USER_BACKUP_FILE));
  fs::create_symlink(outside, file(aurvik::ENGINE_USER_BACKUP_FILE));
  write(aurvik::ENGINE_MAIN_FILE, "user's newer text\n");
  ASSERT_TRUE(aurvik::write_engine_config("Preamp: 3 dB\n"));
  EXPECT_EQ(read_bytes(outside), "not the engine's\n");
  EXPECT_TRUE(fs::is_symlink(file(aurvik::ENGINE_USER_BACKUP_FILE)));
}

} // namespace
