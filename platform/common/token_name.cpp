#include "platform/security.hpp"

namespace platform {

// The same words on both backends: they reach the logs and the stand-ins'
// tool log.
const char* token_name(TokenKind kind) {
  switch (kind) {
  case TokenKind::Admin:
    return "admin";
  case TokenKind::System:
    return "system";
  case TokenKind::User:
    break;
  }
  return "user";
}

} // namespace platform
