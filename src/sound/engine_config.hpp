#pragma once
// The one writer of the equalizer engine's configuration: it checks the text
// the interface composed, stores it as the engine's include file aurvik.txt,
// and makes the engine's config.txt the fixed header that includes it, keeping
// a one-time copy of what the user had there before.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "engine_setup/engine_files.hpp"
#include "platform/result.hpp"

namespace aurvik {

inline constexpr size_t ENGINE_CONFIG_MAX_BYTES = 4096;

// The check of a text alone, in the writer's order: size, then every line's
// preamp and gain. The first failure's text.
platform::Status<std::string> check_engine_config(std::string_view text);

// Checks the text and writes it; nothing is written when a check fails or the
// engine is not installed. Inside the desktop program the caller holds
// config_write_lock(). `include_written`, when given, is set once aurvik.txt
// holds the text, also when a later step fails: the engine already reads it.
platform::Status<std::string> write_engine_config(std::string_view text,
                                                  bool* include_written = nullptr);

// The process-wide lock that puts the configuration writes of the desktop
// program one after the other.
std::mutex& config_write_lock();

} // namespace aurvik
