// The text and number forms of registry values, over the typed calls: the
// same on every backend.
#include "platform/registry.hpp"
#include "platform/text.hpp"

namespace platform::reg {

OsResult<std::string> query_text(const Key& key, const std::string& name) {
  auto v = query_value(key, name);
  if (!v)
    return fail(v.error());
  if (v->type != REG_SZ_TYPE && v->type != REG_EXPAND_SZ_TYPE)
    return os_fail(ERROR_INVALID_PARAMETER_CODE);
  return utf16le_text(v->data);
}

OsStatus set_text(const Key& key, const std::string& name, const std::string& text) {
  return set_value(key, name, REG_SZ_TYPE, utf16le_bytes(text, true));
}

OsStatus set_multi_text(const Key& key, const std::string& name,
                        const std::vector<std::string>& texts) {
  std::vector<uint8_t> data;
  for (const auto& t : texts) {
    auto b = utf16le_bytes(t, true);
    data.insert(data.end(), b.begin(), b.end());
  }
  data.push_back(0);
  data.push_back(0);
  return set_value(key, name, REG_MULTI_SZ_TYPE, data);
}

OsStatus set_dword(const Key& key, const std::string& name, uint32_t value) {
  return set_value(
      key, name, REG_DWORD_TYPE,
      {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)});
}

} // namespace platform::reg
