#include "update/manifest.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "common/base64.hpp"
#include "common/curl_run.hpp"
#include "common/hex_text.hpp"
#include "common/json_strict.hpp"
#include "common/unicode_space.hpp"
#include "common/web_host.hpp"

using nlohmann::json;

namespace aurvik {
namespace {

constexpr const char* MANIFEST_PATH = "/aurvik/latest.json";

// The encoding of the base point B (y = 4/5).
constexpr std::array<uint8_t, 32> BASE_POINT = {
    0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
    0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};

struct Envelope {
  std::string payload;
  std::string sig;
};

struct Payload {
  std::string app, version, date, sha256;
};

std::optional<Envelope> read_envelope(const json& doc) {
  if (doc.is_array()) {
    if (doc.size() != 2 || !doc[0].is_string() || !doc[1].is_string())
      return std::nullopt;
    return Envelope{doc[0].get<std::string>(), doc[1].get<std::string>()};
  }
  if (!doc.is_object())
    return std::nullopt;
  auto payload = doc.find("payload");
  auto sig = doc.find("sig");
  if (payload == doc.end() || sig == doc.end() || !payload->is_string() || !sig->is_string())
    return std::nullopt;
  return Envelope{payload->get<std::string>(), sig->get<std::string>()};
}

std::optional<Payload> read_payload(const json& doc) {
  Payload p;
  std::string* fields[] = {&p.app, &p.version, &p.date, &p.sha256};
  if (doc.is_array()) {
    if (doc.size() < 2 || doc.size() > 4)
      return std::nullopt;
    for (size_t i = 0; i < doc.size(); ++i) {
      if (!doc[i].is_string())
        return std::nullopt;
      *fields[i] = doc[i].get<std::string>();
    }
    return p;
  }
  if (!doc.is_object())
    return std::nullopt;
  const char* names[] = {"app", "version", "date", "sha256"};
  for (size_t i = 0; i < 4; ++i) {
    auto it = doc.find(names[i]);
    if (it == doc.end()) {
      if (i < 2)
        return std::nullopt;
      continue;
    }
    if (!it->is_string())
      return std::nullopt;
    *fields[i] = it->get<std::string>();
  }
  return p;
}

std::optional<std::array<uint8_t, 32>> decode_key_hex(std::string_view text) {
  auto bytes = common::hex_bytes(text, 32);
  if (!bytes)
    return std::nullopt;
  std::array<uint8_t, 32> key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

bool version_greater(const VersionTriple& a, const VersionTriple& b) {
  for (size_t i = 0; i < 3; ++i)
    if (a[i] != b[i])
      return a[i] > b[i];
  return false;
}

} // namespace

nlohmann::ordered_json update_info_json(const UpdateInfo& info) {
  return {{"version", info.version}, {"date", info.date}, {"sha256", info.sha256}};
}

std::optional<VersionTriple> parse_version(std::string_view text) {
  text = common::trim_unicode_space(text);
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V'))
    text.remove_prefix(1);
  text = text.substr(0, text.find_first_of("-+"));
  VersionTriple out{};
  size_t part = 0;
  for (;;) {
    const size_t dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    if (part >= 3 || piece.empty())
      return std::nullopt;
    uint64_t value = 0;
    for (char c : piece) {
      if (c < '0' || c > '9')
        return std::nullopt;
      const uint64_t d = uint64_t(c - '0');
      if (value > (UINT64_MAX - d) / 10)
        return std::nullopt;
      value = value * 10 + d;
    }
    out[part++] = value;
    if (dot == std::string_view::npos)
      break;
    text.remove_prefix(dot + 1);
  }
  if (part != 3)
    return std::nullopt;
  return out;
}

std::string keep_safe_chars(std::string_view text, size_t limit) {
  std::string out;
  for (char c : text) {
    if (out.size() >= limit)
      break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.')
      out += c;
  }
  return out;
}

bool ed25519_point_decodes(const std::array<uint8_t, 32>& p) {
  // y must be below 2^255 - 19.
  bool all_ff = (p[31] & 0x7f) == 0x7f;
  for (size_t i = 1; i < 31 && all_ff; ++i)
    all_ff = p[i] == 0xff;
  if (all_ff && p[0] >= 0xed)
    return false;
  // x = 0 (y = 1 or y = -1) has no negative form.
  static constexpr std::array<uint8_t, 32> Y_ONE_NEG = {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,
                                                        0,    0, 0, 0, 0, 0, 0, 0, 0, 0,   0,
                                                        0,    0, 0, 0, 0, 0, 0, 0, 0, 0x80};
  std::array<uint8_t, 32> y_minus_one_neg;
  y_minus_one_neg.fill(0xff);
  y_minus_one_neg[0] = 0xec;
  if (p == Y_ONE_NEG || p == y_minus_one_neg)
    return false;
  // Point addition decodes both operands and refuses one off the curve,
  // without refusing small orders.
  unsigned char sum[32];
  return crypto_core_ed25519_add(sum, p.data(), BASE_POINT.data()) == 0;
}

platform::Result<std::string, ManifestFetchError> fetch_manifest() {
  // A chunked reply one byte too large reaches verify_manifest, which calls it
  // too big; one larger still is cut off at the read bound, and is too big all
  // the same.
  auto done = run_curl(https_document_get(web_url(MANIFEST_PATH), MANIFEST_MAX_BYTES));
  if (!done) {
    if (done.error().fault == CurlFault::NotStarted)
      return platform::fail(ManifestFetchError{done.error().text, false});
    if (done.error().fault == CurlFault::TooMuch)
      return platform::fail(ManifestFetchError{"too big", true});
    return platform::fail(ManifestFetchError{"offline or server unavailable", false});
  }
  if (done->exit_code != 0)
    return platform::fail(ManifestFetchError{"offline or server unavailable", false});
  return std::move(done->output);
}

ManifestOutcome verify_manifest(std::string_view raw, std::string_view running,
                                std::string_view key_hex) {
  static const bool sodium_ready = sodium_init() >= 0;
  if (!sodium_ready)
    return platform::fail(std::string("signature does not match"));
  if (raw.size() > MANIFEST_MAX_BYTES)
    return platform::fail(std::string("too big"));
  auto doc = common::parse_strict(raw);
  auto envelope = doc ? read_envelope(*doc) : std::nullopt;
  if (!envelope)
    return platform::fail(std::string("bad file"));
  auto payload_bytes = base64_decode(envelope->payload);
  if (!payload_bytes)
    return platform::fail(std::string("bad payload"));
  auto sig = base64_decode(envelope->sig);
  if (!sig || sig->size() != crypto_sign_BYTES)
    return platform::fail(std::string("bad signature"));
  auto key = decode_key_hex(common::trim_unicode_space(key_hex));
  if (!key || !ed25519_point_decodes(*key))
    return platform::fail(std::string("bad key"));
  // libsodium's verification is the strict one: S below L, neither R nor the
  // key of small order, and [S]B - [k]A compared with R byte for byte.
  if (crypto_sign_verify_detached(sig->data(), payload_bytes->data(), payload_bytes->size(),
                                  key->data()) != 0)
    return platform::fail(std::string("signature does not match"));
  const std::string_view payload_text(reinterpret_cast<const char*>(payload_bytes->data()),
                                      payload_bytes->size());
  auto payload_doc = common::parse_strict(payload_text);
  auto payload = payload_doc ? read_payload(*payload_doc) : std::nullopt;
  if (!payload)
    return platform::fail(std::string("bad payload"));
  if (payload->app != MANIFEST_APP)
    return platform::fail(std::string("not for this app"));
  auto offered = parse_version(payload->version);
  auto current = parse_version(running);
  if (!offered || !current)
    return platform::fail(std::string("bad version"));
  if (!version_greater(*offered, *current))
    return std::optional<UpdateInfo>();
  return std::optional<UpdateInfo>(UpdateInfo{keep_safe_chars(payload->version, 20),
                                              keep_safe_chars(payload->date, 10),
                                              keep_safe_chars(payload->sha256, 64)});
}

ManifestOutcome verify_manifest(std::string_view raw, std::string_view running) {
  return verify_manifest(raw, running, web_host().manifest_key);
}

} // namespace aurvik
