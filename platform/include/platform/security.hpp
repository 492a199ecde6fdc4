#pragma once
// The process token, privileges, security identifiers and access lists.
#include "platform/error.hpp"
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Who the process runs as. On the simulated machine the token is named by the
// environment variable AURVIK_TOKEN ("user", "admin", "system"), which child
// processes inherit unless they are started elevated or as SYSTEM.
enum class TokenKind { User, Admin, System };
TokenKind current_token();
const char* token_name(TokenKind kind);

// Security identifiers in their string form ("S-1-5-32-544").
struct Sid {
  std::string text;
  bool operator==(const Sid&) const = default;
};
Sid sid_administrators(); // S-1-5-32-544
Sid sid_users();          // S-1-5-32-545
Sid sid_system();         // S-1-5-18
Sid sid_everyone();       // S-1-1-0
Sid sid_trusted_installer();
Sid sid_current_user(); // the token's own user
// AllocateAndInitializeSid for the NT authority with the given sub-authorities.
OsResult<Sid> build_nt_sid(const std::vector<uint32_t>& sub_authorities);
// The groups the current token belongs to, its user first.
std::vector<Sid> token_sids();

// OpenProcessToken / LookupPrivilegeValue / AdjustTokenPrivileges.
// Privileges are per process: enabling one lasts until the process ends.
OsStatus open_process_token();
OsResult<uint64_t> lookup_privilege(const std::string& name); // the privilege's LUID
// Enables the privilege; ERROR_NOT_ALL_ASSIGNED when the token does not hold it.
OsStatus enable_privilege(const std::string& name);
bool privilege_enabled(const std::string& name);

// Access entries. Masks are Windows' access masks.
enum : uint32_t {
  CONTAINER_INHERIT_ACE_FLAG = 0x2,
  OBJECT_INHERIT_ACE_FLAG = 0x1,
  NO_PROPAGATE_INHERIT_ACE_FLAG = 0x4,
  INHERIT_ONLY_ACE_FLAG = 0x8,
  INHERITED_ACE_FLAG = 0x10,
};
struct Ace {
  Sid sid;
  uint32_t mask = 0;
  bool allow = true;
  uint32_t flags = 0; // inheritance flags
  bool operator==(const Ace&) const = default;
};
using Acl = std::vector<Ace>;

// SetEntriesInAcl with SET_ACCESS: the new entry replaces every earlier
// explicit entry of the same trustee.
Acl acl_set_entry(const Acl& old, const Ace& entry);
// The same as the call itself, which can fail (out of memory, a malformed
// list): the new list, or the system's error.
OsResult<Acl> set_entries_in_acl(const Acl& old, const Ace& entry);

} // namespace platform
