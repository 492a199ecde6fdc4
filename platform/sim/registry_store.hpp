#pragma once
// The registry as it is kept in the machine's registry.json and, for the
// changes since that file was last written whole, registry.journal.
//
// One JSON object:
//   "format": 1,
//   "generation": the number of changes ever written (never goes back while the
//                 file lives; a recreated file starts again at 0),
//   "next_id": the id the next created key gets,
//   "changes": the newest notification-relevant changes, oldest first, each
//              [generation, kind, key] with kind "v" (a value of the key),
//              "n" (the key was created) or "d" (the key and all below it were
//              deleted), and key its folded path,
//   "log_start": changes older than this generation may have been dropped,
//   "keys": every key by its folded path (upper-cased, hive first: "HKLM",
//           "HKU"; "HKU\S-1-5-21-...\SOFTWARE\..."), each an object:
//       "id": unique, never reused, so a handle tells a recreated key apart,
//       "name": the name as created, "owner": the owner's SID,
//       "acl": the access list, each entry "A|D;flags;0xmask;SID" with flags
//              of OI CI NP IO ID (null would be a null list: everyone allowed),
//       "subkeys": the names as created, in Windows' order (by upper case),
//       "values": in creation order, each [name, type number, data]: the data
//                 as hex digits, or for a REG_SZ / REG_EXPAND_SZ that is a
//                 text and its one terminating zero, "=" and that text,
//   "journal": the token of the journal that goes on from this file.
//
// registry.journal: a first line {"base": token, "generation", "size"} that
// ties it to one registry.json (its token, generation and size in bytes), then
// one line per change since, each a record (see Tree::record). A writer appends
// its line in one write under the registry's lock; a line cut short by a
// killed writer is never a change (the next writer starts on a fresh line).
// Now and then a writer folds the journal into a new registry.json and starts
// a new journal: only renames replace either file, so a reader always sees a
// registry.json and the journal that belongs to it, or none.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.hpp"
#include "platform/security.hpp"
#include "registry_keys.hpp"

namespace sim::regstore {

using nlohmann::json;

inline constexpr const char* kFile = "registry.json";
inline constexpr const char* kJournal = "registry.journal";

// The registry as it is now: never null. A missing or unusable registry.json is
// replaced at once by an empty registry (the hives and their top keys), so that
// the machine is never taken for a new one and recreated.
std::shared_ptr<const json> snapshot();

// An empty registry: the two hives, HKLM's SOFTWARE and SYSTEM, and the hives of
// the machine's user and of SYSTEM.
json empty_registry();

// Changes to the registry inside a locked update. The registry itself is not
// touched: every key the change looks at is copied on first use, so a change
// that fails leaves nothing behind, and what it did is the set of copies.
class Tree {
public:
  // `doc` must be a registry (is_registry) and outlive the tree.
  explicit Tree(const json& doc);

  json* find(const std::string& folded);
  // A new key below `parent` (which must exist; the name must not).
  json& add_key(const std::string& parent, std::string_view name, const platform::Sid& owner,
                const platform::Acl& acl);
  void set_value(json& key, std::string_view name, uint32_t type, const std::vector<uint8_t>& data);
  bool delete_value(json& key, std::string_view name);
  // Removes the key and everything below it, and its name from its parent.
  void remove(const std::string& folded);
  // Every folded path of the key and below it.
  std::vector<std::string> subtree(const std::string& folded);

  // A change that wakes watchers of `folded` (kind 'v', 'n' or 'd').
  void log(char kind, const std::string& folded);
  // A change that wakes nobody (owner, access list).
  void touch() { changed_ = true; }
  bool changed() const { return changed_; }

  // The change as one journal record: the next generation, the next key id,
  // every key it changed (null for a deleted one) and its logged changes.
  json record() const;
  // The registry with the change made (the registry laid out by a builder).
  json laid_out() const;

private:
  const json& base_;
  std::map<std::string, std::optional<json>> keys_; // copies; none: deleted
  uint64_t next_id_ = 0;
  bool changed_ = false;
  std::vector<std::pair<char, std::string>> pending_;
};

// Applies one journal record to a registry. False (the document untouched)
// when the record is not the registry's next change or not in a record's shape.
bool apply_record(json& doc, const json& record);

// Runs `change` on the registry in one locked read-modify-write. It returns a
// Windows error code; on 0 the change is written when the tree changed.
// An I/O failure of the write gives ERROR_REGISTRY_IO_FAILED.
uint32_t mutate(const std::function<uint32_t(Tree&)>& change);

// Puts a whole new registry in place (a machine being laid out), its
// generation going on from the current one's so that watchers notice, every
// key logged as deleted. False when it could not be written.
bool replace_registry(json fresh);

// Forgets what this process has read of the registry (as a process starting
// anew; reset_machine_cache calls it).
void forget_registry_state();

} // namespace sim::regstore
