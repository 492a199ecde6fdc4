#pragma once
// Windows' access check of a key's security against the process token.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/security.hpp"

namespace sim {

// Generic rights (GENERIC_READ ...) as the registry's specific rights.
uint32_t map_key_generic(uint32_t mask);

// The access granted for `desired` (generic rights mapped, the 64/32-bit view
// flags ignored, MAXIMUM_ALLOWED honoured), or none when the list refuses any
// of it. The owner always gets READ_CONTROL and WRITE_DAC (unless an OWNER
// RIGHTS entry says otherwise); an enabled SeTakeOwnershipPrivilege gives
// WRITE_OWNER. Inside a SetupScope everything is granted.
std::optional<uint32_t> check_key_access(const std::string& owner, const platform::Acl& acl,
                                         bool null_acl, uint32_t desired);

} // namespace sim
