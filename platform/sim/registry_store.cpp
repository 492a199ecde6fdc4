#include "registry_store.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "access_check.hpp"
#include "machine.hpp"
#include "platform/text.hpp"
#include "token.hpp"

namespace sim::regstore {
namespace {

using platform::Ace;
using platform::Acl;
using platform::Sid;

constexpr size_t kMaxChanges = 64;

const char* flag_letters[] = {"OI", "CI", "NP", "IO", "ID"};
const uint32_t flag_bits[] = {0x1, 0x2, 0x4, 0x8, 0x10};

Ace ace(const char* sid, uint32_t mask, uint32_t flags, bool allow = true) {
  return Ace{Sid{sid}, mask, allow, flags};
}

constexpr uint32_t KA = platform::reg::KEY_ALL_ACCESS_ACCESS;
constexpr uint32_t KR = platform::reg::KEY_READ_ACCESS;
constexpr uint32_t GA = 0x10000000; // GENERIC_ALL
constexpr uint32_t CI = platform::CONTAINER_INHERIT_ACE_FLAG;
constexpr uint32_t IO = 0x8;

json key_record(uint64_t id, std::string_view name, const Sid& owner, const Acl& acl) {
  return json{{"id", id},
              {"name", std::string(name)},
              {"owner", owner.text},
              {"acl", acl_json(acl)},
              {"subkeys", json::array()},
              {"values", json::array()}};
}

// The last snapshot checked for its shape, so a check costs nothing per read.
std::mutex g_checked_mutex;
std::shared_ptr<const json> g_checked;

} // namespace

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
  return "HKU\\" + fold(platform::sid_current_user().text);
}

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
  for (size_t i = 0; i + 2 <= f[1].size(); i += 2) {
    auto letters = f[1].substr(i, 2);
    for (size_t k = 0; k < 5; ++k)
      if (letters == flag_letters[k])
        a.flags |= flag_bits[k];
  }
  a.mask = uint32_t(std::strtoul(std::string(f[2]).c_str(), nullptr, 16));
  a.sid.text = std::string(f[3]);
  return a;
}

Acl key_acl(const json& key, bool* null_acl) {
  Acl out;
  const auto it = key.find("acl");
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
  const auto it = key.find("owner");
  return (it != key.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

Acl inherit_acl(const Acl& parent, const Sid& owner) {
  using platform::CONTAINER_INHERIT_ACE_FLAG;
  using platform::INHERITED_ACE_FLAG;
  using platform::OBJECT_INHERIT_ACE_FLAG;
  constexpr uint32_t NP = 0x4;
  Acl out;
  for (const Ace& a : parent) {
    if (a.flags & CONTAINER_INHERIT_ACE_FLAG) {
      const bool creator = a.sid == sim::sid_creator_owner();
      if (creator) {
        // The effective entry names the new owner and inherits no further; the
        // placeholder stays, inherit-only, for the keys below.
        out.push_back(Ace{owner, sim::map_key_generic(a.mask), a.allow, INHERITED_ACE_FLAG});
        if (!(a.flags & NP))
          out.push_back(
              Ace{a.sid, a.mask, a.allow,
                  (a.flags & (CONTAINER_INHERIT_ACE_FLAG | OBJECT_INHERIT_ACE_FLAG)) | IO | INHERITED_ACE_FLAG});
        continue;
      }
      // Windows maps generic rights in the copy that takes effect; one that
      // still has generic rights passes them on inherit-only as well.
      const uint32_t mapped = sim::map_key_generic(a.mask);
      if (a.flags & NP) {
        out.push_back(Ace{a.sid, mapped, a.allow, INHERITED_ACE_FLAG});
        continue;
      }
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

json empty_registry() {
  const Sid system = platform::sid_system();
  const Acl hklm = {ace("S-1-5-32-545", KR, CI), ace("S-1-5-32-544", KA, CI),
                    ace("S-1-5-18", KA, CI), ace("S-1-3-0", GA, CI | IO)};
  const Acl software = {ace("S-1-3-0", GA, CI | IO), ace("S-1-5-18", KA, CI),
                        ace("S-1-5-32-544", KA, CI), ace("S-1-5-32-545", KR, CI)};
  const Acl hku = {ace("S-1-5-32-545", KR, CI), ace("S-1-5-32-544", KA, CI),
                   ace("S-1-5-18", KA, CI)};
  const std::string user = sim::machine_user_sid().text;
  const Acl user_hive = {ace(user.c_str(), KA, CI), ace("S-1-5-18", KA, CI),
                         ace("S-1-5-32-544", KA, CI), ace("S-1-5-12", KR, CI)};
  const Acl system_hive = {ace("S-1-5-18", KA, CI), ace("S-1-5-32-544", KA, CI),
                           ace("S-1-5-32-545", KR, CI)};
  json doc = {{"format", 1},    {"generation", 0},          {"next_id", 3},
              {"log_start", 0}, {"changes", json::array()}, {"keys", json::object()}};
  doc["keys"]["HKLM"] = key_record(1, "HKLM", system, hklm);
  doc["keys"]["HKU"] = key_record(2, "HKU", system, hku);
  Tree tree(doc);
  tree.add_key("HKLM", "SOFTWARE", system, software);
  tree.add_key("HKLM", "SYSTEM", system, software);
  tree.add_key("HKU", user, system, user_hive);
  tree.add_key("HKU", "S-1-5-18", system, system_hive);
  return doc;
}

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
  const auto natural = [](const json& j) {
    return j.is_number_unsigned() || (j.is_number_integer() && j.get<int64_t>() >= 0);
  };
  if (!natural(*gen) || !natural(*next))
    return false;
  const auto start = doc.find("log_start");
  if (start != doc.end() && !natural(*start))
    return false;
  // Every change as the writers log it: [generation, kind, path].
  for (const auto& c : *changes)
    if (!c.is_array() || c.size() != 3 || !natural(c[0]) || !c[1].is_string() || !c[2].is_string())
      return false;
  for (const char* root : {"HKLM", "HKU"})
    if (!keys->contains(root))
      return false;
  for (const auto& [path, key] : keys->items()) {
    if (!key.is_object() || !key.contains("id") || !key["id"].is_number_integer() ||
        !key.contains("name") || !key["name"].is_string() || !key.contains("subkeys") ||
        !key["subkeys"].is_array() || !key.contains("values") || !key["values"].is_array())
      return false;
    for (const auto& v : key["values"])
      if (!v.is_array() || v.size() != 3 || !v[0].is_string() || !v[1].is_number_integer() ||
          !v[2].is_string())
        return false;
    for (const auto& s : key["subkeys"])
      if (!s.is_string())
        return false;
  }
  return true;
}

std::shared_ptr<const json> snapshot() {
  auto doc = read_doc(kFile);
  {
    std::lock_guard g(g_checked_mutex);
    if (doc && doc == g_checked)
      return doc;
  }
  if (doc && is_registry(*doc)) {
    std::lock_guard g(g_checked_mutex);
    g_checked = doc;
    return doc;
  }
  // Missing, corrupt (read_doc has moved it aside and said so) or not a
  // registry: an empty registry takes its place on disk at once. Under the
  // lock, so that a registry another process has just written stays.
  update_doc(kFile, [](json& d) {
    if (is_registry(d))
      return false;
    if (!d.is_null())
      report_corrupt(kFile, "not a registry document");
    d = empty_registry();
    return true;
  });
  doc = read_doc(kFile);
  if (doc && is_registry(*doc)) {
    std::lock_guard g(g_checked_mutex);
    g_checked = doc;
    return doc;
  }
  static const auto fallback = std::make_shared<const json>(empty_registry());
  return fallback;
}

Tree::Tree(json& doc) : doc_(doc) {
  if (!is_registry(doc_)) {
    if (!doc_.is_null())
      report_corrupt(kFile, "not a registry document");
    doc_ = empty_registry();
  }
}

json* Tree::find(const std::string& folded) {
  auto& keys = doc_["keys"];
  auto it = keys.find(folded);
  return it == keys.end() ? nullptr : &*it;
}

json& Tree::add_key(const std::string& parent, std::string_view name, const Sid& owner,
                    const Acl& acl) {
  json* p = find(parent);
  const std::string folded_name = fold(name);
  auto& subs = (*p)["subkeys"];
  auto pos = std::lower_bound(subs.begin(), subs.end(), folded_name,
                              [](const json& a, const std::string& b) {
                                return fold(a.get_ref<const std::string&>()) < b;
                              });
  subs.insert(pos, std::string(name));
  const uint64_t id = doc_["next_id"].get<uint64_t>();
  doc_["next_id"] = id + 1;
  const std::string path = parent + "\\" + folded_name;
  auto& rec = doc_["keys"][path];
  rec = key_record(id, name, owner, acl);
  changed_ = true;
  return rec;
}

void Tree::set_value(json& key, std::string_view name, uint32_t type,
                     const std::vector<uint8_t>& data) {
  changed_ = true;
  for (auto& v : key["values"]) {
    if (same_name(v[0].get_ref<const std::string&>(), name)) {
      // Overwriting keeps the value's place and the name as first written.
      v[1] = type;
      v[2] = encode_data(type, data);
      return;
    }
  }
  key["values"].push_back(json::array({std::string(name), type, encode_data(type, data)}));
}

bool Tree::delete_value(json& key, std::string_view name) {
  auto& values = key["values"];
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (same_name((*it)[0].get_ref<const std::string&>(), name)) {
      values.erase(it);
      changed_ = true;
      return true;
    }
  }
  return false;
}

std::vector<std::string> Tree::subtree(const std::string& folded) {
  std::vector<std::string> out{folded};
  for (size_t i = 0; i < out.size(); ++i) {
    const json* k = find(out[i]);
    if (!k)
      continue;
    for (const auto& s : (*k)["subkeys"])
      out.push_back(out[i] + "\\" + fold(s.get_ref<const std::string&>()));
  }
  return out;
}

void Tree::remove(const std::string& folded) {
  for (const auto& p : subtree(folded))
    doc_["keys"].erase(p);
  const size_t cut = folded.rfind('\\');
  if (cut != std::string::npos) {
    if (json* parent = find(folded.substr(0, cut))) {
      const std::string name = folded.substr(cut + 1);
      auto& subs = (*parent)["subkeys"];
      for (auto it = subs.begin(); it != subs.end(); ++it)
        if (fold(it->get_ref<const std::string&>()) == name) {
          subs.erase(it);
          break;
        }
    }
  }
  changed_ = true;
}

void Tree::log(char kind, const std::string& folded) {
  changed_ = true;
  pending_.emplace_back(kind, folded);
}

void Tree::finish() {
  const uint64_t gen = doc_["generation"].get<uint64_t>() + 1;
  doc_["generation"] = gen;
  auto& changes = doc_["changes"];
  for (const auto& [kind, path] : pending_)
    changes.push_back(json::array({gen, std::string(1, kind), path}));
  pending_.clear();
  if (changes.size() > kMaxChanges) {
    const size_t drop = changes.size() - kMaxChanges;
    const uint64_t last_dropped = changes[drop - 1][0].get<uint64_t>();
    changes.erase(changes.begin(), changes.begin() + std::ptrdiff_t(drop));
    doc_["log_start"] = last_dropped + 1;
  }
}

uint32_t mutate(const std::function<uint32_t(Tree&)>& change) {
  uint32_t code = 0;
  bool wanted = false;
  const bool written = update_doc(kFile, [&](json& doc) {
    Tree tree(doc);
    code = change(tree);
    if (code != 0 || !tree.changed())
      return false;
    tree.finish();
    wanted = true;
    return true;
  });
  if (wanted && !written)
    return platform::ERROR_REGISTRY_IO_FAILED_CODE;
  return code;
}

} // namespace sim::regstore
