#include "platform/security.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>

#include "machine.hpp"
#include "platform/text.hpp"
#include "token.hpp"

namespace platform {
namespace {

const Sid kAdministrators{"S-1-5-32-544"};
const Sid kUsers{"S-1-5-32-545"};
const Sid kSystem{"S-1-5-18"};
const Sid kEveryone{"S-1-1-0"};
const Sid kTrustedInstaller{"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"};
const Sid kInteractive{"S-1-5-4"};
const Sid kAuthenticatedUsers{"S-1-5-11"};
const Sid kThisOrganization{"S-1-5-15"};
const Sid kLocal{"S-1-2-0"};
const Sid kMachineUser{"S-1-5-21-3623811015-3361044348-30300820-1001"};

// The one of three values that belongs to the token kind.
template <class T>
const T& by_token(TokenKind kind, const T& user, const T& admin, const T& system) {
  switch (kind) {
  case TokenKind::Admin:
    return admin;
  case TokenKind::System:
    return system;
  case TokenKind::User:
    break;
  }
  return user;
}

const std::vector<Sid>& sids_of(TokenKind kind) {
  // A user token is UAC's filtered token: no Administrators group at all.
  static const std::vector<Sid> user = {kMachineUser, kEveryone,           kLocal,           kUsers,
                                        kInteractive, kAuthenticatedUsers, kThisOrganization};
  static const std::vector<Sid> admin = {kMachineUser,        kEveryone,        kLocal,
                                         kAdministrators,     kUsers,           kInteractive,
                                         kAuthenticatedUsers, kThisOrganization};
  static const std::vector<Sid> system = {kSystem, kAdministrators, kEveryone, kAuthenticatedUsers};
  return by_token(kind, user, admin, system);
}

// Windows' locally unique ids of the privileges (LookupPrivilegeValue on any
// machine gives these low parts).
struct Privilege {
  const char* name;
  uint64_t luid;
};
constexpr std::array<Privilege, 35> kPrivileges{{
    {"SeCreateTokenPrivilege", 2},
    {"SeAssignPrimaryTokenPrivilege", 3},
    {"SeLockMemoryPrivilege", 4},
    {"SeIncreaseQuotaPrivilege", 5},
    {"SeMachineAccountPrivilege", 6},
    {"SeTcbPrivilege", 7},
    {"SeSecurityPrivilege", 8},
    {"SeTakeOwnershipPrivilege", 9},
    {"SeLoadDriverPrivilege", 10},
    {"SeSystemProfilePrivilege", 11},
    {"SeSystemtimePrivilege", 12},
    {"SeProfileSingleProcessPrivilege", 13},
    {"SeIncreaseBasePriorityPrivilege", 14},
    {"SeCreatePagefilePrivilege", 15},
    {"SeCreatePermanentPrivilege", 16},
    {"SeBackupPrivilege", 17},
    {"SeRestorePrivilege", 18},
    {"SeShutdownPrivilege", 19},
    {"SeDebugPrivilege", 20},
    {"SeAuditPrivilege", 21},
    {"SeSystemEnvironmentPrivilege", 22},
    {"SeChangeNotifyPrivilege", 23},
    {"SeRemoteShutdownPrivilege", 24},
    {"SeUndockPrivilege", 25},
    {"SeSyncAgentPrivilege", 26},
    {"SeEnableDelegationPrivilege", 27},
    {"SeManageVolumePrivilege", 28},
    {"SeImpersonatePrivilege", 29},
    {"SeCreateGlobalPrivilege", 30},
    {"SeTrustedCredManAccessPrivilege", 31},
    {"SeRelabelPrivilege", 32},
    {"SeIncreaseWorkingSetPrivilege", 33},
    {"SeTimeZonePrivilege", 34},
    {"SeCreateSymbolicLinkPrivilege", 35},
    {"SeDelegateSessionUserImpersonatePrivilege", 36},
}};

const Privilege* find_privilege(std::string_view name) {
  for (const auto& p : kPrivileges)
    if (ascii_iequal(p.name, name))
      return &p;
  return nullptr;
}

// What each token holds, and which of those start enabled. A user token holds
// only the few privileges UAC leaves it; SeTakeOwnershipPrivilege is held by
// elevated and SYSTEM tokens but starts disabled in both.
struct Held {
  std::set<uint64_t> held;
  std::set<uint64_t> enabled;
};
const Held& held_by(TokenKind kind) {
  static const Held user{{19, 23, 25, 33, 34}, {23}};
  static const Held admin{
      {5, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 22, 23, 25, 28, 29, 30, 33, 34, 35, 36},
      {23, 29, 30}};
  static const Held system{{3,  4,  5,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                            18, 19, 20, 21, 22, 23, 25, 28, 29, 30, 33, 34, 35, 36},
                           {4, 7, 13, 14, 15, 16, 20, 21, 23, 29, 30, 33, 34, 35, 36}};
  return by_token(kind, user, admin, system);
}

// Privileges this process enabled, per token kind: the token is fixed for a
// real process, but a test may switch AURVIK_TOKEN between cases.
std::mutex g_priv_mutex;
std::set<std::pair<int, uint64_t>> g_enabled;

} // namespace

TokenKind current_token() {
  const char* t = std::getenv("AURVIK_TOKEN");
  if (t && std::strcmp(t, "admin") == 0)
    return TokenKind::Admin;
  if (t && std::strcmp(t, "system") == 0)
    return TokenKind::System;
  return TokenKind::User;
}

Sid sid_administrators() { return kAdministrators; }
Sid sid_users() { return kUsers; }
Sid sid_system() { return kSystem; }
Sid sid_everyone() { return kEveryone; }
Sid sid_trusted_installer() { return kTrustedInstaller; }
Sid sid_current_user() { return sids_of(current_token()).front(); }

OsResult<Sid> build_nt_sid(const std::vector<uint32_t>& sub_authorities) {
  if (uint32_t f = sim::forced_fault("AllocateAndInitializeSid"))
    return os_fail(f);
  // A SID holds one to eight sub-authorities.
  if (sub_authorities.empty() || sub_authorities.size() > 8)
    return os_fail(ERROR_INVALID_PARAMETER_CODE);
  std::string text = "S-1-5";
  for (uint32_t s : sub_authorities)
    text += "-" + std::to_string(s);
  return Sid{text};
}

std::vector<Sid> token_sids() { return sids_of(current_token()); }

OsStatus open_process_token() {
  if (uint32_t f = sim::forced_fault("OpenProcessToken"))
    return os_fail(f);
  return {};
}

OsResult<uint64_t> lookup_privilege(const std::string& name) {
  if (uint32_t f = sim::forced_fault("LookupPrivilegeValue"))
    return os_fail(f);
  const Privilege* p = find_privilege(name);
  if (!p)
    return os_fail(ERROR_NO_SUCH_PRIVILEGE_CODE);
  return p->luid;
}

OsStatus enable_privilege(const std::string& name) {
  const Privilege* p = find_privilege(name);
  if (!p)
    return os_fail(ERROR_NO_SUCH_PRIVILEGE_CODE);
  const TokenKind kind = current_token();
  if (!held_by(kind).held.count(p->luid))
    return os_fail(ERROR_NOT_ALL_ASSIGNED_CODE);
  std::lock_guard g(g_priv_mutex);
  g_enabled.insert({int(kind), p->luid});
  return {};
}

bool privilege_enabled(const std::string& name) {
  const Privilege* p = find_privilege(name);
  if (!p)
    return false;
  const TokenKind kind = current_token();
  const Held& h = held_by(kind);
  if (!h.held.count(p->luid))
    return false;
  if (h.enabled.count(p->luid))
    return true;
  std::lock_guard g(g_priv_mutex);
  return g_enabled.count({int(kind), p->luid}) > 0;
}

OsResult<Acl> set_entries_in_acl(const Acl& old, const Ace& entry) {
  if (uint32_t f = sim::forced_fault("SetEntriesInAcl"))
    return os_fail(f);
  return acl_set_entry(old, entry);
}

} // namespace platform

namespace sim {

const platform::Sid& machine_user_sid() { return platform::kMachineUser; }
const platform::Sid& sid_creator_owner() {
  static const platform::Sid s{"S-1-3-0"};
  return s;
}
const platform::Sid& sid_owner_rights() {
  static const platform::Sid s{"S-1-3-4"};
  return s;
}

platform::Sid token_default_owner() {
  using platform::TokenKind;
  return platform::current_token() == TokenKind::User ? platform::kMachineUser
                                                      : platform::kAdministrators;
}

bool token_may_own(const platform::Sid& sid) {
  using platform::TokenKind;
  const TokenKind kind = platform::current_token();
  if (sid == platform::sids_of(kind).front())
    return true;
  return kind != TokenKind::User && sid == platform::kAdministrators;
}

bool token_has_sid(const std::string& sid_text) {
  for (const auto& s : platform::sids_of(platform::current_token()))
    if (s.text == sid_text)
      return true;
  return false;
}

void reset_privileges() {
  std::lock_guard g(platform::g_priv_mutex);
  platform::g_enabled.clear();
}

std::string sid_display_name(const std::string& sid_text) {
  static const std::pair<const platform::Sid*, const char*> names[] = {
      {&platform::kAdministrators, "Administrators"},
      {&platform::kUsers, "Users"},
      {&platform::kSystem, "SYSTEM"},
      {&platform::kEveryone, "Everyone"},
      {&platform::kTrustedInstaller, "TrustedInstaller"},
      {&platform::kInteractive, "INTERACTIVE"},
      {&platform::kAuthenticatedUsers, "Authenticated Users"},
      {&platform::kMachineUser, "machine user"},
  };
  for (const auto& [sid, name] : names)
    if (sid->text == sid_text)
      return name;
  if (sid_text == "S-1-3-0")
    return "CREATOR OWNER";
  if (sid_text == "S-1-3-4")
    return "OWNER RIGHTS";
  return {};
}

} // namespace sim
