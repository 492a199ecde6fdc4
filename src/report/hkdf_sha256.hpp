#pragma once
// HKDF with SHA-256 (extract, then expand), over the platform's HMAC-SHA-256.
#include <cstddef>
#include <cstdint>
#include <span>

namespace aurvik {

inline constexpr size_t HKDF_SHA256_MAX_OUTPUT = 255 * 32;

// Writes out.size() bytes of output keying material; false (and nothing
// written) when more than HKDF_SHA256_MAX_OUTPUT bytes are asked for. An empty
// salt stands for 32 zero bytes, as HMAC pads its key anyway.
bool hkdf_sha256(std::span<const uint8_t> salt, std::span<const uint8_t> ikm,
                 std::span<const uint8_t> info, std::span<uint8_t> out);

} // namespace aurvik
