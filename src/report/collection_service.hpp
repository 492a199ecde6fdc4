#pragma once
// Where sealed messages go: the collection service's base URL and X25519
// public key, both build settings. Tests of this process may put a local peer
// and a test key in their place; nothing outside the process can.
#include <optional>
#include <string>
#include <string_view>

#include "build_settings.hpp"
#include "report/sealed_envelope.hpp"

namespace aurvik {

namespace detail {
constexpr int hex_value(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}
constexpr bool is_hex_key(const char* text) {
  for (int i = 0; i < 64; ++i)
    if (text[i] == '\0' || hex_value(text[i]) < 0)
      return false;
  return text[64] == '\0';
}
constexpr X25519Key hex_key(const char* text) {
  X25519Key key{};
  for (int i = 0; i < 32; ++i)
    key[size_t(i)] = uint8_t(hex_value(text[2 * i]) * 16 + hex_value(text[2 * i + 1]));
  return key;
}
} // namespace detail

struct CollectionService {
  std::string base_url; // scheme and host, no trailing slash
  X25519Key public_key{};
};

static_assert(detail::is_hex_key(build_settings::COLLECTION_PUBLIC_KEY_HEX),
              "AURVIK_COLLECTION_PUBLIC_KEY must be 64 hexadecimal digits");

// The collection service's key as built (AURVIK_COLLECTION_PUBLIC_KEY).
inline constexpr X25519Key COLLECTION_PUBLIC_KEY =
    detail::hex_key(build_settings::COLLECTION_PUBLIC_KEY_HEX);

// The shipped service: AURVIK_COLLECT_URL and COLLECTION_PUBLIC_KEY.
CollectionService shipped_collection_service();

// The service that sealing and posting use now: the shipped one, unless a
// test in this process has set another.
CollectionService collection_service();
void set_collection_service_for_tests(std::optional<CollectionService> service);

// The full URL of a path ("/aurvik/report") on the current service.
std::string collection_url(std::string_view path);

} // namespace aurvik
