// The engine-text check and the dB reader take any bytes: the check never lets
// through a text over the size limit, and the reader gives not-a-number only
// for a text that spells it (a number too large for a float reads as infinity,
// which the callers refuse on their own).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sound/db_value.hpp"
#include "sound/engine_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto checked = aurvik::check_engine_config(text);
  if (checked.ok() && size > aurvik::ENGINE_CONFIG_MAX_BYTES)
    std::abort();
  if (const auto db = aurvik::parse_db_value(text); db && std::isnan(*db)) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (lower.find("nan") == std::string::npos)
      std::abort();
  }
  return 0;
}
