#include "report/sealed_envelope.hpp"

#include <sodium.h>

#include <cstdlib>
#include <vector>

#include "common/base64.hpp"
#include "report/hkdf_sha256.hpp"
#include "report/random_bytes.hpp"

namespace aurvik {
namespace {

std::span<const uint8_t> label_bytes() {
  return {reinterpret_cast<const uint8_t*>(ENVELOPE_LABEL.data()), ENVELOPE_LABEL.size()};
}

void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready)
    std::abort(); // libsodium refuses only when the system has no usable generator at all
}

// Wipes the secrets of one sealing however the function is left.
struct Secrets {
  X25519Key ephemeral{};
  X25519Key shared{};
  uint8_t salt[64]{};
  uint8_t key[crypto_aead_chacha20poly1305_ietf_KEYBYTES]{};
  ~Secrets() { sodium_memzero(this, sizeof *this); }
};

} // namespace

std::optional<std::string> seal_envelope_with(std::string_view text, const X25519Key& recipient,
                                              const X25519Key& ephemeral_secret,
                                              const EnvelopeNonce& nonce) {
  ensure_sodium();
  Secrets s;
  s.ephemeral = ephemeral_secret;
  s.ephemeral[0] &= 248;
  s.ephemeral[31] &= 127;
  s.ephemeral[31] |= 64;

  X25519Key ephemeral_public{};
  crypto_scalarmult_base(ephemeral_public.data(), s.ephemeral.data());
  // libsodium refuses a recipient of small order (the secret would be all
  // zeros); such an envelope would protect nothing, so none is made.
  if (crypto_scalarmult(s.shared.data(), s.ephemeral.data(), recipient.data()) != 0)
    return std::nullopt;

  std::copy(ephemeral_public.begin(), ephemeral_public.end(), s.salt);
  std::copy(recipient.begin(), recipient.end(), s.salt + 32);
  hkdf_sha256(s.salt, s.shared, label_bytes(), s.key);

  const auto* message = reinterpret_cast<const uint8_t*>(text.data());
  std::vector<uint8_t> sealed(text.size() + crypto_aead_chacha20poly1305_ietf_ABYTES);
  unsigned long long sealed_len = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), &sealed_len, message, text.size(),
                                            label_bytes().data(), label_bytes().size(), nullptr,
                                            nonce.data(), s.key);
  sealed.resize(size_t(sealed_len));

  // Base64 needs no JSON escaping, so the texts stand in the envelope as they are.
  std::string out = "{\"v\":1,\"e\":\"";
  out += base64_encode(ephemeral_public);
  out += "\",\"n\":\"";
  out += base64_encode(nonce);
  out += "\",\"c\":\"";
  out += base64_encode(sealed);
  out += "\"}";
  return out;
}

std::optional<std::string> seal_envelope(std::string_view text, const X25519Key& recipient) {
  Secrets s;
  EnvelopeNonce nonce{};
  const bool drawn = random_bytes(s.ephemeral.data(), s.ephemeral.size()) &&
                     random_bytes(nonce.data(), nonce.size());
  std::optional<std::string> out;
  if (drawn)
    out = seal_envelope_with(text, recipient, s.ephemeral, nonce);
  sodium_memzero(nonce.data(), nonce.size());
  return out;
}

} // namespace aurvik
