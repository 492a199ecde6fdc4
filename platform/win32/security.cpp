#include "platform/security.hpp"

#include "wide.hpp" // <windows.h> before the headers that need it
#include <sddl.h>

#include <vector>

namespace platform {

namespace {

// The process token opened for what is asked.
win::Handle process_token(DWORD access) {
  HANDLE h = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), access, &h))
    return {};
  return win::Handle(h);
}

std::vector<uint8_t> token_info(TOKEN_INFORMATION_CLASS what) {
  win::Handle t = process_token(TOKEN_QUERY);
  if (!t.ok())
    return {};
  DWORD size = 0;
  ::GetTokenInformation(t.get(), what, nullptr, 0, &size);
  std::vector<uint8_t> out(size ? size : 1);
  if (!::GetTokenInformation(t.get(), what, out.data(), DWORD(out.size()), &size))
    return {};
  return out;
}

} // namespace

TokenKind current_token() {
  if (sid_current_user() == sid_system())
    return TokenKind::System;
  const auto elevation = token_info(TokenElevation);
  if (elevation.size() >= sizeof(TOKEN_ELEVATION) &&
      reinterpret_cast<const TOKEN_ELEVATION*>(elevation.data())->TokenIsElevated)
    return TokenKind::Admin;
  return TokenKind::User;
}

Sid sid_administrators() { return {"S-1-5-32-544"}; }
Sid sid_users() { return {"S-1-5-32-545"}; }
Sid sid_system() { return {"S-1-5-18"}; }
Sid sid_everyone() { return {"S-1-1-0"}; }
Sid sid_trusted_installer() {
  return {"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"};
}

Sid sid_current_user() {
  const auto info = token_info(TokenUser);
  if (info.size() < sizeof(TOKEN_USER))
    return {};
  return {win::sid_text(reinterpret_cast<const TOKEN_USER*>(info.data())->User.Sid)};
}

OsResult<Sid> build_nt_sid(const std::vector<uint32_t>& sub_authorities) {
  if (sub_authorities.empty() || sub_authorities.size() > 8)
    return os_fail(ERROR_INVALID_PARAMETER_CODE);
  DWORD s[8] = {};
  for (size_t i = 0; i < sub_authorities.size(); ++i)
    s[i] = sub_authorities[i];
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  if (!::AllocateAndInitializeSid(&nt, BYTE(sub_authorities.size()), s[0], s[1], s[2], s[3], s[4],
                                  s[5], s[6], s[7], &sid))
    return win::last_error();
  Sid out{win::sid_text(sid)};
  ::FreeSid(sid);
  return out;
}

std::vector<Sid> token_sids() {
  std::vector<Sid> out{sid_current_user()};
  const auto info = token_info(TokenGroups);
  if (info.size() < sizeof(TOKEN_GROUPS))
    return out;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(info.data());
  for (DWORD i = 0; i < groups->GroupCount; ++i)
    if (groups->Groups[i].Attributes & SE_GROUP_ENABLED)
      out.push_back(Sid{win::sid_text(groups->Groups[i].Sid)});
  return out;
}

OsStatus open_process_token() {
  if (!process_token(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY).ok())
    return win::last_error();
  return {};
}

OsResult<uint64_t> lookup_privilege(const std::string& name) {
  LUID luid{};
  if (!::LookupPrivilegeValueW(nullptr, win::wide(name).c_str(), &luid))
    return win::last_error();
  return (uint64_t(uint32_t(luid.HighPart)) << 32) | luid.LowPart;
}

OsStatus enable_privilege(const std::string& name) {
  win::Handle t = process_token(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY);
  if (!t.ok())
    return win::last_error();
  TOKEN_PRIVILEGES tp{};
  tp.PrivilegeCount = 1;
  if (!::LookupPrivilegeValueW(nullptr, win::wide(name).c_str(), &tp.Privileges[0].Luid))
    return win::last_error();
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!::AdjustTokenPrivileges(t.get(), FALSE, &tp, sizeof tp, nullptr, nullptr))
    return win::last_error();
  // Success with ERROR_NOT_ALL_ASSIGNED: the token does not hold it.
  if (::GetLastError() == ERROR_NOT_ALL_ASSIGNED)
    return os_fail(ERROR_NOT_ALL_ASSIGNED_CODE);
  return {};
}

bool privilege_enabled(const std::string& name) {
  LUID luid{};
  if (!::LookupPrivilegeValueW(nullptr, win::wide(name).c_str(), &luid))
    return false;
  const auto info = token_info(TokenPrivileges);
  if (info.size() < sizeof(TOKEN_PRIVILEGES))
    return false;
  const auto* p = reinterpret_cast<const TOKEN_PRIVILEGES*>(info.data());
  for (DWORD i = 0; i < p->PrivilegeCount; ++i)
    if (p->Privileges[i].Luid.LowPart == luid.LowPart &&
        p->Privileges[i].Luid.HighPart == luid.HighPart)
      return (p->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
  return false;
}

OsResult<Acl> set_entries_in_acl(const Acl& old, const Ace& entry) {
  return acl_set_entry(old, entry);
}

} // namespace platform
