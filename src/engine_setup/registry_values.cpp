#include "engine_setup/registry_values.hpp"

#include <algorithm>

#include "platform/text.hpp"

namespace reg = platform::reg;

namespace aurvik {

std::string decode_utf16_lossy(const std::vector<uint8_t>& data) {
  std::u16string units;
  units.reserve(data.size() / 2);
  for (size_t i = 0; i + 1 < data.size(); i += 2)
    units.push_back(char16_t(data[i] | (data[i + 1] << 8)));
  return platform::utf16_to_utf8(units.data(), units.size());
}

std::optional<std::string> value_text(const reg::Value& value) {
  if (value.type != reg::REG_SZ_TYPE && value.type != reg::REG_EXPAND_SZ_TYPE &&
      value.type != reg::REG_MULTI_SZ_TYPE)
    return std::nullopt;
  std::string text = decode_utf16_lossy(value.data);
  while (!text.empty() && text.back() == '\0')
    text.pop_back();
  if (value.type == reg::REG_MULTI_SZ_TYPE)
    std::replace(text.begin(), text.end(), '\0', '\n');
  return text;
}

std::optional<uint32_t> value_number(const reg::Value& value) {
  if (value.data.size() != 4)
    return std::nullopt;
  const auto& d = value.data;
  if (value.type == reg::REG_DWORD_TYPE)
    return uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
  if (value.type == reg::REG_DWORD_BIG_ENDIAN_TYPE)
    return uint32_t(d[3]) | uint32_t(d[2]) << 8 | uint32_t(d[1]) << 16 | uint32_t(d[0]) << 24;
  return std::nullopt;
}

std::optional<std::string> value_text_form(const reg::Value& value) {
  if (auto text = value_text(value))
    return text;
  const auto& d = value.data;
  if (value.type == reg::REG_DWORD_TYPE) {
    if (d.size() != 4)
      return std::nullopt;
    return std::to_string(*value_number(value));
  }
  if (value.type == reg::REG_QWORD_TYPE) {
    if (d.size() != 8)
      return std::nullopt;
    uint64_t n = 0;
    for (size_t i = 8; i-- > 0;)
      n = n << 8 | d[i];
    return std::to_string(n);
  }
  std::string out = "[";
  for (size_t i = 0; i < d.size(); ++i) {
    if (i)
      out += ", ";
    out += std::to_string(d[i]);
  }
  out += "]";
  return out;
}

std::optional<std::string> read_text(const reg::Key& key, const std::string& name) {
  auto v = reg::query_value(key, name);
  if (!v)
    return std::nullopt;
  return value_text(*v);
}

std::optional<uint32_t> read_number(const reg::Key& key, const std::string& name) {
  auto v = reg::query_value(key, name);
  if (!v)
    return std::nullopt;
  return value_number(*v);
}

std::optional<std::vector<uint8_t>> read_raw(const reg::Key& key, const std::string& name) {
  auto v = reg::query_value(key, name);
  if (!v)
    return std::nullopt;
  return std::move(v->data);
}

std::optional<reg::Key> open_subkey(const reg::Key& parent, const std::string& name) {
  auto k = reg::open_key(parent, name, KEY_READ_64);
  if (!k)
    return std::nullopt;
  return std::move(*k);
}

platform::OsResult<reg::Key> open_hklm_key(const std::string& path, uint32_t access) {
  return reg::open_key(reg::Hive::LocalMachine, path, access | reg::KEY_WOW64_64KEY_ACCESS);
}

std::string unicode_lower_for_ascii_search(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      out.push_back(char(c - 'A' + 'a'));
    } else if (text.compare(i, 3, "\xE2\x84\xAA") == 0) { // U+212A KELVIN SIGN
      out.push_back('k');
      i += 2;
    } else if (text.compare(i, 2, "\xC4\xB0") == 0) { // U+0130
      out.append("i\xCC\x87");
      i += 1;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

} // namespace aurvik
