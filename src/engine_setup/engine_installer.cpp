#include "engine_setup/engine_installer.hpp"

#include <algorithm>
#include <sodium.h>

#include "engine_setup/engine_presence.hpp"
#include "installer_digest.hpp"
#include "lib/system_paths.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/time.hpp"

namespace aurvik {
namespace {

// Far above any real installer; the whole file is read for the digest.
constexpr size_t INSTALLER_MAX_BYTES = size_t(1) << 30;

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

bool same_hex(const std::string& computed, const std::string& expected) {
  return computed.size() == 64 && expected.size() == 64 &&
         std::equal(computed.begin(), computed.end(), expected.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) ==
                  (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
         });
}

// Ends the engine's device selection window, which its installer may open
// and wait on; its outcome does not matter, and none running is fine.
void end_device_selector() {
  platform::ProcessOptions options;
  options.program = system32_path("taskkill.exe");
  options.args = {"/IM", "DeviceSelector.exe", "/F"};
  if (auto killer = platform::start_process(options))
    killer->wait(platform::INFINITE_MS);
}

} // namespace

std::string engine_installer_path(const std::string& program_folder) {
  std::string relative = ENGINE_INSTALLER_RELATIVE_PATH;
  std::replace(relative.begin(), relative.end(), '/', '\\');
  return program_folder + "\\" + relative;
}

std::string expected_installer_digest() { return build_settings::ENGINE_INSTALLER_SHA256; }

platform::Result<platform::HeldFile, std::string> check_installer_hash(
    const std::string& path, const std::string& expected) {
  auto held = platform::hold_file(platform::host_path(path));
  if (!held)
    return platform::fail(std::string("engine installer missing"));
  auto bytes = held->read_all(INSTALLER_MAX_BYTES);
  if (!bytes)
    return platform::fail(std::string("engine installer missing"));
  if (!same_hex(sha256_hex(*bytes), expected))
    return platform::fail(std::string("installer hash mismatch"));
  return std::move(*held);
}

platform::Status<std::string> run_engine_installer(const std::string& path,
                                                   const platform::HeldFile& installer,
                                                   uint64_t limit_ms) {
  platform::ProcessOptions options;
  options.program = path;
  options.args = {"/S"};
  options.image = &installer;
  auto started = platform::start_process(options);
  if (!started)
    return platform::fail(started.error().text());
  const uint64_t start = platform::monotonic_ms();
  for (;;) {
    // The installer's exit code says nothing reliable: only what it left
    // behind counts.
    if (started->wait(0)) {
      if (engine_installed())
        return {};
      return platform::fail(std::string("engine was not installed"));
    }
    if (platform::monotonic_ms() - start > limit_ms) {
      started->terminate(1);
      return platform::fail(std::string("engine installer did not finish"));
    }
    end_device_selector();
    platform::sleep_ms(INSTALLER_PASS_PAUSE_MS);
  }
}

} // namespace aurvik
