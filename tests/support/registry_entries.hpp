#pragma once
// The entries of a registry walk in which every index is expected to read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry.hpp"

namespace regtest {

template <class T>
std::vector<T> all_entries(const platform::OsResult<std::vector<platform::OsResult<T>>>& walk) {
  std::vector<T> out;
  EXPECT_TRUE(walk) << (walk ? "" : walk.error().text());
  if (!walk)
    return out;
  for (size_t i = 0; i < walk->size(); ++i) {
    const auto& entry = (*walk)[i];
    EXPECT_TRUE(entry) << "index " << i << ": " << (entry ? "" : entry.error().text());
    if (entry)
      out.push_back(*entry);
  }
  return out;
}

} // namespace regtest
