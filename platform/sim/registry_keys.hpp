#pragma once
// The key records of the registry (the "keys" of registry.json, described with
// the store in registry_store.hpp): how a key is found by its folded path, how
// its values and access list are stored, a new key's record, and whether a
// document has the registry's shape.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.hpp"
#include "platform/security.hpp"
#include "registry_names.hpp"

namespace sim::regstore {

using nlohmann::json;

// The folded path of a hive's root for the current token ("HKLM", "HKU",
// "HKU\<user SID>" for HKCU; SYSTEM's own hive for a SYSTEM token).
std::string hive_root(platform::reg::Hive hive);
// The folded path of `path` below `base` (a folded path).
std::string below(const std::string& base, std::string_view path);

const json* find_key(const json& doc, const std::string& folded);
const json* find_value(const json& key, std::string_view name);
platform::reg::Value value_of(const json& entry);

std::string to_hex(const std::vector<uint8_t>& data);
std::vector<uint8_t> from_hex(std::string_view hex);
// A value's data as stored in "values", and back.
std::string encode_data(uint32_t type, const std::vector<uint8_t>& data);
std::vector<uint8_t> decode_data(const std::string& stored);

std::string ace_text(const platform::Ace& ace);
std::optional<platform::Ace> parse_ace(std::string_view text);
// The key's list; `null_acl` is set for a null list (no list at all).
platform::Acl key_acl(const json& key, bool* null_acl = nullptr);
json acl_json(const platform::Acl& acl);
std::string key_owner(const json& key);

// The entries a new key inherits from its parent's list: container-inheritable
// entries, CREATOR OWNER replaced by the new key's owner. A parent without
// inheritable entries gives the token's default list (owner and SYSTEM).
platform::Acl inherit_acl(const platform::Acl& parent, const platform::Sid& owner);

// A new key's record: its id, name, owner and list, no subkeys, no values.
json key_record(uint64_t id, std::string_view name, const platform::Sid& owner,
                const platform::Acl& acl);
// Whether `key` has a key record's members, each of its type.
bool is_key_record(const json& key);

bool is_registry(const json& doc);

} // namespace sim::regstore
