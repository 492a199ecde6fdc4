// The repair task runs as SYSTEM and reads repair.req, which the desktop user
// writes: any bytes give a restart or a detach of a bounded device text, and
// the requesting side's readers of repair.done and the .last files never crash.
// The device text then picks devices by name on a machine whose devices carry
// the engine.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine_setup/repair_files.hpp"
#include "engine_setup/repair_run.hpp"
#include "fuzz_machine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    sim::Scenario scenario;
    scenario.engine_installed = true;
    for (auto device : sim::default_devices()) {
      device.engine_attached = true;
      scenario.devices.push_back(device);
    }
    fuzzmachine::root(scenario);
    return true;
  }();
  (void)ready;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto request = aurvik::parse_repair_request(text);
  size_t chars = 0;
  for (unsigned char c : request.device)
    chars += (c & 0xC0) != 0x80;
  if (chars > aurvik::REPAIR_DEVICE_MAX_CHARS)
    std::abort();
  for (const auto& id : aurvik::devices_named(request.device))
    if (id.empty())
      std::abort();
  (void)aurvik::repair_answer(text, "restart", 1700000000);
  (void)aurvik::repair_answer(text, "detach", 0);
  (void)aurvik::parse_repair_last(text);
  return 0;
}
