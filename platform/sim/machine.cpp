#include "machine.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "registry_store.hpp"
#include "sim_machine.hpp"

namespace fs = std::filesystem;

namespace sim {
namespace {

// Recursive: creating a machine on first use writes its parts through the
// machine's own functions, which ask for the root again on the same thread.
std::recursive_mutex g_root_mutex;
fs::path g_root;
bool g_root_ready = false;

// The default machine lives in the user's own data folder, never in a shared
// one: in a folder such as /tmp another local user could lay out a machine
// first, with stand-in tools of their own that this user's program would run.
// A folder named by a relative path is no folder of the user's either.
fs::path default_root() {
  auto absolute = [](const char* name) -> std::optional<fs::path> {
    const char* v = std::getenv(name);
    if (!v || !*v || !fs::path(v).is_absolute())
      return std::nullopt;
    return fs::path(v);
  };
  if (auto xdg = absolute("XDG_DATA_HOME"))
    return *xdg / "aurvik" / "machine";
  if (auto home = absolute("HOME"))
    return *home / ".local" / "share" / "aurvik" / "machine";
  std::fprintf(stderr, "aurvik: no simulated machine: AURVIK_MACHINE is not set, and neither HOME "
                       "nor XDG_DATA_HOME names a folder of your own for the default machine; set "
                       "one of them to an absolute path\n");
  std::fflush(stderr);
  ::_exit(1);
}

struct CachedDoc {
  ino_t ino = 0;
  int64_t mtime_ns = -1;
  off_t size = -1;
  std::shared_ptr<const json> doc;
};
std::mutex g_cache_mutex;
std::map<std::string, CachedDoc> g_cache;

// Thread-level exclusion on top of the file lock: flock() on separate
// descriptors already excludes threads, this keeps one process fair.
std::mutex g_lock_table_mutex;
std::map<std::string, std::unique_ptr<std::recursive_mutex>> g_lock_table;

std::recursive_mutex& local_lock(const std::string& name) {
  std::lock_guard g(g_lock_table_mutex);
  auto& m = g_lock_table[name];
  if (!m)
    m = std::make_unique<std::recursive_mutex>();
  return *m;
}

thread_local std::map<std::string, int> t_held; // re-entrancy of with_lock per thread

// Documents whose stale temporaries this process has cleared (once per
// document and machine: a writer killed midway leaves its "<name>.tmp.*").
std::mutex g_swept_mutex;
std::set<std::string> g_swept;

// Under the document's lock no other writer of it is between its write and
// its rename, so every temporary of the name belongs to a writer that ended.
void sweep_temporaries(const fs::path& root, const std::string& name) {
  {
    std::lock_guard g(g_swept_mutex);
    if (!g_swept.insert(name).second)
      return;
  }
  const std::string prefix = name + ".tmp.";
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    std::error_code type_ec;
    if (file.starts_with(prefix) && it->is_regular_file(type_ec))
      ::unlink(it->path().c_str());
  }
}

std::shared_ptr<const json> parse_file(const fs::path& path, const std::string& name,
                                       struct stat* st_out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return nullptr;
  }
  if (st_out)
    *st_out = st;
  std::string bytes;
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  json doc = json::parse(bytes, nullptr, false);
  if (doc.is_discarded()) {
    report_corrupt(name, "not valid JSON");
    return nullptr;
  }
  return std::make_shared<const json>(std::move(doc));
}

// Makes a document what parsing its text gives: a parser reads every
// non-negative integer as unsigned, and non-finite numbers were written as null.
void as_parsed(json& j) {
  switch (j.type()) {
  case json::value_t::object:
  case json::value_t::array:
    for (auto& e : j)
      as_parsed(e);
    break;
  case json::value_t::number_integer:
    if (j.get<int64_t>() >= 0)
      j = j.get<uint64_t>();
    break;
  case json::value_t::number_float:
    if (!std::isfinite(j.get<double>()))
      j = nullptr;
    break;
  default:
    break;
  }
}

} // namespace

const fs::path& machine_root() {
  std::lock_guard g(g_root_mutex);
  if (!g_root_ready) {
    const char* env = std::getenv("AURVIK_MACHINE");
    g_root = (env && *env) ? fs::path(env) : default_root();
    std::error_code ec;
    g_root = fs::absolute(g_root, ec);
    g_root_ready = true;
    if (!fs::exists(g_root / "registry.json", ec)) {
      // First use: lay out a realistic default machine.
      create_machine(g_root, Scenario{});
    }
  }
  return g_root;
}

void reset_machine_cache() {
  {
    std::lock_guard g(g_root_mutex);
    g_root_ready = false;
  }
  {
    std::lock_guard g(g_swept_mutex);
    g_swept.clear();
  }
  {
    std::lock_guard g(g_cache_mutex);
    g_cache.clear();
  }
  regstore::forget_registry_state();
}

std::shared_ptr<const json> read_doc(const std::string& name) {
  const fs::path path = machine_root() / name;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return nullptr;
  const int64_t mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  {
    std::lock_guard g(g_cache_mutex);
    auto it = g_cache.find(name);
    if (it != g_cache.end() && it->second.ino == st.st_ino && it->second.mtime_ns == mtime &&
        it->second.size == st.st_size)
      return it->second.doc;
  }
  struct stat real {};
  auto doc = parse_file(path, name, &real);
  if (!doc)
    return nullptr;
  std::lock_guard g(g_cache_mutex);
  g_cache[name] =
      CachedDoc{real.st_ino, int64_t(real.st_mtim.tv_sec) * 1000000000 + real.st_mtim.tv_nsec,
                real.st_size, doc};
  return doc;
}

void with_lock(const std::string& name, const std::function<void()>& fn) {
  if (t_held[name] > 0) { // already held by this thread
    fn();
    return;
  }
  std::lock_guard local(local_lock(name));
  const fs::path dir = machine_root() / "locks";
  std::error_code ec;
  fs::create_directories(dir, ec);
  int fd = ::open((dir / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ++t_held[name];
  struct Release {
    int fd;
    std::string name;
    ~Release() {
      --t_held[name];
      if (fd >= 0) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
      }
    }
  } release{fd, name};
  fn();
}

void sweep_stale_temporaries(const std::string& name) { sweep_temporaries(machine_root(), name); }

bool write_file_atomic(const fs::path& path, const std::string& bytes) {
  const fs::path tmp = path.string() + ".tmp." + std::to_string(::getpid()) + "." +
                       std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool update_doc(const std::string& name, const std::function<bool(json&)>& change) {
  bool written = false;
  with_lock(name, [&] {
    const fs::path path = machine_root() / name;
    auto current = read_doc(name);
    json doc = current ? *current : json();
    if (!change(doc))
      return;
    sweep_temporaries(path.parent_path(), path.filename().string());
    // The next read in this process need not parse what it just wrote: the
    // document is cached under the identity of the file now in place (still
    // under the lock, so it is ours), provided it reads back the same.
    bool exact = true;
    std::string text;
    try {
      text = doc.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
      exact = false; // invalid UTF-8 is replaced in the file
      text = doc.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    written = write_file_atomic(path, text);
    struct stat st {};
    if (written && exact && ::stat(path.c_str(), &st) == 0) {
      as_parsed(doc);
      std::lock_guard g(g_cache_mutex);
      g_cache[name] =
          CachedDoc{st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                    st.st_size, std::make_shared<const json>(std::move(doc))};
    }
  });
  return written;
}

void report_corrupt(const std::string& name, const std::string& why) {
  const fs::path path = machine_root() / name;
  std::error_code ec;
  fs::rename(path, path.string() + ".corrupt", ec);
  std::fprintf(stderr,
               "simulated machine: %s is corrupt (%s); it is recreated, saved as %s.corrupt\n",
               path.c_str(), why.c_str(), path.filename().c_str());
}

double time_scale() {
  static const double scale = [] {
    auto s = read_doc("settings.json");
    if (s && s->is_object() && s->contains("time_scale") && (*s)["time_scale"].is_number()) {
      double v = (*s)["time_scale"].get<double>();
      if (v > 0)
        return v;
    }
    return 1.0;
  }();
  return scale;
}

uint32_t forced_fault(const std::string& name) {
  auto s = read_doc("settings.json");
  if (!s || !s->is_object())
    return 0;
  auto f = s->find("faults");
  if (f == s->end() || !f->is_object())
    return 0;
  auto it = f->find(name);
  if (it == f->end() || !it->is_number_unsigned())
    return 0;
  return it->get<uint32_t>();
}

std::map<uint32_t, uint32_t> forced_index_faults(const std::string& call) {
  std::map<uint32_t, uint32_t> out;
  auto s = read_doc("settings.json");
  if (!s || !s->is_object())
    return out;
  auto f = s->find("faults");
  if (f == s->end() || !f->is_object())
    return out;
  const std::string prefix = call + ":";
  for (auto it = f->begin(); it != f->end(); ++it) {
    const std::string& name = it.key();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        !it->is_number_unsigned())
      continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    out[uint32_t(std::stoul(digits))] = it->get<uint32_t>();
  }
  return out;
}

void append_log(const std::string& file, const std::string& line) {
  with_lock("log-" + file, [&] {
    const fs::path dir = machine_root() / "log";
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::ofstream out(dir / file, std::ios::app | std::ios::binary);
    out << line << '\n';
  });
}

} // namespace sim
