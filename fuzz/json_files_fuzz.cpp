// The strict readers of the program's own JSON files (diag.json, report.json and
// the strict parser under them) take any bytes, and what they accept survives a
// save and a load unchanged: a file that loads is never rewritten as another.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json_strict.hpp"
#include "diag/stored.hpp"
#include "report/report_queue.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto j = common::parse_strict(text))
    (void)common::dump_compact(*j);
  if (auto j = common::parse_strict_ordered(text))
    (void)common::dump_pretty(*j);

  if (auto stored = aurvik::parse_stored(text); stored.ok()) {
    const std::string once = aurvik::stored_json(*stored);
    auto again = aurvik::parse_stored(once);
    if (!again.ok() || aurvik::stored_json(*again) != once)
      std::abort();
  }
  if (auto queue = aurvik::parse_report_queue(text)) {
    const std::string once = aurvik::encode_report_queue(*queue);
    auto again = aurvik::parse_report_queue(once);
    if (!again || aurvik::encode_report_queue(*again) != once)
      std::abort();
  }
  return 0;
}
