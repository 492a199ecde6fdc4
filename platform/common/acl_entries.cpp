// SetEntriesInAcl's rule for one entry, the same on every backend.
#include "platform/security.hpp"

namespace platform {

Acl acl_set_entry(const Acl& old, const Ace& entry) {
  // SetEntriesInAcl keeps the canonical order: explicit denials, explicit
  // grants, then the inherited entries as they were. SET_ACCESS drops every
  // earlier explicit entry of the trustee, grant or denial.
  Acl deny, allow, inherited;
  for (const Ace& a : old) {
    if (a.flags & INHERITED_ACE_FLAG)
      inherited.push_back(a);
    else if (a.sid == entry.sid)
      continue;
    else
      (a.allow ? allow : deny).push_back(a);
  }
  Ace fresh = entry;
  fresh.flags &= ~uint32_t(INHERITED_ACE_FLAG);
  if (fresh.allow)
    allow.insert(allow.begin(), fresh);
  else
    deny.insert(deny.begin(), fresh);
  Acl out = deny;
  out.insert(out.end(), allow.begin(), allow.end());
  out.insert(out.end(), inherited.begin(), inherited.end());
  return out;
}

} // namespace platform
