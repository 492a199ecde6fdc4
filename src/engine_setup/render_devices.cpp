#include "engine_setup/render_devices.hpp"

#include <algorithm>
#include <functional>

#include "common/ascii.hpp"
#include "common/unicode_space.hpp"
#include "engine_setup/blocked_list.hpp"
#include "engine_setup/machine_data.hpp"
#include "engine_setup/registry_values.hpp"
#include "platform/text.hpp"

namespace reg = platform::reg;

namespace aurvik {
namespace {

// RegEnumKeyExW is called with a buffer of this many UTF-16 units.
constexpr size_t DEVICE_NAME_BUFFER_UNITS = 2048;

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

// Calls fn(id, device key) for every device key that can be opened.
// The callee may keep the device's key by moving it away.
void for_each_device(const std::function<void(const std::string&, reg::Key&)>& fn) {
  auto [opened, root] = open_render_key();
  if (!opened)
    return;
  for (const std::string& id : render_device_ids(root)) {
    auto key = open_subkey(root, id);
    if (key)
      fn(id, *key);
  }
}

std::optional<std::pair<bool, bool>> device_fx_slots(const reg::Key& device) {
  auto fx = open_subkey(device, "FxProperties");
  if (!fx)
    return std::nullopt;
  return read_fx_slots(*fx);
}

// True when any value of the device's FxProperties passes the test.
template <class Test> bool any_fx_value(const reg::Key& device, Test test) {
  auto fx = open_subkey(device, "FxProperties");
  if (!fx)
    return false;
  auto values = reg::enum_values(*fx);
  if (!values)
    return false;
  for (const auto& v : *values)
    if (v && test(v->value)) // a value that does not enumerate is passed over
      return true;
  return false;
}

// Text scan: a text value of FxProperties (any name) contains a class id.
bool fx_text_holds_engine(const reg::Key& device) {
  return any_fx_value(device, [](const reg::Value& value) {
    auto text = value_text(value);
    if (!text)
      return false;
    const std::string upper = common::ascii_upper(*text);
    return contains(upper, ENGINE_CLSID_FIRST) || contains(upper, ENGINE_CLSID_SECOND);
  });
}

// Data scan: the raw data of any FxProperties value, read as UTF-16, holds
// the first class id (so a binary copy of the id counts too).
bool fx_data_holds_engine(const reg::Key& device) {
  return any_fx_value(device, [](const reg::Value& value) {
    return contains(common::ascii_upper(decode_utf16_lossy(value.data)), ENGINE_CLSID_FIRST);
  });
}

} // namespace

std::pair<bool, reg::Key> open_render_key() {
  auto key = open_hklm_key(RENDER_ROOT, KEY_READ_64);
  if (!key)
    return {false, reg::Key{}};
  return {true, std::move(*key)};
}

std::vector<std::string> render_device_ids(const reg::Key& root) {
  std::vector<std::string> ids;
  auto names = reg::enum_subkeys(root);
  if (!names)
    return ids;
  for (auto& entry : *names) {
    // An index that does not enumerate, a name that does not fit the buffer,
    // or one that was not valid UTF-16 (the platform hands such a name over
    // with U+FFFD in it), is skipped and the walk goes on.
    if (!entry)
      continue;
    std::string& name = *entry;
    if (platform::utf8_to_utf16(name).size() >= DEVICE_NAME_BUFFER_UNITS ||
        contains(name, "\xEF\xBF\xBD"))
      continue;
    ids.push_back(std::move(name));
  }
  return ids;
}

bool is_device_active(const reg::Key& device) {
  auto state = read_number(device, "DeviceState");
  return state && *state == 1;
}

bool is_device_active_bits(const reg::Key& device) {
  auto state = read_number(device, "DeviceState");
  return state && (*state & 0xF) == 1;
}

std::pair<bool, bool> read_fx_slots(const reg::Key& fx_properties) {
  bool first = false, second = false;
  for (const char* slot : FX_SLOT_NAMES) {
    auto text = read_text(fx_properties, slot);
    if (!text || text->size() != ENGINE_CLSID_FIRST.size())
      continue;
    first = first || common::ascii_iequals(*text, ENGINE_CLSID_FIRST);
    second = second || common::ascii_iequals(*text, ENGINE_CLSID_SECOND);
  }
  return {first, second};
}

bool has_engine_fx(const reg::Key& device) {
  auto slots = device_fx_slots(device);
  return slots && (slots->first || slots->second);
}

bool is_half_attached(const reg::Key& device) {
  auto slots = device_fx_slots(device);
  return slots && (slots->first != slots->second);
}

bool is_bluetooth_handsfree(const reg::Key& device) {
  auto props = open_subkey(device, "Properties");
  if (!props)
    return false;
  const std::string path = common::ascii_upper(read_property_string(*props, PROP_INSTANCE_PATH));
  if (contains(path, "BTHHFENUM") || contains(path, "0000111E-") || contains(path, "00001108-"))
    return true;
  auto form = read_number(*props, PROP_FORM_FACTOR);
  if (!form || *form != FORM_FACTOR_HEADSET)
    return false;
  auto v41 = read_text(*props, PROP_VALUE_41);
  if (v41 && !common::trim_unicode_space(*v41).empty())
    return true;
  if (contains(path, "BTHENUM") || contains(path, "BTHLE") || contains(path, "LINKTYPE_03"))
    return true;
  return contains(unicode_lower_for_ascii_search(read_property_string(*props, PROP_INTERFACE_NAME)),
                  "bluetooth");
}

bool is_virtual_device(const reg::Key& device) {
  auto props = open_subkey(device, "Properties");
  if (!props)
    return false;
  const std::string path = common::ascii_upper(read_property_string(*props, PROP_INSTANCE_PATH));
  if (contains(path, ".ROOT\\") || path.starts_with("ROOT\\") || contains(path, ".SWD\\") ||
      path.starts_with("SWD\\"))
    return true;
  const std::string names =
      unicode_lower_for_ascii_search(read_property_string(*props, PROP_DESCRIPTION) + " " +
                                     read_property_string(*props, PROP_INTERFACE_NAME));
  static constexpr std::string_view VIRTUAL_WORDS[] = {
      "virtual",          "vb-audio",  "voicemeeter", "cable input", "steam streaming",   "sonar",
      "nvidia broadcast", "wave link", "krisp",       "voicemod",    "nahimic mirroring", "obs",
      "discord",          "oculus"};
  return std::any_of(std::begin(VIRTUAL_WORDS), std::end(VIRTUAL_WORDS),
                     [&](std::string_view w) { return contains(names, w); });
}

std::string read_property_string(const reg::Key& key, const std::string& name) {
  return read_text(key, name).value_or(std::string());
}

std::string device_display_name(const reg::Key& device) {
  auto props = open_subkey(device, "Properties");
  if (!props)
    return "Audio device";
  auto description = read_text(*props, PROP_DESCRIPTION);
  auto interface_name = read_text(*props, PROP_INTERFACE_NAME);
  if (description && interface_name)
    return *description + " (" + *interface_name + ")";
  if (description)
    return *description;
  if (interface_name)
    return *interface_name;
  return "Audio device";
}

std::optional<uint32_t> device_sample_rate(const reg::Key& device) {
  auto props = open_subkey(device, "Properties");
  if (!props)
    return std::nullopt;
  auto blob = read_raw(*props, PROP_MIX_FORMAT);
  if (!blob || blob->size() < 16)
    return std::nullopt;
  const auto& d = *blob;
  return uint32_t(d[12]) | uint32_t(d[13]) << 8 | uint32_t(d[14]) << 16 | uint32_t(d[15]) << 24;
}

std::pair<std::vector<std::string>, std::vector<std::string>> list_render_devices() {
  std::vector<std::string> active, with_fx;
  for_each_device([&](const std::string& id, reg::Key& key) {
    if (is_device_active_bits(key))
      active.push_back(common::ascii_lower(id));
  });
  for (const auto& d : devices_with_engine_fx())
    with_fx.push_back(common::ascii_lower(d.id));
  return {std::move(active), std::move(with_fx)};
}

std::vector<DeviceWithKey> devices_with_engine_fx() {
  std::vector<DeviceWithKey> out;
  for_each_device([&](const std::string& id, reg::Key& key) {
    if (is_device_active_bits(key) && fx_text_holds_engine(key))
      out.push_back({id, std::move(key)});
  });
  return out;
}

std::vector<std::string> engine_device_names() {
  std::vector<std::string> names;
  for_each_device([&](const std::string&, reg::Key& key) {
    if (is_device_active_bits(key) && fx_data_holds_engine(key))
      names.push_back(device_display_name(key));
  });
  return names;
}

std::vector<std::string> engine_attached_devices(bool unsafe_only) {
  std::vector<std::string> ids;
  for_each_device([&](const std::string& id, reg::Key& key) {
    if (!has_engine_fx(key))
      return;
    if (unsafe_only && !is_bluetooth_handsfree(key) && !is_virtual_device(key))
      return;
    ids.push_back(id);
  });
  return ids;
}

std::vector<std::string> devices_missing_engine() {
  const std::vector<std::string> blocked = read_blocked_list();
  std::vector<std::string> ids;
  for_each_device([&](const std::string& id, reg::Key& key) {
    if (!is_device_active(key) || is_bluetooth_handsfree(key) || is_virtual_device(key))
      return;
    if (std::find(blocked.begin(), blocked.end(), id) != blocked.end())
      return;
    // Missing unless both class ids stand in the slots: none, or only half.
    auto slots = device_fx_slots(key).value_or(std::pair{false, false});
    if (!(slots.first && slots.second))
      ids.push_back(id);
  });
  return ids;
}

uint32_t count_blocked_without_engine() {
  const std::vector<std::string> blocked = read_blocked_list();
  if (blocked.empty())
    return 0;
  auto [opened, root] = open_render_key();
  if (!opened)
    return 0;
  uint32_t count = 0;
  // Walking the devices, not the entries, counts a device once however often
  // blocked.txt names it.
  for (const std::string& id : render_device_ids(root)) {
    if (std::find(blocked.begin(), blocked.end(), id) == blocked.end())
      continue;
    auto key = open_subkey(root, id);
    if (key && is_device_active(*key) && !has_engine_fx(*key))
      ++count;
  }
  return count;
}

EngineDeviceKinds count_engine_device_kinds() {
  EngineDeviceKinds kinds;
  for_each_device([&](const std::string&, reg::Key& key) {
    if (!has_engine_fx(key))
      return;
    if (is_bluetooth_handsfree(key))
      ++kinds.bluetooth;
    else if (is_virtual_device(key))
      ++kinds.virtual_count;
    else if (is_device_active_bits(key) && is_half_attached(key))
      ++kinds.half_attached;
  });
  return kinds;
}

} // namespace aurvik
