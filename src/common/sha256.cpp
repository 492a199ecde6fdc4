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

} // namespace common
