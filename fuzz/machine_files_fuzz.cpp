// The simulated machine's own state files are shared by every process and
// tool on the machine, and a crashed or foreign writer may leave anything in
// them: the calls that read them refuse or recover, never crash. The first
// byte picks the file, the rest is its content; each input starts from the
// machine as it was made.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "fuzz_machine.hpp"
#include "platform/audio.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/service.hpp"
#include "platform/system.hpp"
#include "registry_store.hpp"

namespace {

const char* const kFiles[] = {"registry.json", "services.json", "audio.json", "processes.json",
                              "settings.json"};

std::string slurp(const std::filesystem::path& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
      out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

void use_registry() {
  using namespace platform::reg;
  const std::string render =
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render";
  if (auto key = open_key(Hive::LocalMachine, render, KEY_READ_ACCESS)) {
    if (auto subs = enum_subkeys(*key))
      for (const auto& s : *subs)
        if (auto dev = s ? open_key(*key, *s, KEY_READ_ACCESS) : open_key(*key, "", 0); s && dev) {
          (void)query_value(*dev, "DeviceState");
          (void)enum_values(*dev);
          (void)get_acl(*dev);
          (void)get_owner(*dev);
        }
  }
  if (auto key = create_key(Hive::LocalMachine, "SOFTWARE\\FuzzProbe", KEY_ALL_ACCESS_ACCESS)) {
    (void)set_dword(*key, "Value", 1);
    (void)set_text(*key, "Text", "text");
    (void)query_text(*key, "Text");
    if (auto root = open_key(Hive::LocalMachine, "SOFTWARE", KEY_ALL_ACCESS_ACCESS))
      (void)delete_tree(*root, "FuzzProbe");
  }
  if (auto watch = watch_subtree(Hive::CurrentUser, "SOFTWARE"))
    (void)watch->wait(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto originals = [] {
    std::map<std::string, std::string> out;
    for (const char* name : kFiles)
      out[name] = slurp(fuzzmachine::root() / name);
    ::setenv("AURVIK_TOKEN", "system", 1);
    return out;
  }();
  if (size == 0)
    return 0;
  const std::string name = kFiles[data[0] % std::size(kFiles)];
  const auto path = fuzzmachine::root() / name;
  fuzzmachine::put(path, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

  use_registry();
  for (const char* service : {"AudioSrv", "AudioEndpointBuilder", "Schedule"})
    (void)platform::service_state(service);
  if (auto device = platform::audio::default_output_device()) {
    (void)platform::audio::device_name(*device);
    (void)platform::audio::mix_format(*device);
  }
  (void)platform::process_snapshot();
  (void)sim::forced_fault("RegOpenKeyExW");

  // A file found corrupt was moved aside; the next input starts afresh (the
  // registry too, which the calls above wrote).
  fuzzmachine::put(path, originals.at(name));
  if (name != kFiles[0])
    fuzzmachine::put(fuzzmachine::root() / kFiles[0], originals.at(kFiles[0]));
  std::error_code ec;
  std::filesystem::remove(path.string() + ".corrupt", ec);
  return 0;
}
