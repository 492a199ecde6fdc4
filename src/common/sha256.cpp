#include "common/sha256.hpp"

#include <cstdint>
#include <sodium.h>

#include "common/ascii.hpp"
#include "common/hex_text.hpp"

namespace common {

std::string sha256_hex(std::string_view bytes) {
  uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return hex_lower(digest);
}

bool sha256_matches(std::string_view bytes, std::string_view expected) {
  return expected.size() == 2 * crypto_hash_sha256_BYTES &&
         ascii_iequals(sha256_hex(bytes), expected);
}

platform::Result<platform::HeldFile, HeldDigestFault> hold_checked_file(
    const std::filesystem::path& path, std::string_view expected, size_t max_bytes) {
  auto held = platform::hold_file(path);
  if (!held)
    return platform::fail(HeldDigestFault::Unreadable);
  auto bytes = held->read_all(max_bytes);
  if (!bytes)
    return platform::fail(HeldDigestFault::Unreadable);
  if (!sha256_matches(*bytes, expected))
    return platform::fail(HeldDigestFault::Mismatch);
  return std::move(*held);
}

} // namespace common
