// Attaching the engine to one device with its backup taken first, as the
// set-up does per device: read_device_backup, save_device_backup and
// attach_device on a device whose FxProperties holds 30 values. Between runs
// the device is put back from the in-memory backup and the backup file is
// removed, so every run does the same work.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_setup/device_attach.hpp"
#include "engine_setup/device_backup.hpp"
#include "machine_fixture.hpp"
#include "platform/registry.hpp"
#include "platform/text.hpp"
#include "sim_machine.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace reg = platform::reg;

} // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  sim::Scenario s;
  s.engine_installed = true;
  sim::DeviceSpec d = sim::default_devices()[1];
  d.fx_slots = {{1, "{62dc1a93-ae24-464c-a43e-452f824c4250}"},
                {2, "{637c490d-eee3-4c0a-973f-371958802da2}"}};
  s.devices = {d};
  testsupport::TempMachine machine(s);
  {
    sim::SetupScope scope;
    auto fx = reg::create_key(reg::Hive::LocalMachine, aurvik::fx_properties_path(d.id),
                              reg::KEY_ALL_ACCESS_ACCESS | reg::KEY_WOW64_64KEY_ACCESS);
    for (int i = 0; fx && i < 28; ++i)
      (void)reg::set_text(*fx, "{e4870e26-3cc5-4cd2-ba46-ca0a9a70ed04}," + std::to_string(i),
                          "vendor setting " + std::to_string(i));
  }
  ::setenv("AURVIK_TOKEN", "admin", 1);

  const std::filesystem::path file =
      machine.c("ProgramData/Aurvik/backup") / aurvik::backup_file_name(d.id);
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    const auto start = Clock::now();
    const aurvik::DeviceBackup backup = aurvik::read_device_backup(d.id);
    aurvik::save_device_backup(backup);
    const auto attached = aurvik::attach_device(d.id);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!attached || !backup.fx || backup.fx->size() != 30) {
      std::fprintf(stderr, "attach failed: %s\n", attached ? "backup" : attached.error().c_str());
      return 1;
    }
    if (auto restored = aurvik::restore_device(backup); !restored) {
      std::fprintf(stderr, "restore failed: %s\n", restored.error().c_str());
      return 1;
    }
  }
  std::sort(ms.begin(), ms.end());
  std::printf("attach_device with its backup, 30 FxProperties values, %d runs\n", runs);
  std::printf("  median %8.2f ms  (goal <= 20 ms)   min %8.2f ms   max %8.2f ms\n",
              ms[ms.size() / 2], ms.front(), ms.back());
  return 0;
}
