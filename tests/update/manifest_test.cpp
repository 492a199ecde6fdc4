// Verifying the signed update manifest: a table of manifests signed here with
// a test key, the strict Ed25519 rules, the version parser and the filter.
#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "manifest_signer.hpp"
#include "update/manifest.hpp"

namespace aurvik {
namespace {

using updatetest::ManifestSigner;
using updatetest::payload;

// The group order L, little-endian.
constexpr uint8_t GROUP_ORDER[32] = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
// The identity point (x = 0, y = 1): of small order.
const std::string IDENTITY_HEX = "01" + std::string(62, '0');
const std::string SHA = std::string(64, 'a');

std::vector<uint8_t> identity() {
  std::vector<uint8_t> p(32, 0);
  p[0] = 1;
  return p;
}

struct Expect {
  std::optional<std::string> error; // the error text, or none for success
  std::optional<UpdateInfo> info;   // with success: the update, or none for "no update"
};
Expect fails(const char* error) { return Expect{error, std::nullopt}; }
Expect updates(const UpdateInfo& info) { return Expect{std::nullopt, info}; }
Expect no_update() { return Expect{std::nullopt, std::nullopt}; }

void expect_outcome(const ManifestOutcome& got, const Expect& want) {
  if (want.error) {
    ASSERT_FALSE(got.ok()) << "expected " << *want.error;
    EXPECT_EQ(got.error(), *want.error);
    return;
  }
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got.value(), want.info);
}

TEST(ManifestTest, TableOfSignedManifests) {
  const ManifestSigner s;
  const std::string newer =
      payload("1.9.0", ",\"date\":\"2025-01-31T10:00:00Z\",\"sha256\":\"" + SHA + "\"");

  const std::string tampered_bytes = [&] {
    std::string p = newer;
    const auto sig = s.sign(p);
    p[p.find("1.9.0")] = '2';
    return ManifestSigner::envelope(ManifestSigner::b64(p), ManifestSigner::b64(sig));
  }();
  const std::string s_plus_l = [&] {
    auto sig = s.sign(newer);
    unsigned carry = 0;
    for (size_t i = 0; i < 32; ++i) {
      const unsigned sum = sig[32 + i] + GROUP_ORDER[i] + carry;
      sig[32 + i] = uint8_t(sum);
      carry = sum >> 8;
    }
    return ManifestSigner::envelope(ManifestSigner::b64(newer), ManifestSigner::b64(sig));
  }();
  // R the identity and S zero: [0]B - [k]A equals R for every message when A
  // is of small order, so only the small-order rules refuse it.
  std::vector<uint8_t> forged = identity();
  forged.resize(64, 0);
  const std::string forged_manifest =
      ManifestSigner::envelope(ManifestSigner::b64(newer), ManifestSigner::b64(forged));

  const std::string signed_manifest = s.manifest(newer);
  const std::string padded_b64 = ManifestSigner::b64(newer);
  const std::string unpadded_payload = [&] {
    std::string p = newer;
    while (ManifestSigner::b64(p).back() != '=') // a length that needs padding
      p += ' ';
    std::string b = ManifestSigner::b64(p);
    while (!b.empty() && b.back() == '=')
      b.pop_back();
    return ManifestSigner::envelope(b, ManifestSigner::b64(s.sign(p)));
  }();
  const std::string unpadded_sig = [&] {
    std::string b = ManifestSigner::b64(s.sign(newer));
    while (!b.empty() && b.back() == '=')
      b.pop_back();
    return ManifestSigner::envelope(padded_b64, b);
  }();
  auto to_size = [&](size_t size) {
    std::string m = signed_manifest;
    m.resize(size, ' ');
    return m;
  };
  auto sig_of = [&](size_t n) {
    auto sig = s.sign(newer);
    sig.resize(n, 0);
    return ManifestSigner::envelope(padded_b64, ManifestSigner::b64(sig));
  };

  const UpdateInfo info{"1.9.0", "2025-01-31", SHA};
  struct Case {
    const char* what;
    std::string manifest;
    std::string key;
    Expect want;
  };
  const std::string key = s.key_hex();
  const Case cases[] = {
      {"newer", signed_manifest, key, updates(info)},
      {"equal", s.manifest(payload("1.8.0")), key, no_update()},
      {"older", s.manifest(payload("1.7.99")), key, no_update()},
      {"numbers compared, not texts", s.manifest(payload("1.10.0")), key,
       updates(UpdateInfo{"1.10.0", "", ""})},
      {"wrong app", s.manifest("{\"app\":\"Aurvik\",\"version\":\"1.9.0\"}"), key,
       fails("not for this app")},
      {"tampered payload", tampered_bytes, key, fails("signature does not match")},
      {"signed with another key", ManifestSigner(0x10).manifest(newer), key,
       fails("signature does not match")},
      {"S + L", s_plus_l, key, fails("signature does not match")},
      {"small-order key", forged_manifest, IDENTITY_HEX, fails("signature does not match")},
      {"small-order R", forged_manifest, key, fails("signature does not match")},
      {"byte-order mark", "\xEF\xBB\xBF" + signed_manifest, key, fails("bad file")},
      {"duplicated member",
       "{\"payload\":\"" + padded_b64 + "\",\"sig\":\"AA==\",\"sig\":\"" +
           ManifestSigner::b64(s.sign(newer)) + "\"}",
       key, fails("bad file")},
      {"a second value after the first", signed_manifest + " {}", key, fails("bad file")},
      {"unpadded Base64 payload", unpadded_payload, key, fails("bad payload")},
      {"unpadded Base64 signature", unpadded_sig, key, fails("bad signature")},
      {"line break in the payload",
       ManifestSigner::envelope(padded_b64.substr(0, 8) + "\\n" + padded_b64.substr(8),
                                ManifestSigner::b64(s.sign(newer))),
       key, fails("bad payload")},
      {"signature of 63 bytes", sig_of(63), key, fails("bad signature")},
      {"signature of 65 bytes", sig_of(65), key, fails("bad signature")},
      {"at the size limit", to_size(MANIFEST_MAX_BYTES), key, updates(info)},
      {"one byte over", to_size(MANIFEST_MAX_BYTES + 1), key, fails("too big")},
      {"array form",
       "[\"" + ManifestSigner::b64(newer) + "\",\"" + ManifestSigner::b64(s.sign(newer)) + "\"]",
       key, updates(info)},
      {"array of three", "[\"" + padded_b64 + "\",\"AA==\",\"AA==\"]", key, fails("bad file")},
      {"extra envelope member", "{\"note\":[1,{}]," + signed_manifest.substr(1), key,
       updates(info)},
      {"payload as an array without date and digest", s.manifest("[\"aurvik\",\"2.0.0\"]"), key,
       updates(UpdateInfo{"2.0.0", "", ""})},
      {"payload array of five", s.manifest("[\"aurvik\",\"2.0.0\",\"\",\"\",\"\"]"), key,
       fails("bad payload")},
      {"date null", s.manifest(payload("1.9.0", ",\"date\":null")), key, fails("bad payload")},
      {"signed text that is not JSON", s.manifest("version 1.9.0"), key, fails("bad payload")},
      {"version unparsable", s.manifest(payload("1.9")), key, fails("bad version")},
      {"keyless build", signed_manifest, "", fails("bad key")},
      {"key of 63 digits", signed_manifest, key.substr(1), fails("bad key")},
      {"key not hexadecimal", signed_manifest, "zz" + key.substr(2), fails("bad key")},
      {"key not a point", signed_manifest, "ff" + std::string(60, 'f') + "7f", fails("bad key")},
      {"key with white space and capitals", signed_manifest,
       " \t" +
           [&] {
             std::string k = key;
             for (auto& ch : k)
               ch = char(std::toupper(uint8_t(ch)));
             return k;
           }() +
           "\n",
       updates(info)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_outcome(verify_manifest(c.manifest, "1.8.0", c.key), c.want);
  }
}

TEST(ManifestTest, RunningVersionThatDoesNotParseRefusesEveryManifest) {
  const ManifestSigner s;
  expect_outcome(verify_manifest(s.manifest(payload("9.0.0")), "1.8", s.key_hex()),
                 fails("bad version"));
}

TEST(ManifestTest, ThisBuildsKeyDecidesAndNoKeyRefusesAll) {
  const ManifestSigner s;
  const auto outcome = verify_manifest(s.manifest(payload("9.0.0")), "1.8.0");
  ASSERT_FALSE(outcome.ok());
  if (std::string(build_settings::MANIFEST_PUBLIC_KEY_HEX).empty())
    EXPECT_EQ(outcome.error(), "bad key");
  else
    EXPECT_EQ(outcome.error(), "signature does not match");
}

TEST(ManifestTest, ParseVersion) {
  const std::pair<std::string, std::optional<VersionTriple>> cases[] = {
      {"v1.9.0", VersionTriple{1, 9, 0}},
      {"vV1.9.0", VersionTriple{1, 9, 0}},
      {" 1.9.0 ", VersionTriple{1, 9, 0}},
      {"\xC2\xA0"
       "1.9.0\xE3\x80\x80",
       VersionTriple{1, 9, 0}},
      {"1.9.0-beta.2", VersionTriple{1, 9, 0}},
      {"1.9.0+build.7", VersionTriple{1, 9, 0}},
      {"01.009.000", VersionTriple{1, 9, 0}},
      {"18446744073709551615.0.1", VersionTriple{UINT64_MAX, 0, 1}},
      {"1.9", std::nullopt},
      {"1.9.0.1", std::nullopt},
      {"1..0", std::nullopt},
      {"1.9.x", std::nullopt},
      {"", std::nullopt},
      {"-1.9.0", std::nullopt},
      {"1.9.99999999999999999999", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(parse_version(text), want) << text;
}

TEST(ManifestTest, UpdateInfoKeepsOnlySafeCharacters) {
  const ManifestSigner s;
  struct Case {
    std::string version, date, sha;
    UpdateInfo want;
  };
  const Case cases[] = {
      {"v2.0.0-beta.1",
       "2025-01-31T10:00:00Z",
       "SHA256:" + std::string(64, 'A'),
       {"v2.0.0-beta.1", "2025-01-31", "SHA256" + std::string(58, 'A')}},
      {"1.9.0+build.7", "31/01/2025", "", {"1.9.0build.7", "31012025", ""}},
      {" 1.9.0 ", "", "", {"1.9.0", "", ""}},
      {"1.9.0-" + std::string(30, 'x'), "", "", {"1.9.0-" + std::string(14, 'x'), "", ""}},
      {"1.9.0-\xD0\xB1\"<>", "", "", {"1.9.0-", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const std::string p = "{\"app\":\"aurvik\",\"version\":" + nlohmann::json(c.version).dump() +
                          ",\"date\":\"" + c.date + "\",\"sha256\":\"" + c.sha + "\"}";
    expect_outcome(verify_manifest(s.manifest(p), "1.8.0", s.key_hex()), updates(c.want));
  }
  EXPECT_EQ(keep_safe_chars("abc", 0), "");
  EXPECT_EQ(update_info_json(UpdateInfo{"1.9.0", "2025-01-31", "ab"}).dump(),
            "{\"version\":\"1.9.0\",\"date\":\"2025-01-31\",\"sha256\":\"ab\"}");
}

} // namespace
} // namespace aurvik
