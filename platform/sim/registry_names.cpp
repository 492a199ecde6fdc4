/*
 * Turns registry names into upper-case UTF-8, so that names differing only in case give the same
 * bytes. The fold decodes each character, maps it through a table of code point ranges and encodes
 * it again; the comparison uses the fold only when a plain ASCII pass can't decide. The store
 * keeps folded paths as keys in its files and orders subkeys by folded name, so a changed mapping
 * can leave keys already on disk unfindable.
 */
#include "registry_names.hpp"

#include "platform/text.hpp"

#include <cstdint>

namespace sim::regstore {
namespace {

// Upper-case of one code point, as far as Windows' table goes for the scripts
// a device or program name plausibly uses (Latin, Greek, Cyrillic, Armenian,
// full-width Latin).
uint32_t upper(uint32_t c) {
  if (c >= 'a' && c <= 'z')
    return c - 32;
  if (c < 0xE0)
    return c;
  if (c <= 0xFE)
    return c == 0xF7 ? c : c - 0x20;
  if (c == 0xFF)
    return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // In these two runs the capitals are the odd code points: 0x13A gives 0x139, while elsewhere
    // in the block 0x101 gives 0x100.
    const bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // Outside the pairing: by parity alone 0x131 would become 0x130, and 0x149 would become 0x148.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
      return c;
    if (odd_upper)
      return (c % 2 == 0) ? c - 1 : c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  // Final sigma shares its capital with 0x3C3; subtracting 0x20 would give 0x3A2 instead.
  if (c >= 0x3B1 && c <= 0x3CB)
    return c == 0x3C2 ? 0x3A3 : c - 0x20;
  if (c == 0x3AC)
    return 0x386;
  if (c >= 0x3AD && c <= 0x3AF)
    return c - 0x25;
  if (c == 0x3CC)
    return 0x38C;
  if (c == 0x3CD || c == 0x3CE)
    return c - 0x3F;
  if (c >= 0x430 && c <= 0x44F)
    return c - 0x20;
  if (c >= 0x450 && c <= 0x45F)
    return c - 0x50;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
    return (c % 2 == 1) ? c - 1 : c;
  if (c >= 0x4C1 && c <= 0x4CE)
    return (c % 2 == 0) ? c - 1 : c;
  if (c >= 0x561 && c <= 0x586)
    return c - 0x30;
  if (c >= 0xFF41 && c <= 0xFF5A)
    return c - 0x20;
  return c;
}

} // namespace

std::string fold(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = uint8_t(s[i]);
    if (b0 < 0x80) {
      out.push_back((b0 >= 'a' && b0 <= 'z') ? char(b0 - 32) : char(b0));
      ++i;
      continue;
    }
    // Names reach here as valid UTF-8 (they come from UTF-16 on Windows);
    // anything else is kept byte for byte.
    int len = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + size_t(len) > s.size()) {
      out.push_back(char(b0));
      ++i;
      continue;
    }
    uint32_t cp = len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      const auto b = uint8_t(s[i + size_t(k)]);
      if ((b & 0xC0) != 0x80)
        ok = false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Only the lead byte is copied, so the bytes after it are examined afresh: C3 61 gives C3 41.
    if (!ok) {
      out.push_back(char(b0));
      ++i;
      continue;
    }
    platform::append_utf8(out, upper(cp));
    i += size_t(len);
  }
  return out;
}

// An ASCII mismatch before any non-ASCII byte settles the answer without building strings, since
// fold maps ASCII byte for byte.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() == b.size()) {
    bool ascii_equal = true;
    for (size_t i = 0; i < a.size(); ++i) {
      auto x = uint8_t(a[i]), y = uint8_t(b[i]);
      if (x >= 0x80 || y >= 0x80) {
        ascii_equal = false;
        break;
      }
      if (x >= 'a' && x <= 'z')
        x -= 32;
      if (y >= 'a' && y <= 'z')
        y -= 32;
      if (x != y)
        return false;
    }
    if (ascii_equal)
      return true;
  }
  return fold(a) == fold(b);
}

} // namespace sim::regstore
