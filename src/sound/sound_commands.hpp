#pragma once
// The interface's engine commands: sound_apply writes a configuration text,
// sound_status says whether the engine is installed and where it is active.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace aurvik {

struct SoundStatus {
  bool installed = false;
  std::vector<std::string> devices; // display names of active devices carrying the engine
};
// {"installed": ..., "devices": [...]}, in that order.
nlohmann::ordered_json to_json(const SoundStatus& status);

// Body of the task command sound_apply {config}: writes the text under the
// configuration-write lock; null, or the writer's error text unchanged.
// `order` is the call's place in the order the page sent its calls: a text
// older than the last one written is not written (a newer one stands) and is
// answered null, so the engine always ends on the page's newest curve.
platform::Result<nlohmann::json, std::string> sound_apply(uint64_t order,
                                                          const std::string& config);

// Body of the inline command sound_status. Never fails.
SoundStatus read_sound_status();
nlohmann::ordered_json sound_status();

} // namespace aurvik
