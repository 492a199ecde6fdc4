#pragma once
// Manifests signed in the test with a test key, shaped the way each case
// needs: the envelope's text, the payload's bytes and the signature's bytes
// can each be changed after signing.
#include <sodium.h>

#include <array>
#include <string>
#include <vector>

#include "common/base64.hpp"

namespace updatetest {

class ManifestSigner {
public:
  explicit ManifestSigner(uint8_t seed_base = 0x40) {
    std::array<uint8_t, crypto_sign_SEEDBYTES> seed{};
    for (size_t i = 0; i < seed.size(); ++i)
      seed[i] = uint8_t(seed_base + i);
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), seed.data());
  }

  std::string key_hex() const { return hex(public_key.data(), public_key.size()); }

  std::vector<uint8_t> sign(const std::string& payload) const {
    std::vector<uint8_t> sig(crypto_sign_BYTES);
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const uint8_t*>(payload.data()),
                         payload.size(), secret_key.data());
    return sig;
  }

  static std::string b64(const std::string& bytes) {
    return aurvik::base64_encode(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }
  static std::string b64(const std::vector<uint8_t>& bytes) { return aurvik::base64_encode(bytes); }

  // {"payload":..,"sig":..} for the payload signed as it stands.
  std::string manifest(const std::string& payload) const {
    return envelope(b64(payload), b64(sign(payload)));
  }
  static std::string envelope(const std::string& payload_b64, const std::string& sig_b64) {
    return "{\"payload\":\"" + payload_b64 + "\",\"sig\":\"" + sig_b64 + "\"}";
  }

  static std::string hex(const uint8_t* data, size_t size) {
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, size);
    out.pop_back();
    return out;
  }

  std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
};

inline std::string payload(const std::string& version, const std::string& extra = "") {
  return "{\"app\":\"aurvik\",\"version\":\"" + version + "\"" + extra + "}";
}

} // namespace updatetest
