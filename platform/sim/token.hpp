#pragma once
// What the registry's access checks need of the process token beyond the
// public security header.
#include "platform/security.hpp"
#include "sim_machine.hpp" // machine_user_sid, reset_privileges

namespace sim {

// CREATOR OWNER, the placeholder of inheritable entries.
const platform::Sid& sid_creator_owner();
// OWNER RIGHTS: an entry for it replaces the owner's implicit rights.
const platform::Sid& sid_owner_rights();

// The owner a new key gets: the user for a user token, Administrators for an
// elevated or SYSTEM token, as Windows' default owner.
platform::Sid token_default_owner();
// Whether the token may name the SID as an object's owner (its user, or a
// group it holds with the owner attribute).
bool token_may_own(const platform::Sid& sid);
// Whether the SID is one of the token's enabled groups (its user included).
bool token_has_sid(const std::string& sid_text);

// A readable name of a well-known SID ("SYSTEM", "Administrators"), or empty.
std::string sid_display_name(const std::string& sid_text);

} // namespace sim
