#include "common/unicode_space.hpp"

#include <cstdint>

namespace common {

size_t decode_utf8_at(std::string_view text, size_t i, char32_t& c) {
  const auto b0 = uint8_t(text[i]);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  size_t len = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0)
    len = 2, cp = b0 & 0x1F;
  else if ((b0 & 0xF0) == 0xE0)
    len = 3, cp = b0 & 0x0F;
  else if ((b0 & 0xF8) == 0xF0)
    len = 4, cp = b0 & 0x07;
  c = 0xFFFF;
  if (len == 0 || i + len > text.size())
    return 1;
  for (size_t k = 1; k < len; ++k) {
    const auto b = uint8_t(text[i + k]);
    if ((b & 0xC0) != 0x80)
      return 1;
    cp = (cp << 6) | (b & 0x3F);
  }
  c = cp;
  return len;
}

namespace {

size_t decode_at(std::string_view text, size_t i, char32_t& c) {
  return decode_utf8_at(text, i, c);
}

// Length of the white-space character that ends at text[end-1], or 0.
size_t space_before(std::string_view text, size_t end) {
  for (size_t len = 1; len <= 4 && len <= end; ++len) {
    const auto b = uint8_t(text[end - len]);
    if ((b & 0xC0) == 0x80)
      continue; // a continuation byte: the sequence starts further back
    char32_t c = 0;
    if (decode_at(text, end - len, c) == len && is_unicode_space(c))
      return len;
    return 0;
  }
  return 0;
}

} // namespace

bool is_unicode_space(char32_t c) {
  switch (c) {
  case 0x09:
  case 0x0A:
  case 0x0B:
  case 0x0C:
  case 0x0D:
  case 0x20:
  case 0x85:
  case 0xA0:
  case 0x1680:
  case 0x2000:
  case 0x2001:
  case 0x2002:
  case 0x2003:
  case 0x2004:
  case 0x2005:
  case 0x2006:
  case 0x2007:
  case 0x2008:
  case 0x2009:
  case 0x200A:
  case 0x2028:
  case 0x2029:
  case 0x202F:
  case 0x205F:
  case 0x3000:
    return true;
  default:
    return false;
  }
}

std::string_view trim_unicode_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t c = 0;
    const size_t len = decode_at(text, begin, c);
    if (!is_unicode_space(c))
      break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    const size_t len = space_before(text, end);
    if (len == 0)
      break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_space(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0, word_start = std::string_view::npos;
  while (i < text.size()) {
    char32_t c = 0;
    const size_t len = decode_at(text, i, c);
    if (is_unicode_space(c)) {
      if (word_start != std::string_view::npos)
        words.push_back(text.substr(word_start, i - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = i;
    }
    i += len;
  }
  if (word_start != std::string_view::npos)
    words.push_back(text.substr(word_start));
  return words;
}

} // namespace common
