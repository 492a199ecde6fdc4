#pragma once
// The registry surgery that puts the equalizer engine onto one playback
// device and takes it off again, and the cleaning of other makers' effects.
// Everything works on HKLM in the 64-bit view and runs in the elevated set-up
// process, one device at a time; nothing here logs.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.hpp"
#include "platform/result.hpp"

namespace aurvik {

using TextStatus = platform::Status<std::string>;
template <class T> using TextResult = platform::Result<T, std::string>;

// The engine's per-device entry; a device's is this + "\" + id.
inline constexpr const char* CHILD_APOS_KEY = "SOFTWARE\\EqualizerAPO\\Child APOs";

// Saved slot values: the slot had no effect of its own (or held the engine),
// or the device had no FxProperties key at all.
inline constexpr const char* SAVED_NO_VALUE = "!VALUE";
inline constexpr const char* SAVED_NO_KEY = "!KEY";
inline constexpr const char* SAVED_PREFIX = "Saved ";
inline constexpr const char* ATTACH_DID_NOT_STICK = "attach did not stick";

// The slot pair that receives the engine, chosen anew at every attach.
enum class FxLayout { PrePost, StreamMode, StreamEndpoint };
const char* fx_layout_name(FxLayout layout);

std::string device_key_path(const std::string& id);
std::string fx_properties_path(const std::string& id);
std::string child_entry_path(const std::string& id);

// Exactly 38 characters, equal to one of the engine's class ids without
// regard to ASCII case.
bool is_engine_class_id(std::string_view text);

TextStatus attach_device(const std::string& id);
TextStatus detach_device(const std::string& id);
// Strips every effect that is not the engine's (speakers excepted); the
// number of changes.
TextResult<uint32_t> clean_device(const std::string& id);

// The value can be read and is not an engine class id (a value of another
// type, or an empty text, is a foreign effect).
bool fx_slot_has_foreign_effect(const platform::reg::Key& fx_properties, const std::string& name);
// The device's form factor (plain or big-endian double word) is 1.
bool is_speakers_form_factor(const platform::reg::Key& device);

} // namespace aurvik
