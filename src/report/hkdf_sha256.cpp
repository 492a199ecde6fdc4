#include "report/hkdf_sha256.hpp"

#include <sodium.h>

#include <algorithm>

namespace aurvik {
namespace {

void hmac(std::span<const uint8_t> key, std::span<const uint8_t> a, std::span<const uint8_t> b,
          std::span<const uint8_t> c, uint8_t out[crypto_auth_hmacsha256_BYTES]) {
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, key.data(), key.size());
  crypto_auth_hmacsha256_update(&st, a.data(), a.size());
  crypto_auth_hmacsha256_update(&st, b.data(), b.size());
  crypto_auth_hmacsha256_update(&st, c.data(), c.size());
  crypto_auth_hmacsha256_final(&st, out);
  sodium_memzero(&st, sizeof st);
}

} // namespace

bool hkdf_sha256(std::span<const uint8_t> salt, std::span<const uint8_t> ikm,
                 std::span<const uint8_t> info, std::span<uint8_t> out) {
  if (out.size() > HKDF_SHA256_MAX_OUTPUT)
    return false;
  constexpr size_t H = crypto_auth_hmacsha256_BYTES;
  uint8_t prk[H];
  hmac(salt, ikm, {}, {}, prk);
  uint8_t block[H];
  size_t done = 0;
  for (uint8_t counter = 1; done < out.size(); ++counter) {
    // T(i) = HMAC(PRK, T(i-1) | info | i), with T(0) empty.
    const uint8_t counter_byte[1] = {counter};
    hmac(std::span<const uint8_t>(prk, H), std::span<const uint8_t>(block, counter == 1 ? 0 : H),
         info, counter_byte, block);
    const size_t n = std::min(H, out.size() - done);
    std::copy_n(block, n, out.begin() + std::ptrdiff_t(done));
    done += n;
  }
  sodium_memzero(prk, sizeof prk);
  sodium_memzero(block, sizeof block);
  return true;
}

} // namespace aurvik
