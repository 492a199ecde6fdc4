#include "report/sealed_envelope.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <regex>
#include <vector>

#include "common/base64.hpp"
#include "envelope_opener.hpp"
#include "machine_fixture.hpp"
#include "report/collection_service.hpp"
#include "report/hkdf_sha256.hpp"
#include "sim_machine.hpp"

using nlohmann::json;

using namespace std::string_literals;
namespace aurvik {
namespace {

std::vector<uint8_t> unhex(std::string_view hex) {
  std::vector<uint8_t> out(hex.size() / 2);
  size_t len = 0;
  EXPECT_EQ(sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &len, nullptr),
            0);
  out.resize(len);
  return out;
}
std::string hex(std::span<const uint8_t> bytes) {
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
  out.pop_back();
  return out;
}
X25519Key key32(std::string_view h) {
  X25519Key k{};
  auto v = unhex(h);
  std::copy(v.begin(), v.end(), k.begin());
  return k;
}
std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(EnvelopePrimitives, X25519MatchesRfc7748) {
  ASSERT_GE(sodium_init(), 0);
  struct Case {
    const char *scalar, *u, *out;
  };
  const char* base = "0900000000000000000000000000000000000000000000000000000000000000";
  const Case cases[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      // The u of this one has its highest bit set, which X25519 must ignore.
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
      {"77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a", base,
       "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"},
      {"5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb", base,
       "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"},
      {"77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
       "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
       "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
      {"5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
       "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a",
       "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
  };
  for (const auto& c : cases) {
    X25519Key out{};
    ASSERT_EQ(crypto_scalarmult(out.data(), key32(c.scalar).data(), key32(c.u).data()), 0);
    EXPECT_EQ(hex(out), c.out) << c.scalar;
  }
}

TEST(EnvelopePrimitives, HkdfMatchesRfc5869) {
  struct Case {
    std::string ikm, salt, info;
    const char* okm;
  };
  std::string ikm2, salt2, info2;
  for (int i = 0; i < 80; ++i) {
    ikm2.push_back(char(i));
    salt2.push_back(char(0x60 + i));
    info2.push_back(char(0xb0 + i));
  }
  const Case cases[] = {
      {std::string(22, '\x0b'), "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c"s,
       "\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {ikm2, salt2, info2,
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e"
       "590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {std::string(22, '\x0b'), "", "",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> okm(std::string_view(c.okm).size() / 2);
    ASSERT_TRUE(hkdf_sha256(bytes_of(c.salt), bytes_of(c.ikm), bytes_of(c.info), okm));
    EXPECT_EQ(hex(okm), c.okm);
    // The envelope takes one block: the first 32 bytes of the same output.
    std::vector<uint8_t> one(32);
    ASSERT_TRUE(hkdf_sha256(bytes_of(c.salt), bytes_of(c.ikm), bytes_of(c.info), one));
    EXPECT_EQ(hex(one), std::string(c.okm, 64));
  }
  std::vector<uint8_t> too_long(HKDF_SHA256_MAX_OUTPUT + 1);
  EXPECT_FALSE(hkdf_sha256({}, bytes_of("k"), {}, too_long));
}

TEST(EnvelopePrimitives, AeadMatchesRfc8439) {
  ASSERT_GE(sodium_init(), 0);
  const auto key = unhex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const auto nonce = unhex("070000004041424344454647");
  const auto aad = unhex("50515253c0c1c2c3c4c5c6c7");
  const std::string text = "Ladies and Gentlemen of the class of '99: If I could offer you only "
                           "one tip for the future, sunscreen would be it.";
  std::vector<uint8_t> out(text.size() + 16);
  unsigned long long len = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &len, bytes_of(text).data(), text.size(),
                                            aad.data(), aad.size(), nullptr, nonce.data(),
                                            key.data());
  EXPECT_EQ(hex(out), "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9"
                      "671282fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee3"
                      "28091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b6116"
                      "1ae10b594f09e26a7e902ecbd0600691");
}

TEST(EnvelopePrimitives, Base64MatchesRfc4648) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
  };
  for (auto [plain, coded] : cases) {
    EXPECT_EQ(base64_encode(bytes_of(plain)), coded);
    auto back = base64_decode(coded);
    ASSERT_TRUE(back.has_value()) << coded;
    EXPECT_EQ(std::string(back->begin(), back->end()), plain);
  }
  for (const char* bad : {"Zg", "Zg=", "Z g==", "Zm9v\n", "-_8="})
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
}

// The ephemeral key is RFC 7748's "Alice" (not clamped as given), the
// recipient its "Bob"; the expected envelopes were computed with another
// implementation of the same construction.
const X25519Key PINNED_EPHEMERAL =
    key32("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
const EnvelopeNonce PINNED_NONCE = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

TEST(SealEnvelope, PinnedEnvelopes) {
  const std::pair<const char*, const char*> cases[] = {
      {"", R"({"v":1,"e":"hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=","n":"AAECAwQFBgcICQoL",)"
           R"("c":"bY0N1rrovP/fPBknXkzehw=="})"},
      {"hello",
       R"({"v":1,"e":"hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=","n":"AAECAwQFBgcICQoL",)"
       R"("c":"bp4Fw9XXxkWi7MwfYmO9Rz/vfxHP"})"},
  };
  for (auto [text, want] : cases) {
    auto got =
        seal_envelope_with(text, reporttest::test_public_key(), PINNED_EPHEMERAL, PINNED_NONCE);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, want);
  }
}

class SealEnvelopeTest : public testsupport::MachineTest {};

TEST_F(SealEnvelopeTest, LengthsAndShapeFollowTheMessage) {
  const std::regex shape(R"re(\{"v":1,"e":"([^"]*)","n":"([^"]*)","c":"([^"]*)"\})re");
  for (size_t m : {0, 1, 2, 3, 5, 47, 48, 1000}) {
    const std::string text(m, 'x');
    auto env = seal_envelope(text, reporttest::test_public_key());
    ASSERT_TRUE(env.has_value());
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(*env, parts, shape)) << *env;
    EXPECT_EQ(parts[1].length(), 44);
    EXPECT_EQ(parts[1].str().back(), '=');
    EXPECT_EQ(parts[2].length(), 16);
    EXPECT_EQ(size_t(parts[3].length()), 4 * ((m + 16 + 2) / 3)) << m;
    EXPECT_EQ(reporttest::open_envelope(*env, reporttest::test_private_key()), text);
  }
}

TEST_F(SealEnvelopeTest, EverySealingIsFreshAndOpensToTheText) {
  const std::string text = "{\"k\":\"caf\xc3\xa9\"}\n\t\"quoted\"";
  auto a = seal_envelope(text, reporttest::test_public_key());
  auto b = seal_envelope(text, reporttest::test_public_key());
  ASSERT_TRUE(a && b);
  auto ja = json::parse(*a), jb = json::parse(*b);
  EXPECT_NE(ja["e"], jb["e"]);
  EXPECT_NE(ja["n"], jb["n"]);
  EXPECT_NE(ja["c"], jb["c"]);
  EXPECT_EQ(reporttest::open_envelope(*a, reporttest::test_private_key()), text);
  EXPECT_EQ(reporttest::open_envelope(*b, reporttest::test_private_key()), text);
}

TEST_F(SealEnvelopeTest, TamperedLabelSaltOrCiphertextFailsToOpen) {
  auto env = seal_envelope("hello", reporttest::test_public_key());
  ASSERT_TRUE(env.has_value());
  const auto secret = reporttest::test_private_key();
  EXPECT_FALSE(reporttest::open_envelope(*env, secret, {.associated_data = ""}));
  EXPECT_FALSE(reporttest::open_envelope(*env, secret, {.associated_data = "aurvik-ping-v2"}));
  EXPECT_FALSE(reporttest::open_envelope(*env, secret, {.swap_salt_halves = true}));
  auto other = key32("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
  EXPECT_FALSE(reporttest::open_envelope(*env, other));
  std::string flipped = *env;
  auto c = flipped.find("\"c\":\"") + 5;
  flipped[c] = flipped[c] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(reporttest::open_envelope(flipped, secret));
}

TEST_F(SealEnvelopeTest, RandomSourceFallsBackAndGivesNothingWhenBothFail) {
  testsupport::force_fault("BCryptGenRandom");
  auto env = seal_envelope("hello", reporttest::test_public_key());
  ASSERT_TRUE(env.has_value());
  EXPECT_EQ(reporttest::open_envelope(*env, reporttest::test_private_key()), "hello");
  testsupport::force_fault("SystemFunction036");
  EXPECT_FALSE(seal_envelope("hello", reporttest::test_public_key()).has_value());
}

// Encodings of the points whose order divides 8 (with and without bit 255):
// every shared secret with them is zero.
const char* const LOW_ORDER[] = {
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0100000000000000000000000000000000000000000000000000000000000000",
    "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
    "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
};

TEST_F(SealEnvelopeTest, LowOrderRecipientGetsNoEnvelope) {
  for (const char* point : LOW_ORDER) {
    X25519Key k = key32(point);
    EXPECT_FALSE(seal_envelope("hello", k).has_value()) << point;
    k[31] |= 0x80;
    EXPECT_FALSE(seal_envelope("hello", k).has_value()) << point;
  }
}

TEST_F(SealEnvelopeTest, ShippedCollectionKeyIsAUsableKey) {
  const X25519Key shipped = shipped_collection_service().public_key;
  EXPECT_EQ(shipped, COLLECTION_PUBLIC_KEY);
  X25519Key masked = shipped;
  masked[31] &= 0x7f;
  for (const char* point : LOW_ORDER)
    EXPECT_NE(masked, key32(point)) << point;
  EXPECT_TRUE(seal_envelope("hello", shipped).has_value());
  EXPECT_EQ(shipped_collection_service().base_url.rfind("https://", 0), 0u);
}

} // namespace
} // namespace aurvik
