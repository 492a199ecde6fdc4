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
};

struct KeyAccess {
  static Key make(Hive hive, std::string path, uint32_t access, uint64_t id) {
    Key k;
    k.hive_ = hive;
    k.path_ = std::move(path);
    k.access_ = access;
    k.id_ = id;
    k.valid_ = true;
    return k;
  }
  static uint64_t id(const Key& k) { return k.id_; }
  static void set_state(Watch& w, std::unique_ptr<Watch::State> s) { w.state_ = std::move(s); }
};

} // namespace platform::reg
