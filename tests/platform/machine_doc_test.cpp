#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "file_bytes.hpp"
#include "machine_fixture.hpp"
#include "sim_machine.hpp"

namespace {

using nlohmann::json;
using MachineDoc = testsupport::MachineTest;

// The writer keeps what it wrote for its next read; that copy must be what
// any other process parses from the file.
TEST_F(MachineDoc, AWrittenDocumentReadsBackAsTheFileParses) {
  const json cases[] = {
      {{"n", 5}, {"neg", -1}, {"list", {0, 1, 2}}, {"f", 1.5}, {"s", "text"}},
      {{"inf", std::numeric_limits<double>::infinity()}, {"nan", std::nan("")}},
      {{"bad utf-8", "\xff\xfe"}, {"n", 1}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(sim::update_doc("doc.json", [&](json& d) {
      d = c;
      return true;
    }));
    auto mine = sim::read_doc("doc.json");
    ASSERT_TRUE(mine);
    const json parsed = json::parse(testsupport::read_text(root() / "doc.json"));
    EXPECT_EQ(*mine, parsed) << parsed.dump();
    EXPECT_EQ(mine->dump(), parsed.dump());
  }
  auto last = sim::read_doc("doc.json");
  EXPECT_TRUE((*last)["n"].is_number_unsigned());
}

} // namespace
