#include "registry_store.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "access_check.hpp"
#include "machine.hpp"
#include "platform/text.hpp"
#include "token.hpp"

namespace sim::regstore {

using platform::Ace;
using platform::Acl;
using platform::Sid;

namespace {

Ace ace(const char* sid, uint32_t mask, uint32_t flags, bool allow = true) {
  return Ace{Sid{sid}, mask, allow, flags};
}

constexpr uint32_t KA = platform::reg::KEY_ALL_ACCESS_ACCESS;
constexpr uint32_t KR = platform::reg::KEY_READ_ACCESS;
constexpr uint32_t GA = 0x10000000; // GENERIC_ALL
constexpr uint32_t CI = platform::CONTAINER_INHERIT_ACE_FLAG;
constexpr uint32_t IO = 0x8;

} // namespace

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
  return tree.laid_out();
}

// ---- the registry as the files hold it ---------------------------------------

namespace {

namespace fs = std::filesystem;

// The change log keeps this many of the newest changes.
constexpr size_t kMaxChanges = 64;

// A journal this long is folded into registry.json by the next writer: reading
// a registry anew then costs one file and at most this much more.
constexpr size_t kFoldRecords = 512;
constexpr off_t kFoldBytes = 1 << 20;

struct FileId {
  ino_t ino = 0;
  int64_t mtime_ns = -1;
  off_t size = -1; // -1: no file
  bool operator==(const FileId&) const = default;
};

FileId file_id(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return {};
  return {st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, st.st_size};
}

// What this process last read of the two files, and the registry they make.
struct State {
  fs::path root;
  FileId base;               // registry.json as read
  FileId journal;            // registry.journal as read (size: bytes seen)
  off_t journal_end = 0;     // just after the last whole line taken
  bool bound = false;        // the journal belongs to this registry.json
  size_t records = 0;        // lines taken from it
  std::shared_ptr<json> own; // the registry when this process made it (may change in place)
  std::shared_ptr<const json> view;
};
std::mutex g_state_mutex;
State g_state;

std::string read_from(const fs::path& path, off_t offset, off_t* size_out) {
  std::string bytes;
  *size_out = -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > offset) {
    bytes.resize(size_t(st.st_size - offset));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, offset + off_t(got));
      if (n <= 0)
        break;
      got += size_t(n);
    }
    bytes.resize(got);
  }
  *size_out = offset + off_t(bytes.size());
  ::close(fd);
  return bytes;
}

// The registry this process may change in place: its own copy, made now when
// it has none or when a reader still holds it.
json& owned(State& st) {
  // Held by the state twice (own and view) and by nobody else: no reader has it.
  if (!st.own || st.view.get() != st.own.get() || st.own.use_count() > 2) {
    st.own = std::make_shared<json>(*st.view);
    st.view = st.own;
  }
  return *st.own;
}

// Takes the whole lines of `bytes` (journal text read from st.journal_end):
// each a record applied in order; a line that is not one is skipped.
void take_lines(State& st, const std::string& bytes) {
  size_t pos = 0;
  for (;;) {
    const size_t nl = bytes.find('\n', pos);
    if (nl == std::string::npos)
      break;
    const std::string_view line(bytes.data() + pos, nl - pos);
    pos = nl + 1;
    if (line.empty())
      continue;
    json record = json::parse(line, nullptr, false);
    if (record.is_discarded() || !record.is_object())
      continue;
    (void)apply_record(owned(st), record);
    ++st.records;
  }
  st.journal_end += off_t(pos);
}

bool header_binds(const json& header, const json& base, off_t base_size) {
  const auto token = base.find("journal");
  return header.is_object() && token != base.end() && token->is_string() &&
         header.value("base", json()) == *token &&
         header.value("generation", json()) == base["generation"] &&
         header.value("size", json()) == json(base_size);
}

// Reads registry.json and its journal anew. Null when registry.json is missing
// or not a registry.
bool load(State& st, const fs::path& root) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const FileId base_id = file_id(root / kFile);
    auto base = read_doc(kFile);
    if (!base || !is_registry(*base))
      return false;
    off_t journal_size = -1;
    const FileId journal_id = file_id(root / kJournal);
    const std::string text = read_from(root / kJournal, 0, &journal_size);
    // registry.json replaced meanwhile (a fold): what was read may not belong
    // together.
    if (!(file_id(root / kFile) == base_id))
      continue;
    st = State{};
    st.root = root;
    st.base = base_id;
    st.view = base;
    st.journal = journal_id;
    st.journal.size = journal_size;
    const size_t nl = text.find('\n');
    if (nl != std::string::npos &&
        header_binds(json::parse(std::string_view(text).substr(0, nl), nullptr, false), *base,
                     base_id.size)) {
      st.bound = true;
      st.journal_end = off_t(nl + 1);
      take_lines(st, text.substr(nl + 1));
    }
    return true;
  }
  return false;
}

// Brings the state up to the files; false when registry.json is no registry.
bool refresh(State& st) {
  const fs::path& root = machine_root();
  const FileId base_id = file_id(root / kFile);
  const FileId journal_id = file_id(root / kJournal);
  if (st.view && st.root == root && st.base == base_id) {
    if (journal_id.ino == st.journal.ino && journal_id.size == st.journal.size)
      return true;
    if (st.bound && journal_id.ino == st.journal.ino && journal_id.size > st.journal.size) {
      off_t size = -1;
      const std::string tail = read_from(root / kJournal, st.journal_end, &size);
      if (size >= 0) {
        st.journal.size = size;
        take_lines(st, tail);
        return true;
      }
    }
  }
  return load(st, root);
}

std::string new_token() {
  std::random_device rd;
  char text[40];
  std::snprintf(text, sizeof text, "%08x%08x%08x", rd(), rd(), unsigned(::getpid()));
  return text;
}

// Writes the registry whole with a new journal token, then the journal that
// goes on from it. False when registry.json could not be written (the state
// must then be read anew).
bool fold(State& st, json& doc) {
  const fs::path& root = machine_root();
  sweep_stale_temporaries(kFile);
  sweep_stale_temporaries(kJournal);
  const std::string token = new_token();
  doc["journal"] = token;
  std::string text;
  try {
    text = doc.dump(-1, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception&) {
    text = doc.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  if (!write_file_atomic(root / kFile, text))
    return false;
  st.base = file_id(root / kFile);
  const json header = {{"base", token}, {"generation", doc["generation"]}, {"size", st.base.size}};
  st.bound = write_file_atomic(root / kJournal, header.dump() + "\n");
  st.journal = file_id(root / kJournal);
  st.journal_end = st.journal.size;
  st.records = 0;
  return true;
}

// Appends the record as one line of the journal; false when it could not.
bool append(State& st, const json& record) {
  const fs::path& root = machine_root();
  // A line cut short by a killed writer ends here, and is never taken.
  std::string line = st.journal.size != st.journal_end ? "\n" : "";
  line += record.dump(-1, ' ', false, json::error_handler_t::replace);
  line += '\n';
  const int fd = ::open((root / kJournal).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0)
    return false;
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0)
      break;
    done += size_t(n);
  }
  struct stat fst {};
  const bool ok = done == line.size() && ::fstat(fd, &fst) == 0;
  ::close(fd);
  if (!ok)
    return false;
  st.journal.size = fst.st_size;
  st.journal.mtime_ns = int64_t(fst.st_mtim.tv_sec) * 1000000000 + fst.st_mtim.tv_nsec;
  st.journal_end = fst.st_size;
  ++st.records;
  return true;
}

// Shared by every change: trims the change log to its newest entries.
void trim_changes(json& doc) {
  auto& changes = doc["changes"];
  if (changes.size() > kMaxChanges) {
    const size_t drop = changes.size() - kMaxChanges;
    const uint64_t last_dropped = changes[drop - 1][0].get<uint64_t>();
    changes.erase(changes.begin(), changes.begin() + std::ptrdiff_t(drop));
    doc["log_start"] = last_dropped + 1;
  }
}

} // namespace

std::shared_ptr<const json> snapshot() {
  {
    std::lock_guard g(g_state_mutex);
    if (refresh(g_state))
      return g_state.view;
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
  std::lock_guard g(g_state_mutex);
  if (refresh(g_state))
    return g_state.view;
  static const auto fallback = std::make_shared<const json>(empty_registry());
  return fallback;
}

Tree::Tree(const json& doc) : base_(doc), next_id_(doc["next_id"].get<uint64_t>()) {}

json* Tree::find(const std::string& folded) {
  if (auto it = keys_.find(folded); it != keys_.end())
    return it->second ? &*it->second : nullptr;
  const json* rec = find_key(base_, folded);
  if (!rec)
    return nullptr;
  return &*keys_.emplace(folded, *rec).first->second;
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
  const uint64_t id = next_id_++;
  auto& rec = keys_[parent + "\\" + folded_name];
  rec = key_record(id, name, owner, acl);
  changed_ = true;
  return *rec;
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
    keys_[p].reset();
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

json Tree::record() const {
  json keys = json::object();
  for (const auto& [path, rec] : keys_) {
    const json* before = find_key(base_, path);
    if (rec && before && *before == *rec)
      continue; // only looked at
    if (!rec && !before)
      continue;
    keys[path] = rec ? *rec : json();
  }
  json changes = json::array();
  for (const auto& [kind, path] : pending_)
    changes.push_back(json::array({std::string(1, kind), path}));
  return json{{"g", base_["generation"].get<uint64_t>() + 1},
              {"n", next_id_},
              {"k", std::move(keys)},
              {"c", std::move(changes)}};
}

json Tree::laid_out() const {
  json doc = base_;
  auto& keys = doc["keys"];
  for (const auto& [path, rec] : keys_) {
    if (rec)
      keys[path] = *rec;
    else
      keys.erase(path);
  }
  doc["next_id"] = next_id_;
  return doc;
}

bool apply_record(json& doc, const json& record) {
  const auto g = record.find("g");
  const auto n = record.find("n");
  const auto k = record.find("k");
  const auto c = record.find("c");
  if (g == record.end() || !g->is_number_unsigned() || n == record.end() ||
      !n->is_number_unsigned() || k == record.end() || !k->is_object() || c == record.end() ||
      !c->is_array())
    return false;
  const uint64_t gen = g->get<uint64_t>();
  if (gen != doc["generation"].get<uint64_t>() + 1)
    return false;
  for (const auto& [path, rec] : k->items())
    if (rec.is_null() ? (path == "HKLM" || path == "HKU") : !is_key_record(rec))
      return false; // a registry keeps its two hives
  for (const auto& e : *c)
    if (!e.is_array() || e.size() != 2 || !e[0].is_string() || !e[1].is_string())
      return false;
  auto& keys = doc["keys"];
  for (const auto& [path, rec] : k->items()) {
    if (rec.is_null())
      keys.erase(path);
    else
      keys[path] = rec;
  }
  doc["generation"] = gen;
  doc["next_id"] = *n;
  for (const auto& e : *c)
    doc["changes"].push_back(json::array({gen, e[0], e[1]}));
  trim_changes(doc);
  return true;
}

uint32_t mutate(const std::function<uint32_t(Tree&)>& change) {
  (void)snapshot(); // a missing or corrupt registry.json is made anew first
  uint32_t code = 0;
  with_lock(kFile, [&] {
    sweep_stale_temporaries(kFile);
    sweep_stale_temporaries(kJournal);
    // Under the registry's lock no other writer changes the files, so the
    // registry read now stays current while the change runs (without the
    // state's mutex: the change may read the registry itself).
    std::shared_ptr<const json> before;
    {
      std::lock_guard g(g_state_mutex);
      if (refresh(g_state))
        before = g_state.view;
    }
    if (!before) {
      code = platform::ERROR_REGISTRY_IO_FAILED_CODE;
      return;
    }
    json record;
    {
      Tree tree(*before);
      code = change(tree);
      if (code != 0 || !tree.changed())
        return;
      record = tree.record();
    }
    before.reset();
    std::lock_guard g(g_state_mutex);
    State& st = g_state;
    if (!refresh(st)) {
      code = platform::ERROR_REGISTRY_IO_FAILED_CODE;
      return;
    }
    if (st.bound && st.records < kFoldRecords && st.journal_end < kFoldBytes) {
      if (!append(st, record)) {
        st = State{};
        code = platform::ERROR_REGISTRY_IO_FAILED_CODE;
        return;
      }
      (void)apply_record(owned(st), record);
      return;
    }
    json& doc = owned(st);
    (void)apply_record(doc, record);
    if (!fold(st, doc)) {
      st = State{};
      code = platform::ERROR_REGISTRY_IO_FAILED_CODE;
    }
  });
  return code;
}

bool replace_registry(json fresh) {
  bool written = false;
  with_lock(kFile, [&] {
    std::lock_guard g(g_state_mutex);
    State& st = g_state;
    uint64_t gen = 0;
    if (refresh(st))
      gen = (*st.view)["generation"].get<uint64_t>();
    fresh["generation"] = gen + 1;
    fresh["changes"] =
        json::array({json::array({gen + 1, "d", "HKLM"}), json::array({gen + 1, "d", "HKU"})});
    st.own = std::make_shared<json>(std::move(fresh));
    st.view = st.own;
    written = fold(st, *st.own);
    if (!written)
      st = State{};
  });
  return written;
}

void forget_registry_state() {
  std::lock_guard g(g_state_mutex);
  g_state = State{};
}

} // namespace sim::regstore
