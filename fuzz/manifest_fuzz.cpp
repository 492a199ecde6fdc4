// The update manifest comes from the network: any bytes are refused or read,
// never a crash. Half the inputs are taken as a payload and signed with a test
// key, so the payload's reader is reached past the signature check, and what it
// offers keeps to the characters the notice may show.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "update/manifest.hpp"
#include "update/manifest_signer.hpp"

namespace {

bool safe(const std::string& text, size_t limit) {
  if (text.size() > limit)
    return false;
  for (char c : text)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'))
      return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const updatetest::ManifestSigner signer;
  static const std::string key = signer.key_hex();
  if (size == 0)
    return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string raw = (data[0] & 1) ? signer.manifest(rest) : rest;
  const auto outcome = aurvik::verify_manifest(raw, "1.8.0", key);
  if (outcome && *outcome) {
    const auto& info = **outcome;
    if (!safe(info.version, 20) || !safe(info.date, 10) || !safe(info.sha256, 64))
      std::abort();
  }
  (void)aurvik::parse_version(rest);
  return 0;
}
