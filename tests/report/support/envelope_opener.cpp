#include "envelope_opener.hpp"

#include <sodium.h>

#include <regex>
#include <vector>

#include "common/base64.hpp"
#include "report/hkdf_sha256.hpp"

namespace reporttest {
namespace {

aurvik::X25519Key from_hex(const char* hex) {
  aurvik::X25519Key k{};
  sodium_hex2bin(k.data(), k.size(), hex, 64, nullptr, nullptr, nullptr);
  return k;
}

} // namespace

aurvik::X25519Key test_private_key() {
  return from_hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
}
aurvik::X25519Key test_public_key() {
  return from_hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
}

std::optional<std::string> open_envelope(std::string_view envelope,
                                         const aurvik::X25519Key& recipient_secret,
                                         const OpenOptions& options) {
  // The service reads exactly this shape: four members in order, no white space.
  static const std::regex shape(
      R"re(\{"v":1,"e":"([A-Za-z0-9+/=]*)","n":"([A-Za-z0-9+/=]*)","c":"([A-Za-z0-9+/=]*)"\})re");
  std::cmatch m;
  if (!std::regex_match(envelope.data(), envelope.data() + envelope.size(), m, shape))
    return std::nullopt;
  auto e = aurvik::base64_decode(m[1].str());
  auto n = aurvik::base64_decode(m[2].str());
  auto c = aurvik::base64_decode(m[3].str());
  if (!e || !n || !c || e->size() != 32 || n->size() != 12 || c->size() < 16)
    return std::nullopt;
  aurvik::X25519Key recipient_public{}, shared{};
  crypto_scalarmult_base(recipient_public.data(), recipient_secret.data());
  if (crypto_scalarmult(shared.data(), recipient_secret.data(), e->data()) != 0)
    return std::nullopt;
  std::vector<uint8_t> salt(e->begin(), e->end());
  salt.insert(salt.end(), recipient_public.begin(), recipient_public.end());
  if (options.swap_salt_halves)
    std::rotate(salt.begin(), salt.begin() + 32, salt.end());
  uint8_t key[32];
  const auto* label = reinterpret_cast<const uint8_t*>(aurvik::ENVELOPE_LABEL.data());
  aurvik::hkdf_sha256(salt, shared, {label, aurvik::ENVELOPE_LABEL.size()}, key);
  std::string text(c->size() - 16, '\0');
  unsigned long long len = 0;
  const auto* ad = reinterpret_cast<const uint8_t*>(options.associated_data.data());
  if (crypto_aead_chacha20poly1305_ietf_decrypt(
          reinterpret_cast<uint8_t*>(text.data()), &len, nullptr, c->data(), c->size(), ad,
          options.associated_data.size(), n->data(), key) != 0)
    return std::nullopt;
  text.resize(size_t(len));
  return text;
}

} // namespace reporttest
