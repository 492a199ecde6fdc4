// verify_manifest on a signed manifest of exactly 4096 bytes (the largest the
// program accepts): the median of many runs. Goal: at most 1 ms.
#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "update/manifest.hpp"

int main() {
  if (sodium_init() < 0)
    return 1;
  std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
  crypto_sign_keypair(pk.data(), sk.data());
  char key_hex[65];
  sodium_bin2hex(key_hex, sizeof key_hex, pk.data(), pk.size());

  // A payload whose Base64 fills the manifest up to 4096 bytes.
  std::string payload = "{\"app\":\"aurvik\",\"version\":\"1.9.0\",\"date\":\"2025-01-31\","
                        "\"sha256\":\"" +
                        std::string(64, 'a') + "\",\"notes\":\"";
  std::string manifest;
  for (;;) {
    const std::string p = payload + "\"}";
    std::vector<uint8_t> sig(crypto_sign_BYTES);
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const uint8_t*>(p.data()), p.size(),
                         sk.data());
    const std::string m =
        "{\"payload\":\"" +
        aurvik::base64_encode(std::span(reinterpret_cast<const uint8_t*>(p.data()), p.size())) +
        "\",\"sig\":\"" + aurvik::base64_encode(sig) + "\"}";
    if (m.size() > aurvik::MANIFEST_MAX_BYTES)
      break;
    manifest = m;
    payload += 'x';
  }
  manifest.resize(aurvik::MANIFEST_MAX_BYTES, ' ');

  int failures = 0;
  std::vector<double> ms;
  for (int i = 0; i < 2000; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto outcome = aurvik::verify_manifest(manifest, "1.8.0", key_hex);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    if (!outcome || !outcome->has_value())
      ++failures;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("verify_manifest, %zu-byte manifest: median %.3f ms (goal: at most 1 ms), "
              "failures %d\n",
              manifest.size(), ms[ms.size() / 2], failures);
  return failures == 0 ? 0 : 1;
}
