#pragma once
// How the device and engine queries read registry values: as text, as a
// number or raw, by fixed rules, so every caller sees the same answer for a
// value of an unexpected type or length.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/registry.hpp"

namespace aurvik {

// Every key here is opened for reading in the 64-bit view.
constexpr uint32_t KEY_READ_64 =
    platform::reg::KEY_READ_ACCESS | platform::reg::KEY_WOW64_64KEY_ACCESS;

// UTF-16LE data as UTF-8: an odd last byte is dropped, unpaired surrogates
// become U+FFFD, zero units are kept.
std::string decode_utf16_lossy(const std::vector<uint8_t>& data);

// Text of a REG_SZ, REG_EXPAND_SZ (not expanded) or REG_MULTI_SZ value, with
// trailing zeros removed and, for REG_MULTI_SZ, the zeros between its texts
// turned into line feeds. Any other type gives no text.
std::optional<std::string> value_text(const platform::reg::Value& value);
// A REG_DWORD of exactly 4 bytes (little-endian) or a REG_DWORD_BIG_ENDIAN of
// exactly 4 bytes; anything else gives no number.
std::optional<uint32_t> value_number(const platform::reg::Value& value);
// The form in which a search over all values of a key sees a value: strings as
// value_text gives them, a 4-byte DWORD and an 8-byte QWORD in decimal, any
// other value as its bytes ("[1, 0, 255]"). A DWORD or QWORD of another length
// has no such form.
std::optional<std::string> value_text_form(const platform::reg::Value& value);

// The same rules on a named value of an open key; a missing or unreadable
// value gives nothing.
std::optional<std::string> read_text(const platform::reg::Key& key, const std::string& name);
std::optional<uint32_t> read_number(const platform::reg::Key& key, const std::string& name);
std::optional<std::vector<uint8_t>> read_raw(const platform::reg::Key& key,
                                             const std::string& name);

// Opens a subkey for reading, or nothing.
std::optional<platform::reg::Key> open_subkey(const platform::reg::Key& parent,
                                              const std::string& name);
// A key under HKEY_LOCAL_MACHINE in the 64-bit view with the given access, or
// the system's error.
platform::OsResult<platform::reg::Key> open_hklm_key(const std::string& path, uint32_t access);

// Lower case by the full Unicode mapping, as far as it matters for finding
// ASCII words in the result: ASCII letters, KELVIN SIGN (to "k") and LATIN
// CAPITAL LETTER I WITH DOT ABOVE (to "i" and a combining dot); every other
// character is left alone, since its lower case is never ASCII.
std::string unicode_lower_for_ascii_search(std::string_view text);

} // namespace aurvik
