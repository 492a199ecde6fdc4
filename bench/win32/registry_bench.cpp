// The Windows backend's registry on the system it runs on (Wine's registry
// server in scripts/test-windows.sh): one value read and one write on a key
// shaped like a playback device's, beside what build/bin/registry_bench
// measures on the simulated machine.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "median_time.hpp"
#include "platform/registry.hpp"

namespace {

using namespace platform::reg;
using bench::median_us;

const std::string kBench = "Software\\Aurvik Registry Bench";
const std::string kDescription = "{a45c254e-df1c-4efd-8020-67d146a850e0},2";

// Runs before the measurements and again after them, so values left by an interrupted run are
// cleared first. The result of the delete is dropped, so a missing key does not stop the run.
void remove_bench_key() {
  if (auto software = open_key(Hive::CurrentUser, "Software", KEY_ALL_ACCESS_ACCESS))
    (void)delete_tree(*software, "Aurvik Registry Bench");
}

} // namespace

int main() {
  remove_bench_key();
  auto key = create_key(Hive::CurrentUser, kBench, KEY_READ_ACCESS | KEY_SET_VALUE_ACCESS);
  auto props = create_key(Hive::CurrentUser, kBench + "\\Properties", KEY_ALL_ACCESS_ACCESS);
  if (!key || !props || !set_dword(*key, "DeviceState", 1) ||
      !set_text(*props, kDescription, "Speakers")) {
    std::fprintf(stderr, "cannot make the bench key\n");
    return 1;
  }
  // Every timed call below ands its result into this flag, so one failure discards all the
  // figures. It is tested only after the key has been removed.
  bool ok = true;
  const double read = median_us(20000, [&] { ok &= bool(query_value(*key, "DeviceState")); });
  // Opens by path for each sample; the && keeps a failed open from being dereferenced.
  const double open_read = median_us(20000, [&] {
    auto k = open_key(Hive::CurrentUser, kBench + "\\Properties", KEY_READ_ACCESS);
    ok &= k && query_value(*k, kDescription);
  });
  uint32_t n = 0;
  // The counter gives each write a number different from the one already stored.
  const double write = median_us(2000, [&] { ok &= bool(set_dword(*key, "Bench", n++)); });
  std::vector<double> after;
  // Each round writes untimed, then times a single read, because with many reads per write most
  // would find nothing changed.
  for (int i = 0; i < 200; ++i) {
    ok &= bool(set_dword(*key, "Bench", n++));
    after.push_back(median_us(1, [&] { ok &= bool(query_value(*key, "DeviceState")); }));
  }
  // Sorted so that index 100 of the 200 samples can be printed as the median.
  std::sort(after.begin(), after.end());
  remove_bench_key();
  if (!ok) {
    std::fprintf(stderr, "a registry call failed\n");
    return 1;
  }
  std::printf("registry, Windows backend (median)\n");
  std::printf("  read one value (open key, nothing changed): %8.2f us\n", read);
  std::printf("  open key + read one value:                  %8.2f us\n", open_read);
  std::printf("  write one value:                            %8.2f us\n", write);
  std::printf("  first read after this process wrote:        %8.2f us\n", after[after.size() / 2]);
  return 0;
}
