// The engine-text check and the dB reader take any bytes: the check never lets
// through a text over the size limit, and a value it reads is always finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sound/db_value.hpp"
#include "sound/engine_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto checked = aurvik::check_engine_config(text);
  if (checked.ok() && size > aurvik::ENGINE_CONFIG_MAX_BYTES)
    std::abort();
  if (const auto db = aurvik::parse_db_value(text); db && !std::isfinite(*db))
    std::abort();
  return 0;
}
