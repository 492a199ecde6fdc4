#include "access_check.hpp"

#include <algorithm>

#include "platform/registry.hpp"
#include "sim_machine.hpp"
#include "token.hpp"

namespace sim {
namespace {

constexpr uint32_t GENERIC_READ = 0x80000000;
constexpr uint32_t GENERIC_WRITE = 0x40000000;
constexpr uint32_t GENERIC_EXECUTE = 0x20000000;
constexpr uint32_t GENERIC_ALL = 0x10000000;
constexpr uint32_t MAXIMUM_ALLOWED = 0x02000000;
constexpr uint32_t VIEW_FLAGS = 0x0100 | 0x0200; // KEY_WOW64_64KEY, KEY_WOW64_32KEY
constexpr uint32_t INHERIT_ONLY = 0x8;

} // namespace

uint32_t map_key_generic(uint32_t mask) {
  using namespace platform::reg;
  uint32_t out = mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (mask & GENERIC_READ)
    out |= KEY_READ_ACCESS;
  if (mask & GENERIC_WRITE)
    out |= KEY_WRITE_ACCESS;
  if (mask & GENERIC_EXECUTE)
    out |= KEY_READ_ACCESS; // KEY_EXECUTE is KEY_READ
  if (mask & GENERIC_ALL)
    out |= KEY_ALL_ACCESS_ACCESS;
  return out;
}

std::optional<uint32_t> check_key_access(const std::string& owner, const platform::Acl& acl,
                                         bool null_acl, uint32_t desired_raw) {
  using namespace platform::reg;
  const bool maximum = desired_raw & MAXIMUM_ALLOWED;
  const uint32_t desired = map_key_generic(desired_raw) & ~(VIEW_FLAGS | MAXIMUM_ALLOWED);
  if (in_setup_scope() || null_acl)
    return maximum ? (desired | KEY_ALL_ACCESS_ACCESS) : desired;

  // What may still be granted: everything under MAXIMUM_ALLOWED, else the ask.
  const uint32_t wanted = maximum ? (KEY_ALL_ACCESS_ACCESS | desired) : desired;
  uint32_t granted = 0;
  uint32_t denied = 0;
  if ((wanted & WRITE_OWNER_ACCESS) && platform::privilege_enabled("SeTakeOwnershipPrivilege"))
    granted |= WRITE_OWNER_ACCESS;
  const bool owner_rights_listed = std::any_of(acl.begin(), acl.end(), [](const platform::Ace& a) {
    return a.sid == sid_owner_rights() && !(a.flags & INHERIT_ONLY);
  });
  if (!owner_rights_listed && token_has_sid(owner))
    granted |= wanted & (READ_CONTROL_ACCESS | WRITE_DAC_ACCESS);

  const bool is_owner = token_has_sid(owner);
  for (const auto& a : acl) {
    if (a.flags & INHERIT_ONLY)
      continue;
    // OWNER RIGHTS stands for whoever owns the key.
    if (a.sid == sid_owner_rights() ? !is_owner : !token_has_sid(a.sid.text))
      continue;
    const uint32_t mask = map_key_generic(a.mask) & wanted;
    if (!a.allow) {
      // A denial counts only for rights not granted by an earlier entry.
      if (!maximum && (mask & ~granted))
        return std::nullopt;
      denied |= mask & ~granted;
    } else {
      granted |= mask & ~denied;
    }
    if (!maximum && (granted & desired) == desired)
      return desired;
  }
  if (maximum) {
    if ((desired & ~granted) || granted == 0)
      return std::nullopt;
    return granted;
  }
  if ((granted & desired) == desired)
    return desired;
  return std::nullopt;
}

} // namespace sim
