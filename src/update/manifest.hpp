#pragma once
// The signed update manifest latest.json: {"payload": Base64 of the payload
// document, "sig": Base64 of its Ed25519 signature}. It is trusted only when
// the signature verifies, strictly, against the build's key, when it names
// this program, and when its version parses.
#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace aurvik {

inline constexpr size_t MANIFEST_MAX_BYTES = 4096;
inline constexpr const char* MANIFEST_APP = "aurvik";

// A newer release, as the interface's update notice shows it. Every text is
// made of ASCII letters, digits, "-" and ".".
struct UpdateInfo {
  std::string version; // at most 20 characters
  std::string date;    // at most 10
  std::string sha256;  // at most 64
  bool operator==(const UpdateInfo&) const = default;
};
// {"version","date","sha256"} in that order.
nlohmann::ordered_json update_info_json(const UpdateInfo& info);

using VersionTriple = std::array<uint64_t, 3>;
// "v1.9.0-beta+7" gives {1, 9, 0}; none unless exactly three decimal parts.
std::optional<VersionTriple> parse_version(std::string_view text);
// The text's ASCII letters, digits, "-" and ".", at most `limit` of them.
std::string keep_safe_chars(std::string_view text, size_t limit);

// Why fetch_manifest gave no document. A reply longer than the read bound is
// no failed fetch: it is a manifest, and too big by verify_manifest's own rule.
struct ManifestFetchError {
  std::string text;
  bool too_big = false;
};
// latest.json's bytes from the web host, or why there are none.
platform::Result<std::string, ManifestFetchError> fetch_manifest();

// An error text, or the check's outcome: none when the release is not newer
// than `running`, else its UpdateInfo. `key_hex` is the verify key's text.
using ManifestOutcome = platform::Result<std::optional<UpdateInfo>, std::string>;
ManifestOutcome verify_manifest(std::string_view raw, std::string_view running,
                                std::string_view key_hex);
// The same with the current web host's key.
ManifestOutcome verify_manifest(std::string_view raw, std::string_view running);

// Whether the 32 bytes are a valid compressed Edwards point (canonical y on
// the curve, no negative zero x). Small-order points do decode.
bool ed25519_point_decodes(const std::array<uint8_t, 32>& encoding);

} // namespace aurvik
