#pragma once
// Shared helpers of the spectrum and audio tests: shaping the simulated
// machine's audio devices and reading what the machine logged.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "machine_fixture.hpp"
#include "machine_state.hpp"
#include "sim_machine.hpp"

namespace spectrum_test {

using nlohmann::json;

inline json audio_device(const std::string& name, const std::string& format = "F32",
                         int channels = 2, int rate = 48000, const std::string& rule = "plays",
                         const std::string& signal = "silence") {
  return json{{"name", name},     {"channels", channels}, {"sample_rate", rate},
              {"format", format}, {"rule", rule},         {"signal", signal}};
}

// Replaces audio.json: the default device id (or null) and the devices.
inline void set_audio(const json& default_id, const json& devices) {
  testsupport::edit_state("audio.json", [&](json& doc) {
    doc = json{{"default", default_id}, {"devices", devices}};
  });
}

// Changes one member of a device, or the default device.
inline void set_device_member(const std::string& id, const std::string& member, const json& v) {
  testsupport::edit_state("audio.json", [&](json& doc) { doc["devices"][id][member] = v; });
}
inline void set_default_device(const json& id) {
  testsupport::edit_state("audio.json", [&](json& doc) { doc["default"] = id; });
}

inline std::vector<std::string> log_lines(const std::string& file) {
  std::ifstream in(sim::machine_root() / "log" / file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}
inline size_t count_lines_starting(const std::vector<std::string>& lines,
                                   const std::string& prefix) {
  size_t n = 0;
  for (const auto& l : lines)
    n += l.rfind(prefix, 0) == 0;
  return n;
}

// Polls until `done` holds; false after `limit` of real time. The limit only
// keeps a broken build from hanging; no test relies on how fast it is.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// SHA-256 in lower-case hex, as the simulated sound player logs it.
inline std::string sha256_hex(const std::vector<uint8_t>& bytes) {
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, bytes.data(), bytes.size());
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : h) {
    hex.push_back(digits[b >> 4]);
    hex.push_back(digits[b & 15]);
  }
  return hex;
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

} // namespace spectrum_test
