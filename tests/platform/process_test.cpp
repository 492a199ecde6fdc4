// Child processes on the simulated machine: pipes, waits, exit codes and the
// process list, against real children.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <thread>

#include "file_bytes.hpp"
#include "machine_fixture.hpp"
#include "machine_state.hpp"
#include "platform/process.hpp"
#include "result_side.hpp"
#include "sim_machine.hpp"

using platform::ProcessOptions;
using platform::ReadStatus;

namespace {

// Generous bounds for things that happen at once; they only keep a broken
// build from hanging, nothing here measures speed.
constexpr uint64_t BOUND_MS = 20000;

class ProcessTest : public testsupport::MachineTest {};

// args holds what follows the program: cat runs with an empty list, while the helper child takes
// its command word first, as in {"exit", "3"}. A failed start is recorded as a test failure
// together with the system's text.
platform::Process start(std::vector<std::string> args, bool pipe_in = false, bool pipe_out = true,
                        const std::string& program = HELPER_CHILD) {
  ProcessOptions o;
  o.program = program;
  o.args = std::move(args);
  o.pipe_stdin = pipe_in;
  o.pipe_stdout = pipe_out;
  auto p = platform::start_process(o);
  if (!p)
    ADD_FAILURE() << "start failed: " << p.error().text();
  return std::move(p.value());
}

// Gathers lines until the output ends, so a test can compare the whole sequence at once. An
// overlong line leaves a marker in its place and reading goes on. A timeout drops what was
// gathered and returns a lone marker, which makes the comparison fail with a readable reason.
// BOUND_MS applies to each read, not to the whole loop.
std::vector<std::string> read_lines(platform::Process& p, size_t max_len = 65536) {
  std::vector<std::string> out;
  std::string line;
  for (;;) {
    const ReadStatus s = p.read_line(line, BOUND_MS, max_len);
    if (s == ReadStatus::Line)
      out.push_back(line);
    else if (s == ReadStatus::TooLong)
      out.push_back("<too long>");
    else if (s == ReadStatus::Eof)
      return out;
    else
      return {"<timeout>"};
  }
}

// The state letter follows the program name, which stands in parentheses and may itself hold
// spaces or a ')'. Searching from the end finds the real closing one: in "42 (cat) Z 1" it is at
// index 7 and the state at index 9. Text without a ')' counts as no zombie.
bool is_zombie(pid_t pid) {
  const std::string text = testsupport::read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

} // namespace

TEST_F(ProcessTest, StdinRoundTripsThroughCat) {
  auto p = start({}, true, true, "/bin/cat");
  ASSERT_TRUE(p.write_stdin("hello\nworld\n"));
  // cat ends when its input ends. With the pipe left open it would wait for more, and read_lines
  // would end in its timeout.
  p.close_stdin();
  EXPECT_EQ(read_lines(p), (std::vector<std::string>{"hello", "world"}));
  EXPECT_EQ(p.wait(BOUND_MS), 0u);
}

TEST_F(ProcessTest, LargeInputRoundTripsWhileReadConcurrently) {
  // More than any pipe buffer holds: the writer blocks until the reader drains.
  std::string data;
  // Numbered lines make a lost, repeated or swapped stretch show up in the final comparison, which
  // a run of one character would hide. The loop stops at the first line that takes the text to
  // 1048576 bytes or more.
  for (int i = 0; data.size() < (1u << 20); ++i)
    data += "line " + std::to_string(i) + "\n";
  auto p = start({}, true, true, "/bin/cat");
  // cat writes back while it reads. One thread doing the whole write first would block on a full
  // input pipe while cat blocks on a full output pipe, and neither could go on.
  std::thread writer([&] {
    EXPECT_TRUE(p.write_stdin(data));
    // Closing here, after the last byte is written, is what lets cat finish and read_all below see
    // the end of the output.
    p.close_stdin();
  });
  std::string out;
  // The cap is exactly the size sent, so this also shows that output which just fits is no
  // TooLong.
  EXPECT_EQ(p.read_all(out, data.size(), BOUND_MS), ReadStatus::Eof);
  // The thread uses p and data by reference, so it has to be finished before the test goes on to
  // wait and return.
  writer.join();
  EXPECT_EQ(out, data);
  EXPECT_EQ(p.wait(BOUND_MS), 0u);
}

TEST_F(ProcessTest, UnpipedStdinIsEmptyAndUnpipedStdoutIsDiscarded) {
  auto cat = start({}, false, true, "/bin/cat");
  // Old content must be gone after the read, even though no byte arrives to replace it.
  std::string out = "stale";
  // Eof together with exit code 0 shows that cat met an immediate end of input instead of waiting
  // on the input of the test process.
  EXPECT_EQ(cat.read_all(out, 100, BOUND_MS), ReadStatus::Eof);
  EXPECT_EQ(out, "");
  EXPECT_EQ(cat.wait(BOUND_MS), 0u);

  auto quiet = start({"lines", "not seen"}, false, false);
  std::string line;
  // The child does print a line, but without a pipe there is nothing to read, and the answer is an
  // ordinary end of output instead of an error or a wait.
  EXPECT_EQ(quiet.read_line(line, BOUND_MS), ReadStatus::Eof);
  EXPECT_EQ(quiet.wait(BOUND_MS), 0u);
}

TEST_F(ProcessTest, ExitCodes) {
  struct Case {
    std::vector<std::string> args;
    uint32_t code;
  } cases[] = {
      {{"exit", "0"}, 0},
      {{"exit", "3"}, 3},
      {{"exit", "255"}, 255},
      {{"signal"}, 1}, // ended by a signal: as if terminated with 1
  };
  for (const auto& c : cases) {
    auto p = start(c.args, false, false);
    EXPECT_EQ(p.wait(BOUND_MS), c.code) << c.args[0];
    // The system hands out a child's exit status once. The second wait, which may not block at
    // all, therefore has to answer from the code kept by the first.
    EXPECT_EQ(p.wait(0), c.code) << "the code stays once reaped";
  }
}

TEST_F(ProcessTest, WaitTimesOutAndTerminateEndsTheChildWithItsCode) {
  auto p = start({"sleep", "60000"}, false, true);
  // No value means still running, which keeps it apart from an exit code of 0. The child sleeps
  // for a minute, so 20 ms cannot be enough.
  EXPECT_EQ(p.wait(20), std::nullopt);
  std::string line;
  // The child holds its end of the pipe open and has written nothing: that is a timeout, not an
  // end of output.
  EXPECT_EQ(p.read_line(line, 20), ReadStatus::Timeout);
  p.terminate(7);
  EXPECT_EQ(p.wait(BOUND_MS), 7u);
  // With the child gone, the writing end of the pipe is closed, and the same read that timed out
  // above now reports the end.
  EXPECT_EQ(p.read_line(line, BOUND_MS), ReadStatus::Eof);
  p.terminate(9); // ending an ended process changes nothing
  EXPECT_EQ(p.wait(0), 7u);
}

TEST_F(ProcessTest, TerminateAfterANormalExitKeepsTheRealCode) {
  auto p = start({"exit", "4"}, false, true);
  std::string line;
  // The end of output shows that the child's side of the pipe is closed. The process itself may
  // need a moment more to end, which is what the loop below waits for.
  EXPECT_EQ(p.read_line(line, BOUND_MS), ReadStatus::Eof); // it has ended
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(BOUND_MS);
  // A zombie has ended but its exit status has not been collected. Reaching that state first makes
  // terminate meet an ended child whose code has not been asked for yet. The deadline keeps the
  // loop from running forever.
  while (!is_zombie(pid_t(p.pid())) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The code passed here must not replace the child's own: the wait below expects 4, not 1.
  p.terminate(1);
  EXPECT_EQ(p.wait(BOUND_MS), 4u);
}

TEST_F(ProcessTest, WriteToAChildThatClosedItsPipeFailsWithoutASignal) {
  // The default disposition, where a plain write to a closed pipe would end
  // this test process.
  auto previous = std::signal(SIGPIPE, SIG_DFL);
  auto p = start({"close-stdin"}, true, true);
  std::string line;
  // The line "closed" is the signal that the child has shut its input. Writing earlier could still
  // land in the pipe's buffer and succeed.
  ASSERT_EQ(p.read_line(line, BOUND_MS), ReadStatus::Line);
  ASSERT_EQ(line, "closed");
  auto st = p.write_stdin(std::string(200000, 'x'));
  ASSERT_FALSE(st);
  // The failure is reported with the Windows code and text for a closing pipe, although the pipe
  // beneath belongs to the host system.
  EXPECT_EQ(st.error().code, 232u);
  EXPECT_EQ(st.error().text(), "The pipe is being closed. (os error 232)");
  EXPECT_FALSE(p.write_stdin("again")) << "and again, still without a signal";
  // A zero wait only looks. The failed write must leave the child running, so there is no exit
  // code yet.
  EXPECT_EQ(p.wait(0), std::nullopt) << "the child lives on";
  p.terminate();
  // terminate without an argument ends the child with code 1.
  EXPECT_EQ(p.wait(BOUND_MS), 1u);
  // The signal's disposition belongs to the whole process, so the earlier one is put back for the
  // tests that follow.
  std::signal(SIGPIPE, previous);
}

TEST_F(ProcessTest, ReadLineSplitsLinesAndReportsTooLong) {
  struct Case {
    std::vector<std::string> args;
    // Counts the text of a line without its line ending: "fiver\r\n" is seven bytes and still fits
    // a limit of 5.
    size_t max_len;
    std::vector<std::string> lines;
  } cases[] = {
      {{"raw", "one\r\ntwo\nthree"}, 100, {"one", "two", "three"}},
      {{"raw", "\n\r\nx\n"}, 100, {"", "", "x"}},
      // A line of exactly the limit fits, also with its CR; one more does not,
      // and the line after it is read normally.
      {{"lines", "fiver", "sixsix", "after"}, 5, {"fiver", "<too long>", "after"}},
      {{"raw", "fiver\r\nsixsix\r\nok\r\n"}, 5, {"fiver", "<too long>", "ok"}},
      // Too long already before its line feed arrives, and the last line
      // without a line feed.
      {{"raw", std::string(300, 'x') + "\nend"}, 10, {"<too long>", "end"}},
      {{"bytes", "100"}, 10, {"<too long>"}},
  };
  for (const auto& c : cases) {
    auto p = start(c.args, false, true);
    // Comparing complete lists also shows that one overlong line is reported once. The 300 bytes
    // against a limit of 10 give a single marker, not one for each piece read.
    EXPECT_EQ(read_lines(p, c.max_len), c.lines) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(p.wait(BOUND_MS), 0u);
  }
}

TEST_F(ProcessTest, ReadAllCapIsAFailureWhenExceeded) {
  struct Case {
    size_t cap;
    ReadStatus status;
  } cases[] = {{1000, ReadStatus::Eof}, {999, ReadStatus::TooLong}, {0, ReadStatus::TooLong}};
  // The child writes 1000 bytes: a cap of 1000 just holds them, 999 is one short, and 0 is a real
  // cap, not a word for no limit.
  for (const auto& c : cases) {
    auto p = start({"bytes", "1000"}, false, true);
    std::string out;
    EXPECT_EQ(p.read_all(out, c.cap, BOUND_MS), c.status) << c.cap;
    // What the string holds after TooLong is left open, so the content is compared only for the
    // run that reached the end.
    if (c.status == ReadStatus::Eof) {
      EXPECT_EQ(out, std::string(1000, 'x'));
    }
    // After TooLong the child's output has not been read to its end, so the child is stopped
    // instead of being expected to finish by itself. For one that has already ended this changes
    // nothing.
    p.terminate();
    p.wait(BOUND_MS);
  }
}

TEST_F(ProcessTest, ReadAllAfterReadLineKeepsWhatWasBuffered) {
  auto p = start({"raw", "first\nsecond\nthird"}, false, true);
  std::string line, rest;
  ASSERT_EQ(p.read_line(line, BOUND_MS), ReadStatus::Line);
  EXPECT_EQ(line, "first");
  // Reading the first line may already have taken all 18 bytes out of the pipe. read_all has to
  // begin with that remainder before it reads more, or "second" would be lost.
  EXPECT_EQ(p.read_all(rest, 100, BOUND_MS), ReadStatus::Eof);
  EXPECT_EQ(rest, "second\nthird");
}

TEST_F(ProcessTest, MissingProgramGivesFileNotFound) {
  for (const std::string program :
       {"C:\\Windows\\System32\\nothing-here.exe", "/no/such/folder/prog", ""}) {
    ProcessOptions o;
    o.program = program;
    auto p = platform::start_process(o);
    ASSERT_FALSE(p) << program;
    EXPECT_EQ(p.error().code, platform::ERROR_FILE_NOT_FOUND_CODE) << program;
    EXPECT_EQ(p.error().text(), "The system cannot find the file specified. (os error 2)");
  }
  // A folder does exist, so the answer is access denied and not file not found.
  ProcessOptions folder;
  folder.program = "C:\\Windows";
  auto p = platform::start_process(folder);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().code, platform::ERROR_ACCESS_DENIED_CODE);
}

TEST_F(ProcessTest, ForcedFaultsFailTheStartOfOneProgramOrOfAll) {
  // The part after the colon limits the fault to one program. It gives the bare file name, while
  // the start below uses the full path.
  ASSERT_EQ(sim::apply_condition({"fault", "start_process:curl.exe", "1223"}).code, 0);
  ProcessOptions curl;
  curl.program = "C:\\Windows\\System32\\curl.exe";
  auto refused = platform::start_process(curl);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, platform::ERROR_CANCELLED_CODE);
  // The fault for curl.exe is still in force here and must not touch the helper.
  auto other = start({"exit", "0"}, false, false);
  EXPECT_EQ(other.wait(BOUND_MS), 0u);

  // Without a program name the fault also hits the helper, which started normally a moment ago.
  ASSERT_EQ(sim::apply_condition({"fault", "start_process", "5"}).code, 0);
  ProcessOptions helper;
  helper.program = HELPER_CHILD;
  EXPECT_EQ(testsupport::error_of(platform::start_process(helper)).code,
            platform::ERROR_ACCESS_DENIED_CODE);
}

TEST_F(ProcessTest, WindowsPathsRunFromTheMachinesDrive) {
  // c() gives the place on the host where the machine's C: drive keeps the file. The start below
  // names the same file by its Windows path, so it works only if that path is mapped onto the
  // machine's folder.
  std::filesystem::copy_file(HELPER_CHILD, c("Windows/Temp/Helper.exe"));
  auto p = start({"lines", "from C:"}, false, true, "C:\\Windows\\Temp\\Helper.exe");
  EXPECT_EQ(read_lines(p), std::vector<std::string>{"from C:"});
  EXPECT_EQ(p.wait(BOUND_MS), 0u);
}

TEST_F(ProcessTest, ChildSeesTheSameMachineAndTheBelowNormalPriority) {
  auto env = start({"env", "AURVIK_MACHINE"});
  // The child prints the variable that names the machine's folder. If it differed, the child would
  // work on another machine's state than the test.
  EXPECT_EQ(read_lines(env), std::vector<std::string>{root().string()});
  env.wait(BOUND_MS);

  ProcessOptions o;
  o.program = HELPER_CHILD;
  o.args = {"sleep", "60000"};
  o.below_normal_priority = true;
  auto low = platform::start_process(o);
  ASSERT_TRUE(low);
  // getpriority may return -1 as a valid value, so errno is cleared first and is what tells a
  // failure from a result.
  errno = 0;
  const int nice_value = ::getpriority(PRIO_PROCESS, id_t(low->pid()));
  EXPECT_EQ(errno, 0);
  // A higher nice value means a lower priority, so this is a lower bound.
  EXPECT_GE(nice_value, 5);
  low->terminate();
  low->wait(BOUND_MS);
}

TEST_F(ProcessTest, SnapshotListsMachineAndProgramProcessesLowerCased) {
  ASSERT_EQ(sim::apply_condition({"process", "running", "RustClient.exe"}).code, 0);
  // The copy gets a file name of its own with capitals in it, so the entry cannot be mistaken for
  // another helper and the lower-casing is visible.
  std::filesystem::copy_file(HELPER_CHILD, c("Windows/Temp/Seen.EXE"));
  auto p = start({"sleep", "60000"}, false, false, "C:\\Windows\\Temp\\Seen.EXE");

  auto names = platform::process_snapshot();
  ASSERT_TRUE(names);
  // Counting instead of searching makes a process that is listed twice fail as well.
  auto has = [&](const std::string& n) { return std::count(names->begin(), names->end(), n); };
  EXPECT_EQ(names->front(), "rustclient.exe") << "the machine's list comes first";
  EXPECT_EQ(has("seen.exe"), 1);
  EXPECT_EQ(has("test_platform.exe"), 1) << "the test process itself";

  // Another process of the program sees the same list.
  auto other = start({"snapshot"});
  const auto seen_by_child = read_lines(other);
  other.wait(BOUND_MS);
  EXPECT_EQ(std::count(seen_by_child.begin(), seen_by_child.end(), "seen.exe"), 1);
  EXPECT_EQ(std::count(seen_by_child.begin(), seen_by_child.end(), "rustclient.exe"), 1);

  p.terminate();
  p.wait(BOUND_MS);
  // The earlier list is a finished copy, so the end of the child shows only in a new snapshot.
  names = platform::process_snapshot();
  EXPECT_EQ(std::count(names->begin(), names->end(), "seen.exe"), 0) << "ended, not listed";

  // The process was put on the list as "RustClient.exe" and is taken off in lower case, so the
  // machine has to match names without regard to case.
  ASSERT_EQ(sim::apply_condition({"process", "stopped", "rustclient.exe"}).code, 0);
  names = platform::process_snapshot();
  EXPECT_EQ(std::count(names->begin(), names->end(), "rustclient.exe"), 0);
}

TEST_F(ProcessTest, SnapshotRecreatesAMissingOrDamagedProcessList) {
  // The last content is valid JSON of the wrong shape, a bare array where an object is expected,
  // and is to be treated like text that does not parse.
  for (const char* content : {"", "{not json", "[\"a.exe\"]"}) {
    testsupport::put_state_bytes("processes.json",
                                 *content ? std::optional<std::string>(content) : std::nullopt);
    testing::internal::CaptureStderr();
    auto names = platform::process_snapshot();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(names) << content;
    if (*content) {
      EXPECT_NE(err.find("processes.json"), std::string::npos) << "the message names the file";
    }
    std::ifstream in(root() / "processes.json");
    // Parsing without exceptions turns unreadable text into a discarded value, which fails this
    // comparison instead of throwing. The file must be back on disk with an empty list.
    EXPECT_EQ(sim::json::parse(in, nullptr, false), (sim::json{{"processes", sim::json::array()}}));
  }
}

TEST_F(ProcessTest, DroppedProcessesAreReapedWhenTheyEnd) {
  pid_t pid;
  {
    auto p = start({"sleep", "50"}, false, false);
    // The number is noted while the object still exists, since it is all that is left to watch the
    // child by afterwards.
    pid = pid_t(p.pid());
  } // dropped while still running
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(BOUND_MS);
  while (sim::process_start_time(pid) != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(sim::process_start_time(pid), 0u);
  // Ending and being collected are two steps: a zombie no longer runs but still holds its pid. The
  // second gets a time limit of its own. The test never waits for the child itself, so the
  // collecting has to happen without it.
  const auto until_reaped = std::chrono::steady_clock::now() + std::chrono::milliseconds(BOUND_MS);
  while (is_zombie(pid) && std::chrono::steady_clock::now() < until_reaped)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(is_zombie(pid)) << "no zombie stays behind";
}
