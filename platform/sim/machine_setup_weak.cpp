// Interim: the token stand-in's definitions replace these when they land.
#include "platform/security.hpp"
namespace platform {
__attribute__((weak)) TokenKind current_token() { return TokenKind::User; }
__attribute__((weak)) const char *token_name(TokenKind kind) {
  switch (kind) {
  case TokenKind::Admin:
    return "admin";
  case TokenKind::System:
    return "system";
  default:
    return "user";
  }
}
} // namespace platform
