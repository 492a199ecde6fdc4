/*
 * Defines how keys, values and access lists are represented in the registry document, and converts
 * between that form and the program's types. Paths are folded to make lookup keys, value data is
 * stored as text or hex, and access entries are stored as short strings. It also derives the list
 * of a new key from its parent's and tests whether a document has the shape that the lookups
 * depend on. The functions keep no state; each works on the JSON passed to it.
 */
#include "registry_keys.hpp"

#include <algorithm>
#include <cstdlib>

#include "access_check.hpp"
#include "machine.hpp"
#include "platform/text.hpp"
#include "token.hpp"

namespace sim::regstore {
namespace {

using platform::Ace;
using platform::Acl;
using platform::Sid;

// Pairs with flag_bits by position. Both arrays must stay the same length and in step, and
// ace_text and parse_ace loop over exactly five entries.
const char* flag_letters[] = {"OI", "CI", "NP", "IO", "ID"};
const uint32_t flag_bits[] = {0x1, 0x2, 0x4, 0x8, 0x10};

constexpr uint32_t KA = platform::reg::KEY_ALL_ACCESS_ACCESS;
constexpr uint32_t IO = 0x8;

} // namespace

// The fields is_key_record demands are all set here, with the two lists empty. The name keeps its
// spelling, while the path used for lookup is folded.
json key_record(uint64_t id, std::string_view name, const Sid& owner, const Acl& acl) {
  return json{{"id", id},
              {"name", std::string(name)},
              {"owner", owner.text},
              {"acl", acl_json(acl)},
              {"subkeys", json::array()},
              {"values", json::array()}};
}

std::string hive_root(platform::reg::Hive hive) {
  using platform::reg::Hive;
  switch (hive) {
  case Hive::LocalMachine:
    return "HKLM";
  case Hive::Users:
    return "HKU";
  case Hive::CurrentUser:
    break;
  }
  // The current user has no root of its own but is a key under HKU named by the user's SID.
  return "HKU\\" + fold(platform::sid_current_user().text);
}

// Folds only the added path, so base must be folded already. HKLM with Software\Foo gives
// HKLM\SOFTWARE\FOO, and an empty path gives base unchanged.
std::string below(const std::string& base, std::string_view path) {
  std::string out = base;
  for (auto p : split_path(path)) {
    out.push_back('\\');
    out += fold(p);
  }
  return out;
}

const json* find_key(const json& doc, const std::string& folded) {
  const auto& keys = doc["keys"];
  // An exact match: a path that is not folded is simply not found. The pointer is valid only as
  // long as doc is alive and unchanged.
  auto it = keys.find(folded);
  return it == keys.end() ? nullptr : &*it;
}

const json* find_value(const json& key, std::string_view name) {
  for (const auto& v : key["values"])
    if (same_name(v[0].get_ref<const std::string&>(), name))
      return &v;
  return nullptr;
}

std::string encode_data(uint32_t type, const std::vector<uint8_t>& data) {
  using namespace platform::reg;
  // A well-formed string is kept as its text, readable and half the size.
  if ((type == REG_SZ_TYPE || type == REG_EXPAND_SZ_TYPE) && data.size() >= 2) {
    // Text is stored only if converting it back gives the very same bytes, so odd strings survive
    // exactly, as hex. The leading = cannot be mistaken for a hex digit, which lets decode_data
    // tell the forms apart.
    std::string text = platform::utf16le_text(data);
    if (platform::utf16le_bytes(text, true) == data)
      return "=" + text;
  }
  return to_hex(data);
}

std::vector<uint8_t> decode_data(const std::string& stored) {
  if (!stored.empty() && stored[0] == '=')
    return platform::utf16le_bytes(stored.substr(1), true);
  return from_hex(stored);
}

// An entry is name, type and data, in that order; the name at index 0 is left to the caller.
platform::reg::Value value_of(const json& entry) {
  return platform::reg::Value{entry[1].get<uint32_t>(),
                              decode_data(entry[2].get_ref<const std::string&>())};
}

std::string to_hex(const std::vector<uint8_t>& data) {
  static const char digits[] = "0123456789abcdef";
  std::string out(data.size() * 2, '0');
  for (size_t i = 0; i < data.size(); ++i) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 0xF];
  }
  return out;
}

// Reads two digits per byte, in either case, so 1f and 1F both give 31. A character that is no hex
// digit counts as 0, and a single digit left at the end is ignored.
std::vector<uint8_t> from_hex(std::string_view hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    return 0;
  };
  std::vector<uint8_t> out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = uint8_t(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  return out;
}

// Writes kind, flags, mask and SID separated by semicolons. An allow entry with flags 0x3 and mask
// 0x20019 for S-1-5-18 becomes A;OICI;0x00020019;S-1-5-18. parse_ace reads this form, so the two
// must change together.
std::string ace_text(const Ace& a) {
  std::string flags;
  for (size_t i = 0; i < 5; ++i)
    if (a.flags & flag_bits[i])
      flags += flag_letters[i];
  char mask[16];
  std::snprintf(mask, sizeof mask, "0x%08x", a.mask);
  return std::string(a.allow ? "A" : "D") + ";" + flags + ";" + mask + ";" + a.sid.text;
}

std::optional<Ace> parse_ace(std::string_view t) {
  std::vector<std::string_view> f;
  size_t start = 0;
  // Cuts at the first three semicolons and takes all that remains as the SID. Fewer semicolons, a
  // kind other than A or D, or an empty SID gives no entry.
  for (int i = 0; i < 3; ++i) {
    size_t end = t.find(';', start);
    if (end == std::string_view::npos)
      return std::nullopt;
    f.push_back(t.substr(start, end - start));
    start = end + 1;
  }
  f.push_back(t.substr(start));
  if ((f[0] != "A" && f[0] != "D") || f[3].empty())
    return std::nullopt;
  Ace a;
  a.allow = f[0] == "A";
  // Flags are read as pairs of letters without a separator; unknown pairs are passed over.
  for (size_t i = 0; i + 2 <= f[1].size(); i += 2) {
    auto letters = f[1].substr(i, 2);
    for (size_t k = 0; k < 5; ++k)
      if (letters == flag_letters[k])
        a.flags |= flag_bits[k];
  }
  // With base 16 strtoul accepts the 0x that ace_text writes.
  a.mask = uint32_t(std::strtoul(std::string(f[2]).c_str(), nullptr, 16));
  a.sid.text = std::string(f[3]);
  return a;
}

Acl key_acl(const json& key, bool* null_acl) {
  Acl out;
  const auto it = key.find("acl");
  // A missing list and an empty one mean opposite things on Windows: the first allows everyone,
  // the second nobody. Both return an empty Acl, so a caller that decides on access must ask for
  // null_acl.
  const bool is_null = it == key.end() || !it->is_array();
  if (null_acl)
    *null_acl = is_null;
  if (is_null)
    return out;
  out.reserve(it->size());
  for (const auto& e : *it)
    if (e.is_string())
      if (auto a = parse_ace(e.get_ref<const std::string&>()))
        out.push_back(std::move(*a));
  return out;
}

json acl_json(const Acl& acl) {
  json out = json::array();
  for (const auto& a : acl)
    out.push_back(ace_text(a));
  return out;
}

std::string key_owner(const json& key) {
  // A record without an owner gives an empty string, not an exception.
  const auto it = key.find("owner");
  return (it != key.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

Acl inherit_acl(const Acl& parent, const Sid& owner) {
  using platform::CONTAINER_INHERIT_ACE_FLAG;
  using platform::INHERITED_ACE_FLAG;
  using platform::OBJECT_INHERIT_ACE_FLAG;
  constexpr uint32_t NP = 0x4;
  Acl out;
  // Keeps the parent's order. An entry with neither inheritance flag gives nothing, and one marked
  // no-propagate (NP) gives only a copy that takes effect here and goes no deeper.
  for (const Ace& a : parent) {
    if (a.flags & CONTAINER_INHERIT_ACE_FLAG) {
      const bool creator = a.sid == sim::sid_creator_owner();
      if (creator) {
        // The effective entry names the new owner and inherits no further; the
        // placeholder stays, inherit-only, for the keys below.
        out.push_back(Ace{owner, sim::map_key_generic(a.mask), a.allow, INHERITED_ACE_FLAG});
        if (!(a.flags & NP))
          out.push_back(Ace{a.sid, a.mask, a.allow,
                            (a.flags & (CONTAINER_INHERIT_ACE_FLAG | OBJECT_INHERIT_ACE_FLAG)) |
                                IO | INHERITED_ACE_FLAG});
        continue;
      }
      // Windows maps generic rights in the copy that takes effect; one that
      // still has generic rights passes them on inherit-only as well.
      const uint32_t mapped = sim::map_key_generic(a.mask);
      if (a.flags & NP) {
        out.push_back(Ace{a.sid, mapped, a.allow, INHERITED_ACE_FLAG});
        continue;
      }
      // The parent's inherit-only bit is not carried over, so such an entry takes effect on the
      // new key. With flags 0x3, a mask without generic rights gives one entry with flags 0x13; a
      // generic mask gives two, the mapped one with 0x10 and the original with 0x1b.
      const uint32_t inherit = a.flags & (CONTAINER_INHERIT_ACE_FLAG | OBJECT_INHERIT_ACE_FLAG);
      if (mapped != a.mask) {
        out.push_back(Ace{a.sid, mapped, a.allow, INHERITED_ACE_FLAG});
        out.push_back(Ace{a.sid, a.mask, a.allow, inherit | IO | INHERITED_ACE_FLAG});
      } else {
        out.push_back(Ace{a.sid, a.mask, a.allow, inherit | INHERITED_ACE_FLAG});
      }
    } else if ((a.flags & OBJECT_INHERIT_ACE_FLAG) && !(a.flags & NP)) {
      // A key is a container: an entry meant for objects only passes through
      // it inherit-only.
      out.push_back(Ace{a.sid, a.mask, a.allow, OBJECT_INHERIT_ACE_FLAG | IO | INHERITED_ACE_FLAG});
    }
  }
  if (out.empty()) {
    // Nothing inheritable: Windows gives the token's default list.
    out.push_back(Ace{owner, KA, true, 0});
    out.push_back(Ace{platform::sid_system(), KA, true, 0});
  }
  return out;
}

// Each field is tested for presence before its type is read. Owner and list are not required,
// because key_owner and key_acl cope without them.
bool is_key_record(const json& key) {
  if (!key.is_object() || !key.contains("id") || !key["id"].is_number_integer() ||
      !key.contains("name") || !key["name"].is_string() || !key.contains("subkeys") ||
      !key["subkeys"].is_array() || !key.contains("values") || !key["values"].is_array())
    return false;
  for (const auto& v : key["values"])
    if (!v.is_array() || v.size() != 3 || !v[0].is_string() || !v[1].is_number_integer() ||
        !v[2].is_string())
      return false;
  for (const auto& sub : key["subkeys"])
    if (!sub.is_string())
      return false;
  return true;
}

// find_key and find_value index the document without checking, so a document should pass here
// before they see it. Whether the subkey lists agree with the stored paths is not tested.
bool is_registry(const json& doc) {
  if (!doc.is_object())
    return false;
  const auto keys = doc.find("keys");
  const auto gen = doc.find("generation");
  const auto next = doc.find("next_id");
  const auto changes = doc.find("changes");
  if (keys == doc.end() || !keys->is_object() || gen == doc.end() || !gen->is_number_integer() ||
      next == doc.end() || !next->is_number_integer() || changes == doc.end() ||
      !changes->is_array())
    return false;
  // The JSON library keeps signed and unsigned integers apart; a signed number is accepted if it
  // is not negative.
  const auto natural = [](const json& j) {
    return j.is_number_unsigned() || (j.is_number_integer() && j.get<int64_t>() >= 0);
  };
  if (!natural(*gen) || !natural(*next))
    return false;
  // This field is optional, but if present it must be a natural number.
  const auto start = doc.find("log_start");
  if (start != doc.end() && !natural(*start))
    return false;
  // Every change as the writers log it: [generation, kind, path].
  for (const auto& c : *changes)
    if (!c.is_array() || c.size() != 3 || !natural(c[0]) || !c[1].is_string() || !c[2].is_string())
      return false;
  // Both roots must exist, because create_in starts its walk at one of them and cannot create it.
  for (const char* root : {"HKLM", "HKU"})
    if (!keys->contains(root))
      return false;
  for (const auto& [path, key] : keys->items())
    if (!is_key_record(key))
      return false;
  return true;
}

} // namespace sim::regstore
