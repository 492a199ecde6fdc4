/*
 * Carries out registry operations on a simulated registry, one JSON document whose keys are looked
 * up by folded full path. A handle holds a hive, a path, the access granted at open and the key's
 * id; later operations find the key again by path and compare the id, so a handle never passes to
 * a key recreated in its place. Reads use a snapshot, while changes run inside mutate and report
 * themselves through tree.log or tree.touch. Access lists are checked when keys are opened,
 * created or deleted; value and security operations go by the mask in the handle.
 */
#include "platform/registry.hpp"

#include <set>

#include "access_check.hpp"
#include "key_access.hpp"
#include "key_path.hpp"
#include "machine.hpp"
#include "platform/text.hpp"
#include "registry_store.hpp"
#include "sim_machine.hpp"
#include "token.hpp"

namespace platform::reg {
namespace {

using namespace sim::regstore;

std::string location(const Key& k) { return below(hive_root(k.hive()), k.path()); }

// The key a handle refers to, provided it still is the key the handle was
// opened on (a deleted and recreated key has a new id).
template <class Doc> auto live_key(Doc& doc, const Key& k, const std::string& where) {
  // Null means either that nothing is at this path or that another key is; callers answer
  // ERROR_KEY_DELETED_CODE to both.
  auto* rec = find_key(doc, where);
  if (rec && (*rec)["id"].template get<uint64_t>() != KeyAccess::id(k))
    rec = nullptr;
  return rec;
}
// The same id test for use inside mutate, where the key must be looked up again because it may
// have been deleted since the handle was opened.
json* live_key(Tree& tree, const Key& k, const std::string& where) {
  json* rec = tree.find(where);
  if (rec && (*rec)["id"].get<uint64_t>() != KeyAccess::id(k))
    return nullptr;
  return rec;
}

// The common checks of an operation on a handle: a handle at all, and the
// access it was opened with.
uint32_t handle_check(const Key& k, uint32_t needed) {
  // Every needed bit must be in the granted mask. With needed 0, a valid handle passes whatever it
  // was opened for, which delete_key and delete_tree on a subpath rely on.
  if (!k.valid())
    return ERROR_INVALID_HANDLE_CODE;
  if ((k.access() & needed) != needed)
    return ERROR_ACCESS_DENIED_CODE;
  return ERROR_SUCCESS_CODE;
}

// Gives the granted mask, or nothing when the key's list refuses the request. The null_acl flag
// goes along because a key without a list and a key with an empty one both yield an empty Acl
// here.
std::optional<uint32_t> access_to(const json& rec, uint32_t desired) {
  bool null_acl = false;
  const Acl acl = key_acl(rec, &null_acl);
  return sim::check_key_access(key_owner(rec), acl, null_acl, desired);
}

// The hives' own keys are separate hive files on Windows and never deleted.
bool is_hive_key(const std::string& where) {
  if (where == "HKLM" || where == "HKU")
    return true;
  // Counts the parts of the path: HKLM\SOFTWARE has two and is a hive's own key, HKLM\SOFTWARE\Foo
  // has three and is an ordinary one.
  const auto parts = split_path(where);
  return parts.size() == 2;
}

// The mask for the handle of a key just made, worked out from the request alone without asking the
// new key's list. Bits 0x0300 and 0x02000000 are stripped from the mapped request; if 0x02000000
// was asked for, KEY_ALL_ACCESS_ACCESS is added instead.
uint32_t granted_on_create(uint32_t desired) {
  const uint32_t mapped = sim::map_key_generic(desired) & ~uint32_t(0x0300 | 0x02000000);
  return (desired & 0x02000000) ? (mapped | KEY_ALL_ACCESS_ACCESS) : mapped;
}

OsResult<Key> open_in(const json& doc, Hive hive, const std::string& asked, uint32_t access) {
  const std::string where = below(hive_root(hive), asked);
  const json* rec = find_key(doc, where);
  if (!rec)
    return os_fail(ERROR_FILE_NOT_FOUND_CODE);
  auto granted = access_to(*rec, access);
  if (!granted)
    return os_fail(ERROR_ACCESS_DENIED_CODE);
  // The handle keeps the path as asked, not folded; location folds it again at each use. It also
  // keeps the granted mask, so a later change of the key's list does not alter what this handle
  // may do.
  return KeyAccess::make(hive, asked, *granted, (*rec)["id"].get<uint64_t>());
}

// RegCreateKeyExW below an optional parent handle. Opening what exists costs
// no write; creating is one locked update that checks KEY_CREATE_SUB_KEY on
// the deepest existing key and makes every missing key below it.
OsResult<Key> create_in(Hive hive, const Key* parent, const std::string& asked, uint32_t access,
                        bool* created) {
  // Cleared before anything can fail, so the caller reads false after an error as well as after a
  // plain open.
  if (created)
    *created = false;
  if (uint32_t f = sim::forced_fault("RegCreateKeyExW"))
    return os_fail(f);
  {
    // Tries the cheap way first. What this snapshot shows can be outdated by the time mutate runs,
    // so the update below repeats the parent check and the search from the hive root.
    auto doc = snapshot();
    if (parent && !live_key(*doc, *parent, location(*parent)))
      return os_fail(ERROR_KEY_DELETED_CODE);
    if (find_key(*doc, below(hive_root(hive), asked)))
      return open_in(*doc, hive, asked, access);
  }
  uint64_t id = 0;
  uint32_t granted = 0;
  bool made = false;
  const uint32_t code = mutate([&](Tree& tree) -> uint32_t {
    if (parent && !live_key(tree, *parent, location(*parent)))
      return ERROR_KEY_DELETED_CODE;
    std::string cur = hive_root(hive);
    json* rec = tree.find(cur);
    if (!rec)
      return ERROR_FILE_NOT_FOUND_CODE;
    // Once one key is missing, all keys below it are missing too, so the rest of the walk only
    // creates. Both refusals in the loop therefore come before the first add_key, and a refused
    // call has added nothing.
    bool cur_created = false;
    std::string first_created;
    for (auto part : split_path(asked)) {
      const std::string next = cur + "\\" + fold(part);
      json* child = tree.find(next);
      if (!child) {
        // HKLM and HKU hold only the loaded hives: nothing is created there.
        if ((cur == "HKLM" || cur == "HKU") && !sim::in_setup_scope())
          return ERROR_ACCESS_DENIED_CODE;
        // The creator of a key may go on creating below it whatever its list.
        if (!cur_created && !access_to(*rec, KEY_CREATE_SUB_KEY_ACCESS))
          return ERROR_ACCESS_DENIED_CODE;
        // The new key belongs to the token's default owner, and its list is derived from the key
        // directly above. In a chain of new keys each one inherits from the one made just before
        // it.
        const Sid owner = sim::token_default_owner();
        const Acl acl = inherit_acl(key_acl(*rec), owner);
        child = &tree.add_key(cur, part, owner, acl);
        cur_created = true;
        // Only the topmost new key is logged. Creating A\B\C where A exists logs A\B, and C is not
        // logged separately.
        if (first_created.empty())
          first_created = next;
      } else {
        cur_created = false;
      }
      cur = next;
      rec = child;
    }
    // After the loop rec is the key asked for, or the hive root if the path has no parts.
    id = (*rec)["id"].get<uint64_t>();
    if (first_created.empty()) {
      // Someone else made it meanwhile: an ordinary open.
      auto g = access_to(*rec, access);
      if (!g)
        return ERROR_ACCESS_DENIED_CODE;
      granted = *g;
      return ERROR_SUCCESS_CODE;
    }
    granted = granted_on_create(access);
    made = true;
    tree.log('n', first_created);
    return ERROR_SUCCESS_CODE;
  });
  if (code != 0)
    return os_fail(code);
  // Set only after mutate has succeeded, and true only if this call made at least one key.
  if (created)
    *created = made;
  return KeyAccess::make(hive, asked, granted, id);
}

// A locked change of the key a handle refers to.
OsStatus change_key(const Key& key, uint32_t needed, const char* fault,
                    const std::function<uint32_t(Tree&, json&, const std::string&)>& change) {
  // The handle is checked before the forced fault, so a bad handle or missing right is reported as
  // such even while a fault is set.
  if (uint32_t c = handle_check(key, needed))
    return os_fail(c);
  if (fault)
    if (uint32_t f = sim::forced_fault(fault))
      return os_fail(f);
  const std::string where = location(key);
  const uint32_t code = mutate([&](Tree& tree) -> uint32_t {
    // rec is looked up under the lock and handed to change, which must not keep it after
    // returning. A nonzero code from change becomes the caller's error.
    json* rec = live_key(tree, key, where);
    if (!rec)
      return ERROR_KEY_DELETED_CODE;
    return change(tree, *rec, where);
  });
  if (code != 0)
    return os_fail(code);
  return {};
}

// A read of the key a handle refers to, on the registry as it is now.
template <class T, class F> OsResult<T> read_key(const Key& key, uint32_t needed, F&& read) {
  if (uint32_t c = handle_check(key, needed))
    return os_fail(c);
  // rec points into the document that doc holds during this call, so read has to return copies and
  // not pointers or references into it.
  auto doc = snapshot();
  const json* rec = live_key(*doc, key, location(key));
  if (!rec)
    return os_fail(ERROR_KEY_DELETED_CODE);
  return read(*rec);
}

} // namespace

Key::Key() = default;
Key::~Key() = default;
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;

OsResult<Key> open_key(Hive hive, const std::string& path, uint32_t access) {
  // The general fault is tested first, so it hides the two specific ones. An access mask with both
  // WRITE_OWNER_ACCESS and WRITE_DAC_ACCESS can fail by either name, owner first.
  if (uint32_t f = sim::forced_fault("RegOpenKeyExW"))
    return os_fail(f);
  // Opens for changing a key's security fail on their own, so that a test can
  // fail one step of taking a key over.
  if (uint32_t f =
          (access & WRITE_OWNER_ACCESS) ? sim::forced_fault("RegOpenKeyExW:WRITE_OWNER") : 0)
    return os_fail(f);
  if (uint32_t f = (access & WRITE_DAC_ACCESS) ? sim::forced_fault("RegOpenKeyExW:WRITE_DAC") : 0)
    return os_fail(f);
  auto doc = snapshot();
  // Splitting and rejoining gives the handle a path in one uniform form, whatever way the caller
  // wrote the separators.
  return open_in(*doc, hive, join_path(split_path(path)), access);
}

OsResult<Key> open_key(const Key& parent, const std::string& subpath, uint32_t access) {
  if (!parent.valid())
    return os_fail(ERROR_INVALID_HANDLE_CODE);
  if (uint32_t f = sim::forced_fault("RegOpenKeyExW"))
    return os_fail(f);
  auto doc = snapshot();
  // The parent must still be the same key, even if a new key at its path has the wanted subkey.
  // Its granted mask is not consulted: the list of the key being opened decides.
  if (!live_key(*doc, parent, location(parent)))
    return os_fail(ERROR_KEY_DELETED_CODE);
  return open_in(*doc, parent.hive(), child_path(parent.path(), subpath), access);
}

OsResult<Key> create_key(Hive hive, const std::string& path, uint32_t access, bool* created) {
  return create_in(hive, nullptr, join_path(split_path(path)), access, created);
}

OsResult<Key> create_key(const Key& parent, const std::string& subpath, uint32_t access,
                         bool* created) {
  // As with opening, only the parent's identity counts and not its mask; create_in tests the right
  // to create against the list of the deepest existing key.
  if (!parent.valid())
    return os_fail(ERROR_INVALID_HANDLE_CODE);
  return create_in(parent.hive(), &parent, child_path(parent.path(), subpath), access, created);
}

OsResult<Value> query_value(const Key& key, const std::string& name) {
  return read_key<Value>(key, KEY_QUERY_VALUE_ACCESS, [&](const json& rec) -> OsResult<Value> {
    // A missing value and a missing key differ for the caller: the first gives
    // ERROR_FILE_NOT_FOUND_CODE, a deleted key ERROR_KEY_DELETED_CODE.
    const json* v = find_value(rec, name);
    if (!v)
      return os_fail(ERROR_FILE_NOT_FOUND_CODE);
    return value_of(*v);
  });
}

OsStatus set_value(const Key& key, const std::string& name, uint32_t type,
                   const std::vector<uint8_t>& data) {
  return change_key(key, KEY_SET_VALUE_ACCESS, "RegSetValueExW",
                    [&](Tree& tree, json& rec, const std::string& where) -> uint32_t {
                      tree.set_value(rec, name, type, data);
                      // Value changes are logged with the path of the key, not the name of the
                      // value.
                      tree.log('v', where);
                      return ERROR_SUCCESS_CODE;
                    });
}

OsStatus delete_value(const Key& key, const std::string& name) {
  return change_key(key, KEY_SET_VALUE_ACCESS, "RegDeleteValueW",
                    [&](Tree& tree, json& rec, const std::string& where) -> uint32_t {
                      // A missing value returns before the log line, so a failed deletion leaves
                      // no change entry.
                      if (!tree.delete_value(rec, name))
                        return ERROR_FILE_NOT_FOUND_CODE;
                      tree.log('v', where);
                      return ERROR_SUCCESS_CODE;
                    });
}

namespace {

// One snapshot of the key serves the whole walk, as one handle does on
// Windows; an index with a forced fault stands as that failure.
template <class T, class Entry>
OsResult<std::vector<OsResult<T>>> walk_entries(const Key& key, uint32_t needed, const char* call,
                                                const char* member, Entry entry) {
  // Maps an index to the error it should give. A forced index fails only its own element of the
  // result, while a bad handle or deleted key fails the whole walk.
  const auto faults = sim::forced_index_faults(call);
  return read_key<std::vector<OsResult<T>>>(
      key, needed, [&](const json& rec) -> OsResult<std::vector<OsResult<T>>> {
        std::vector<OsResult<T>> out;
        // member must exist in the record, as the const operator[] of the JSON library cannot add
        // it. is_key_record demands both lists used here.
        const json& list = rec[member];
        out.reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
          auto f = faults.find(uint32_t(i));
          if (f != faults.end())
            out.push_back(os_fail(f->second));
          else
            out.push_back(entry(list[i]));
        }
        return out;
      });
}

// Reads one entry from a fresh snapshot, so indexes can shift between calls if the key changes;
// walk_entries does not have that problem. A fault is named by call and index, for example
// RegEnumKeyExW:3 for the fourth subkey, and comes before the handle check.
template <class T, class Entry> OsResult<T> entry_at(const Key& key, uint32_t index,
                                                     uint32_t needed, const char* call,
                                                     const char* member, Entry entry) {
  if (uint32_t f = sim::forced_fault(std::string(call) + ":" + std::to_string(index)))
    return os_fail(f);
  return read_key<T>(key, needed, [&](const json& rec) -> OsResult<T> {
    const json& list = rec[member];
    // An index equal to the size is already past the end. This code is how a caller counting up
    // from 0 learns that it has seen everything.
    if (index >= list.size())
      return os_fail(ERROR_NO_MORE_ITEMS_CODE);
    return entry(list[index]);
  });
}

std::string subkey_of(const json& s) { return s.get<std::string>(); }
// A stored value is an array of name, type and encoded data; value_of reads the last two.
NamedValue value_entry(const json& v) { return NamedValue{v[0].get<std::string>(), value_of(v)}; }

} // namespace

OsResult<std::string> enum_subkey(const Key& key, uint32_t index) {
  return entry_at<std::string>(key, index, KEY_ENUMERATE_SUB_KEYS_ACCESS, "RegEnumKeyExW",
                               "subkeys", subkey_of);
}

OsResult<NamedValue> enum_value(const Key& key, uint32_t index) {
  return entry_at<NamedValue>(key, index, KEY_QUERY_VALUE_ACCESS, "RegEnumValueW", "values",
                              value_entry);
}

OsResult<std::vector<SubkeyEntry>> enum_subkeys(const Key& key) {
  return walk_entries<std::string>(key, KEY_ENUMERATE_SUB_KEYS_ACCESS, "RegEnumKeyExW", "subkeys",
                                   subkey_of);
}

OsResult<std::vector<ValueEntry>> enum_values(const Key& key) {
  return walk_entries<NamedValue>(key, KEY_QUERY_VALUE_ACCESS, "RegEnumValueW", "values",
                                  value_entry);
}

OsStatus delete_tree(const Key& key, const std::string& subpath) {
  // An empty subpath empties the handle's key but keeps the key itself. Any other subpath removes
  // the named key with everything below it, and then the handle needs no particular right because
  // the lists of the doomed keys decide.
  const bool self = split_path(subpath).empty();
  // Emptying the handle's own key enumerates it and deletes its values.
  const uint32_t needed =
      self ? (KEY_ENUMERATE_SUB_KEYS_ACCESS | KEY_QUERY_VALUE_ACCESS | KEY_SET_VALUE_ACCESS) : 0;
  return change_key(key, needed, "RegDeleteTreeW",
                    [&](Tree& tree, json& rec, const std::string& where) -> uint32_t {
                      const std::string target = below(where, subpath);
                      json* top = self ? &rec : tree.find(target);
                      if (!top)
                        return ERROR_FILE_NOT_FOUND_CODE;
                      // Not tested for the handle's own key, which stays; a hive's key may
                      // therefore be emptied but not removed.
                      if (!self && is_hive_key(target))
                        return ERROR_ACCESS_DENIED_CODE;
                      // Every key that goes must allow its deletion; nothing is deleted when
                      // one refuses.
                      constexpr uint32_t per_key =
                          DELETE_ACCESS | KEY_ENUMERATE_SUB_KEYS_ACCESS | KEY_QUERY_VALUE_ACCESS;
                      for (const auto& p : tree.subtree(target)) {
                        // The handle's own key survives, so its list need not allow deletion; the
                        // handle's mask has already been checked for emptying it.
                        if (self && p == target)
                          continue;
                        // The result of find is used unchecked because subtree has just listed p
                        // from the same locked tree.
                        if (!access_to(*tree.find(p), per_key))
                          return ERROR_ACCESS_DENIED_CODE;
                      }
                      if (!self) {
                        tree.remove(target);
                        tree.log('d', target);
                        return ERROR_SUCCESS_CODE;
                      }
                      // The paths are collected first, since removing a key while looping over its
                      // parent's subkeys could invalidate the loop.
                      std::vector<std::string> children;
                      for (const auto& s : (*top)["subkeys"])
                        children.push_back(target + "\\" + fold(s.get_ref<const std::string&>()));
                      // Each direct child is logged once, standing for its whole subtree.
                      for (const auto& c : children) {
                        tree.remove(c);
                        tree.log('d', c);
                      }
                      if (!(*top)["values"].empty()) {
                        (*top)["values"] = json::array();
                        tree.log('v', target);
                      }
                      tree.touch();
                      return ERROR_SUCCESS_CODE;
                    });
}

OsStatus delete_key(const Key& parent, const std::string& subkey) {
  // No right is asked of the parent handle: the target's own list must grant DELETE_ACCESS. If
  // subkey has no parts, below returns the parent's path and the target is the handle's own key.
  return change_key(parent, 0, "RegDeleteKeyExW",
                    [&](Tree& tree, json&, const std::string& where) -> uint32_t {
                      const std::string target = below(where, subkey);
                      json* rec = tree.find(target);
                      if (!rec)
                        return ERROR_FILE_NOT_FOUND_CODE;
                      // Windows refuses a key that still has subkeys with
                      // ERROR_ACCESS_DENIED, as it does the hives' own keys.
                      if (is_hive_key(target) || !(*rec)["subkeys"].empty())
                        return ERROR_ACCESS_DENIED_CODE;
                      if (!access_to(*rec, DELETE_ACCESS))
                        return ERROR_ACCESS_DENIED_CODE;
                      tree.remove(target);
                      tree.log('d', target);
                      return ERROR_SUCCESS_CODE;
                    });
}

OsResult<Sid> get_owner(const Key& key) {
  // The text is empty if the record has no owner.
  return read_key<Sid>(key, READ_CONTROL_ACCESS,
                       [](const json& rec) -> OsResult<Sid> { return Sid{key_owner(rec)}; });
}

OsStatus set_owner(const Key& key, const Sid& owner) {
  if (!key.valid())
    return os_fail(ERROR_INVALID_HANDLE_CODE);
  // An owner the token may not assign is refused here, except in setup scope. Without
  // WRITE_OWNER_ACCESS in the handle this test is skipped, so that change_key answers with access
  // denied instead.
  if ((key.access() & WRITE_OWNER_ACCESS) && !sim::in_setup_scope() && !sim::token_may_own(owner))
    return os_fail(ERROR_INVALID_OWNER_CODE);
  // Allows the owner step to fail while set_acl still works; change_key then tests the general
  // RegSetKeySecurity fault shared by both.
  if (uint32_t f = sim::forced_fault("RegSetKeySecurity:owner"))
    return os_fail(f);
  return change_key(key, WRITE_OWNER_ACCESS, "RegSetKeySecurity",
                    [&](Tree& tree, json& rec, const std::string&) -> uint32_t {
                      rec["owner"] = owner.text;
                      tree.touch();
                      return ERROR_SUCCESS_CODE;
                    });
}

OsResult<Acl> get_acl(const Key& key) {
  // Tested before the handle, so this fault wins even over an invalid one.
  if (uint32_t f = sim::forced_fault("RegGetKeySecurity"))
    return os_fail(f);
  return read_key<Acl>(key, READ_CONTROL_ACCESS,
                       [](const json& rec) -> OsResult<Acl> { return key_acl(rec); });
}

OsStatus set_acl(const Key& key, const Acl& acl) {
  // RegSetKeySecurity stores the list on this key only: keys below keep the
  // entries they inherited when they were made.
  if (uint32_t f = sim::forced_fault("RegSetKeySecurity:dacl"))
    return os_fail(f);
  return change_key(key, WRITE_DAC_ACCESS, "RegSetKeySecurity",
                    [&](Tree& tree, json& rec, const std::string&) -> uint32_t {
                      // acl_json gives an array even for an empty list, so the key then has an
                      // empty list, which key_acl tells apart from no list at all.
                      rec["acl"] = acl_json(acl);
                      tree.touch();
                      return ERROR_SUCCESS_CODE;
                    });
}

} // namespace platform::reg
