/*
 * Checks that running_process_names lowers ASCII letters only, so "ÄQUALIZER.EXE" keeps its "Ä",
 * and that it preserves order and duplicates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "diag/process_names.hpp"
#include "machine_fixture.hpp"

namespace {

class RunningProcessNames : public testsupport::MachineTest {
protected:
  sim::Scenario scenario() const override {
    sim::Scenario s;
    s.processes = {"RustClient.exe", "ÄQUALIZER.EXE", "svchost.exe", "svchost.exe"};
    return s;
  }
};

TEST_F(RunningProcessNames, LowerCaseAsciiInSnapshotOrderWithDuplicates) {
  const auto names = aurvik::running_process_names();
  const std::vector<std::string> expected = {"rustclient.exe", "Äqualizer.exe", "svchost.exe",
                                             "svchost.exe"};
  // Looks for the expected names as one unbroken run, so other processes before or after them do
  // no harm, but a reordered or dropped duplicate fails.
  auto it = std::search(names.begin(), names.end(), expected.begin(), expected.end());
  EXPECT_NE(it, names.end()) << ::testing::PrintToString(names);
}

} // namespace
