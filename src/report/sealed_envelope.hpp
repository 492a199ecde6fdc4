#pragma once
// The sealed envelope: every message to the collection service is encrypted to
// the service's X25519 key with a fresh ephemeral key, and travels as
// {"v":1,"e":<ephemeral public key>,"n":<nonce>,"c":<ciphertext and tag>}
// (compact JSON, standard padded Base64). Only the holder of the recipient's
// private key can open it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace aurvik {

using X25519Key = std::array<uint8_t, 32>;
using EnvelopeNonce = std::array<uint8_t, 12>;

// HKDF info and AEAD associated data; the service expects exactly these bytes.
inline constexpr std::string_view ENVELOPE_LABEL = "aurvik-ping-v1";

// Seals the text's bytes with a new ephemeral key and nonce from the system's
// random generator. None when no random bytes could be drawn, or when the
// recipient key is a low-order point (every shared secret would be zero, so
// anyone could open the envelope).
std::optional<std::string> seal_envelope(std::string_view text, const X25519Key& recipient);

// The same sealing with the ephemeral private key and the nonce given; the key
// is clamped here. None only for a low-order recipient key.
std::optional<std::string> seal_envelope_with(std::string_view text, const X25519Key& recipient,
                                              const X25519Key& ephemeral_secret,
                                              const EnvelopeNonce& nonce);

} // namespace aurvik
