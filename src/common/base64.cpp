#include "common/base64.hpp"

#include <sodium.h>

namespace aurvik {

std::string base64_encode(std::span<const uint8_t> bytes) {
  constexpr int VARIANT = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_encoded_len(bytes.size(), VARIANT), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), VARIANT);
  out.pop_back(); // the terminating zero
  return out;
}

std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

} // namespace aurvik
