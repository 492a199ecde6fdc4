#pragma once
// The registry stand-in's view of the handle types' private parts.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/registry.hpp"

namespace platform::reg {

struct Watch::State {
  std::string where; // the watched key's folded path
  uint64_t seen = 0; // the registry generation already looked at
  // The machine folder's change notification that a waiting watcher sleeps on
  // (an inotify descriptor and its watch; -1 while there is none).
  int notify_fd = -1;
  int notify_wd = -1;
  std::string notify_root; // the folder `notify_wd` watches
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State();
};

// What a simulated handle holds: the key's unique id, so that a deleted and
// recreated key is told apart.
struct Key::Handle {
  uint64_t id = 0;
};

struct KeyAccess {
  static Key make(Hive hive, std::string path, uint32_t access, uint64_t id) {
    Key k;
    k.hive_ = hive;
    k.path_ = std::move(path);
    k.access_ = access;
    k.handle_ = std::make_unique<Key::Handle>(Key::Handle{id});
    return k;
  }
  static uint64_t id(const Key& k) { return k.handle_ ? k.handle_->id : 0; }
  static void set_state(Watch& w, std::unique_ptr<Watch::State> s) { w.state_ = std::move(s); }
};

} // namespace platform::reg
