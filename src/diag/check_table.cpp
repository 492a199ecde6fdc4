#include "diag/check_table.hpp"

namespace aurvik {

const CheckEntry* find_check(std::string_view code) {
  for (const auto& entry : CHECK_TABLE)
    if (entry.code == code)
      return &entry;
  return nullptr;
}

} // namespace aurvik
