#pragma once
// The collection service's side of the sealed envelope, for tests: opens an
// envelope with the recipient's private key.
#include <optional>
#include <string>
#include <string_view>

#include "report/sealed_envelope.hpp"

namespace reporttest {

struct OpenOptions {
  std::string_view associated_data = aurvik::ENVELOPE_LABEL;
  bool swap_salt_halves = false;
};

// The recipient key pair the tests seal to: RFC 7748's "Bob".
aurvik::X25519Key test_private_key();
aurvik::X25519Key test_public_key();

// The message text; none when the envelope is not of the form or does not open.
std::optional<std::string> open_envelope(std::string_view envelope,
                                         const aurvik::X25519Key& recipient_secret,
                                         const OpenOptions& options = {});

} // namespace reporttest
