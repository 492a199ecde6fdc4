// Every file the program keeps, written over and over by a child process that
// is killed at a random moment, as a crash or a power cut stops the program:
// after each kill every file is exactly one of the versions its writer makes
// (or still what it was before the first write), never a part of one and
// never empty, and the writes that follow all go through to the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "backup/backup_store.hpp"
#include "child_process.hpp"
#include "common/files.hpp"
#include "diag/diag_store.hpp"
#include "engine_setup/device_backup.hpp"
#include "engine_setup/machine_data.hpp"
#include "file_bytes.hpp"
#include "machine_fixture.hpp"
#include "platform/app.hpp"
#include "platform/env.hpp"
#include "platform/time.hpp"
#include "report/report_queue.hpp"
#include "sound/engine_config.hpp"

namespace {

namespace fs = std::filesystem;
using Snapshot = std::vector<std::optional<std::string>>; // one per watched file; none: missing

constexpr int CYCLE = 5; // the child writes versions 0..4, then again from 0
const std::string APPDATA = "C:\\Users\\player\\AppData\\Roaming";
const std::string DATA_DIR = APPDATA + "\\pro.pelloran.aurvik";

using testsupport::read_bytes;

// Text that differs from version to version in its first bytes and its size,
// so that no version is a part of another.
std::string filler(const std::string& tag, int k, size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line)
    text += tag + " version " + std::to_string(k) + " line " + std::to_string(line) + "\n";
  text.resize(size);
  return text;
}

std::string device_id(int k) {
  return "{0.0.0.00000000}.{5c1a0e3b-77d2-4a10-9e0f-" + std::to_string(100000000000 + k) + "}";
}

// One writer of the program, as the program calls it.
struct Writer {
  std::string name;
  // The files it writes (host paths), in the test's machine.
  std::function<std::vector<fs::path>()> files;
  // Back to the state before the first write of a round.
  std::function<void()> reset;
  // Write number k (0..CYCLE-1); false when the writer says it failed.
  std::function<bool(int k)> write;
};

void PrintTo(const Writer& w, std::ostream* out) { *out << w.name; }

std::vector<Writer> writers() {
  auto engine_folder = [] { return platform::host_path(*aurvik::engine_config_dir()); };
  auto data_file = [](const char* name) { return platform::host_path(DATA_DIR) / name; };
  auto app = [] {
    auto handle = std::make_shared<platform::App>();
    handle->data_dir = DATA_DIR;
    return handle;
  };
  auto remove = [](const std::vector<fs::path>& files) {
    for (const auto& f : files)
      fs::remove(f);
  };
  return {
      {"engine_files",
       [=] {
         const fs::path dir = engine_folder();
         return std::vector<fs::path>{dir / aurvik::ENGINE_INCLUDE_FILE,
                                      dir / aurvik::ENGINE_MAIN_FILE,
                                      dir / aurvik::ENGINE_USER_BACKUP_FILE};
       },
       [=] {
         const fs::path dir = engine_folder();
         remove({dir / aurvik::ENGINE_INCLUDE_FILE, dir / aurvik::ENGINE_USER_BACKUP_FILE});
         std::ofstream(dir / aurvik::ENGINE_MAIN_FILE, std::ios::binary | std::ios::trunc)
             << filler("# the user's own", 0, 6000);
       },
       [](int k) {
         return bool(aurvik::write_engine_config("Preamp: -" + std::to_string(k) + ".5 dB\n" +
                                                 filler("#", k, 1000 + 350 * size_t(k))));
       }},
      {"backup_json", [=] { return std::vector<fs::path>{data_file("backup.json")}; },
       [=] { remove({data_file("backup.json")}); },
       [](int k) {
         const std::string state =
             nlohmann::json{{"k", k}, {"text", filler("state", k, 2000 + 3000 * size_t(k))}}.dump();
         return bool(aurvik::backup_save(state, "Preamp: -" + std::to_string(k) + " dB\n"));
       }},
      {"diag_json", [=] { return std::vector<fs::path>{data_file("diag.json")}; },
       [=] { remove({data_file("diag.json")}); },
       [=](int k) {
         aurvik::Stored stored;
         stored.day = "2026-12-0" + std::to_string(k + 1);
         for (int i = 0; i < 40 + 30 * k; ++i)
           stored.good.push_back(filler("c", k, 40) + std::to_string(i));
         stored.flags_at = uint64_t(k);
         aurvik::save_diag_store(app(), stored);
         return true;
       }},
      {"report_json", [=] { return std::vector<fs::path>{data_file("report.json")}; },
       [=] { remove({data_file("report.json")}); },
       [=](int k) {
         aurvik::Queue queue;
         queue.runs = uint32_t(k);
         for (int i = 0; i < 20 + 15 * k; ++i)
           queue.ev.push_back(nlohmann::json{{"k", "pad"}, {"i", i}, {"v", filler("e", k, 60)}});
         aurvik::save_report_queue(app(), queue);
         return true;
       }},
      // Each device's backup is written once and kept for good; the round
      // writes those of several devices.
      {"device_backups",
       [] {
         std::vector<fs::path> files;
         files.reserve(CYCLE);
         for (int k = 0; k < CYCLE; ++k)
           files.push_back(platform::host_path(aurvik::backup_folder()) /
                           aurvik::backup_file_name(device_id(k)));
         return files;
       },
       [] {
         std::error_code ec;
         for (const auto& e :
              fs::directory_iterator(platform::host_path(aurvik::backup_folder()), ec))
           if (!common::is_whole_write_temporary(e.path()))
             fs::remove(e.path());
       },
       [](int k) {
         aurvik::DeviceBackup backup;
         backup.id = device_id(k);
         const std::string blob = filler("fx", k, 500 + 400 * size_t(k));
         backup.fx = std::vector<aurvik::BackupEntry>{
             {"{1da5d803-d492-4edd-8c23-e0c0ffee7f0e},5", 1, {blob.begin(), blob.end()}}};
         aurvik::save_device_backup(backup);
         return true;
       }},
      // The list only grows: each write adds one id to what is there.
      {"blocked_txt",
       [] {
         return std::vector<fs::path>{platform::host_path(aurvik::machine_data_dir()) /
                                      aurvik::BLOCKED_FILE_NAME};
       },
       [] {
         fs::remove(platform::host_path(aurvik::machine_data_dir()) / aurvik::BLOCKED_FILE_NAME);
       },
       [](int k) {
         aurvik::add_blocked_devices({device_id(k)});
         return true;
       }},
  };
}

class WholeFilesUnderKills : public testsupport::MachineTest,
                             public ::testing::WithParamInterface<Writer> {
protected:
  sim::Scenario scenario() const override {
    sim::Scenario s;
    s.engine_installed = true;
    return s;
  }
  void SetUp() override {
    MachineTest::SetUp();
    appdata_ = std::make_unique<testsupport::ScopedEnv>("APPDATA", APPDATA);
    // backup.json holds the time of its save: one clock for every process,
    // so the versions a child writes are the ones this process wrote.
    platform::manual_clock_enable(1760000000);
  }
  void TearDown() override {
    platform::manual_clock_disable();
    appdata_.reset();
    MachineTest::TearDown();
  }
  Snapshot snapshot(const std::vector<fs::path>& files) const {
    Snapshot s;
    for (const auto& f : files)
      s.push_back(read_bytes(f));
    return s;
  }

private:
  std::unique_ptr<testsupport::ScopedEnv> appdata_;
};

std::string describe(const std::optional<std::string>& bytes) {
  if (!bytes)
    return "missing";
  return std::to_string(bytes->size()) + " bytes starting \"" + bytes->substr(0, 40) + "\"";
}

TEST_P(WholeFilesUnderKills, EveryFileIsAWholeVersionAndTheNextWritesGoThrough) {
  const Writer& w = GetParam();
  const std::vector<fs::path> files = w.files();

  // What the writer makes when nobody stops it: the state a round starts
  // from, the file after every write of two cycles, and the end state.
  std::vector<std::set<std::optional<std::string>>> versions(files.size());
  auto note = [&](const Snapshot& s) {
    for (size_t i = 0; i < s.size(); ++i)
      versions[i].insert(s[i]);
  };
  w.reset();
  note(snapshot(files));
  for (int k = 0; k < 2 * CYCLE; ++k) {
    ASSERT_TRUE(w.write(k % CYCLE)) << k;
    note(snapshot(files));
  }
  const Snapshot after_cycle = snapshot(files);
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(after_cycle[i]) << files[i];
    EXPECT_FALSE(versions[i].count(std::string())) << files[i] << ": the writer made it empty";
  }

  // The children come from a small process of their own: n writes, or
  // writes without end for n < 0.
  testsupport::ChildStarter writer([&](int n) {
    for (int k = 0; n < 0 || k < n; ++k)
      if (!w.write(k % CYCLE))
        return 1;
    return 0;
  });
  // The kills fall anywhere in the time a child takes from its start to the
  // end of its second write: some before its first write, most during one.
  w.reset();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_GT(writer.start(2), 0);
  ASSERT_EQ(writer.wait(), 0);
  const int64_t span_us =
      std::max<int64_t>(100, std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());

  std::mt19937 rng(20261216);
  std::uniform_int_distribution<int64_t> pause_us(0, span_us);
  int kills = 0, changed = 0, torn = 0, writer_failed = 0, failed_next = 0;
  for (int round = 0; round < AURVIK_CRASH_KILLS; ++round) {
    w.reset();
    const Snapshot before = snapshot(files);
    const pid_t child = writer.start(-1);
    ASSERT_GT(child, 0);
    const int code = writer.kill_after(child, std::chrono::microseconds(pause_us(rng)));
    ++kills;
    if (code != -1) {
      ++writer_failed;
      ADD_FAILURE() << "round " << round << ": the writer ended by itself with " << code;
    }
    const Snapshot now = snapshot(files);
    if (now != before)
      ++changed;
    for (size_t i = 0; i < files.size(); ++i)
      if (!versions[i].count(now[i])) {
        ++torn;
        ADD_FAILURE() << "round " << round << ": " << files[i].filename() << " is "
                      << describe(now[i]) << ", no version its writer makes";
      }
    // Whatever the killed writer left (its temporary, a lock it held), a
    // whole cycle written now ends where an undisturbed one does.
    bool next_ok = true;
    for (int k = 0; k < CYCLE; ++k)
      next_ok = w.write(k) && next_ok;
    if (!next_ok || snapshot(files) != after_cycle) {
      ++failed_next;
      ADD_FAILURE() << "round " << round << ": the writes after the kill did not all go through";
    }
    if (HasFailure())
      break;
  }

  std::set<fs::path> folders;
  for (const auto& f : files)
    folders.insert(f.parent_path());
  int temporaries = 0;
  for (const auto& folder : folders)
    for (const auto& e : fs::directory_iterator(folder))
      temporaries += common::is_whole_write_temporary(e.path()) ? 1 : 0;

  std::ostringstream line;
  line << w.name << ": " << kills << " kills (" << changed << " after a change), " << torn
       << " torn, " << writer_failed << " failed writers, " << failed_next
       << " failed writes after a kill, " << temporaries << " temporaries left";
  std::cout << line.str() << "\n";
  fs::create_directories(AURVIK_CRASH_SUMMARY_DIR);
  std::ofstream(fs::path(AURVIK_CRASH_SUMMARY_DIR) / (w.name + ".txt")) << line.str() << "\n";
  EXPECT_EQ(kills, AURVIK_CRASH_KILLS);
  // Kills that all landed before the first write would prove nothing.
  EXPECT_GT(changed, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, WholeFilesUnderKills, ::testing::ValuesIn(writers()),
                         [](const auto& info) { return info.param.name; });

} // namespace
