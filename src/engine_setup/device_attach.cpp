#include "engine_setup/device_attach.hpp"

#include <array>
#include <optional>
#include <vector>

#include "common/ascii.hpp"
#include "common/unicode_space.hpp"
#include "engine_setup/registry_values.hpp"
#include "engine_setup/render_devices.hpp"
#include "platform/security.hpp"

namespace reg = platform::reg;

namespace aurvik {
namespace {

constexpr uint32_t READ_WRITE =
    reg::KEY_READ_ACCESS | reg::KEY_SET_VALUE_ACCESS | reg::KEY_WOW64_64KEY_ACCESS;
constexpr uint32_t FULL = reg::KEY_ALL_ACCESS_ACCESS | reg::KEY_WOW64_64KEY_ACCESS;

constexpr const char* COMPOSITE_SLOTS[] = {"{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},13",
                                           "{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},14",
                                           "{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},15"};
constexpr const char* MODE_LIST_PREFIX = "{d3993a3f-99c2-4402-b5ec-a92a0367664b},";
constexpr const char* DEFAULT_PROCESSING_MODE = "{C18E2F7E-933D-4965-B7D1-1EEF228D2AF3}";
constexpr const char* FX_FRIENDLY_NAME = "{b725f130-47ef-101a-a5f1-02608c9eebac},10";
constexpr const char* FX_FRIENDLY_NAME_TEXT = "Equalizer APO";
constexpr const char* PRE_MIX_CHILD = "PreMixChild";
constexpr const char* POST_MIX_CHILD = "PostMixChild";

// Indices into the five slots (1, 2, 5, 6, 7).
enum Slot { S1 = 0, S2 = 1, S5 = 2, S6 = 3, S7 = 4 };
using Saved = std::array<std::string, 5>;

std::string slot_name(int index) { return FX_SLOT_NAMES[index]; }

std::string os_text(const platform::OsError& e) { return e.text(); }
platform::Unexpected<std::string> fail_text(const platform::OsError& e) {
  return platform::fail(os_text(e));
}

bool value_exists(const reg::Key& key, const std::string& name) {
  return reg::query_value(key, name).ok();
}

FxLayout choose_layout(const std::optional<reg::Key>& fx, const std::string& id) {
  if (!fx)
    return FxLayout::PrePost;
  const bool own_pair = value_exists(*fx, slot_name(S1)) || value_exists(*fx, slot_name(S2));
  bool others = false;
  for (int i : {S5, S6, S7})
    others = others || value_exists(*fx, slot_name(i));
  for (const char* composite : COMPOSITE_SLOTS)
    others = others || value_exists(*fx, composite);
  if (own_pair && !others)
    return FxLayout::PrePost;
  auto props = open_hklm_key(device_key_path(id) + "\\Properties", reg::KEY_READ_ACCESS);
  if (props && value_exists(*props, PROP_VALUE_41))
    return FxLayout::StreamMode;
  return FxLayout::StreamEndpoint;
}

// The previous effects named to the engine: the layout's own pair, or, when
// neither of them held anything, the slots the other layout would use.
std::pair<std::string, std::string> child_effects(FxLayout layout, const Saved& saved) {
  struct Choice {
    Slot own_a, own_b, pre, pre_fallback, post, post_fallback;
  };
  const Choice c = layout == FxLayout::PrePost      ? Choice{S1, S2, S1, S5, S2, S6}
                   : layout == FxLayout::StreamMode ? Choice{S5, S6, S5, S1, S6, S2}
                                                    : Choice{S5, S7, S5, S1, S7, S2};
  const bool fallback = saved[c.own_a] == SAVED_NO_VALUE && saved[c.own_b] == SAVED_NO_VALUE;
  auto named = [](const std::string& v) {
    return v == SAVED_NO_VALUE || v == SAVED_NO_KEY ? std::string() : v;
  };
  return {named(saved[fallback ? c.pre_fallback : c.pre]),
          named(saved[fallback ? c.post_fallback : c.post])};
}

TextStatus write_text(const reg::Key& key, const std::string& name, const std::string& text) {
  if (auto st = reg::set_text(key, name, text); !st)
    return fail_text(st.error());
  return {};
}

TextStatus ensure_mode_list(const reg::Key& fx, int slot_number) {
  const std::string name = MODE_LIST_PREFIX + std::to_string(slot_number);
  if (value_exists(fx, name))
    return {}; // whatever it holds is the driver's choice
  if (auto st = reg::set_multi_text(fx, name, {DEFAULT_PROCESSING_MODE}); !st)
    return fail_text(st.error());
  return {};
}

TextStatus write_layout(const reg::Key& fx, FxLayout layout) {
  const std::string first(ENGINE_CLSID_FIRST), second(ENGINE_CLSID_SECOND);
  if (layout == FxLayout::PrePost) {
    if (auto st = write_text(fx, slot_name(S1), first); !st)
      return st;
    if (auto st = write_text(fx, slot_name(S2), second); !st)
      return st;
    for (int i : {S5, S6, S7})
      (void)reg::delete_value(fx, slot_name(i));
    return {};
  }
  (void)reg::delete_value(fx, slot_name(S1));
  (void)reg::delete_value(fx, slot_name(S2));
  if (auto st = write_text(fx, slot_name(S5), first); !st)
    return st;
  if (auto st = ensure_mode_list(fx, 5); !st)
    return st;
  const bool mode = layout == FxLayout::StreamMode;
  if (auto st = write_text(fx, slot_name(mode ? S6 : S7), second); !st)
    return st;
  return ensure_mode_list(fx, mode ? 6 : 7);
}

// Windows lets only the audio service change a device key. Administrators may
// take it over, and then give themselves full control of it and of what it
// will hold. The texts are fixed: the set-up log names the step that failed.
TextStatus take_device_key_ownership(const std::string& device_path) {
  if (!platform::open_process_token())
    return platform::fail(std::string("OpenProcessToken failed"));
  if (!platform::lookup_privilege("SeTakeOwnershipPrivilege"))
    return platform::fail(std::string("LookupPrivilegeValue failed"));
  (void)platform::enable_privilege("SeTakeOwnershipPrivilege");
  auto admins = platform::build_nt_sid({32, 544});
  if (!admins)
    return platform::fail(std::string("AllocateAndInitializeSid failed"));
  {
    auto key = open_hklm_key(device_path, reg::WRITE_OWNER_ACCESS);
    if (!key)
      return platform::fail(std::string("cannot open the device key to take ownership"));
    if (!reg::set_owner(*key, *admins))
      return platform::fail(std::string("cannot take ownership of the device key"));
  }
  auto key = open_hklm_key(device_path, reg::WRITE_DAC_ACCESS | reg::READ_CONTROL_ACCESS);
  if (!key)
    return platform::fail(std::string("cannot open the device key to change permissions"));
  auto old = reg::get_acl(*key);
  if (!old)
    return platform::fail(std::string("cannot read the device key permissions"));
  auto fresh =
      platform::set_entries_in_acl(*old, platform::Ace{*admins, reg::KEY_ALL_ACCESS_ACCESS, true,
                                                       platform::CONTAINER_INHERIT_ACE_FLAG |
                                                           platform::OBJECT_INHERIT_ACE_FLAG});
  if (!fresh)
    return platform::fail(std::string("SetEntriesInAcl failed"));
  if (!reg::set_acl(*key, *fresh))
    return platform::fail(std::string("cannot change the device key permissions"));
  return {};
}

TextResult<reg::Key> create_fx_properties(const std::string& id) {
  auto fx = reg::create_key(reg::Hive::LocalMachine, fx_properties_path(id), READ_WRITE);
  if (fx)
    return std::move(*fx);
  if (auto owned = take_device_key_ownership(device_key_path(id)); !owned)
    return platform::fail(owned.error());
  fx = reg::create_key(reg::Hive::LocalMachine, fx_properties_path(id), READ_WRITE);
  if (!fx)
    return fail_text(fx.error());
  return std::move(*fx);
}

} // namespace

const char* fx_layout_name(FxLayout layout) {
  switch (layout) {
  case FxLayout::PrePost:
    return "PrePost";
  case FxLayout::StreamMode:
    return "StreamMode";
  case FxLayout::StreamEndpoint:
    break;
  }
  return "StreamEndpoint";
}

std::string device_key_path(const std::string& id) { return std::string(RENDER_ROOT) + "\\" + id; }
std::string fx_properties_path(const std::string& id) {
  return device_key_path(id) + "\\FxProperties";
}
std::string child_entry_path(const std::string& id) {
  return std::string(CHILD_APOS_KEY) + "\\" + id;
}

bool is_engine_class_id(std::string_view text) {
  return text.size() == 38 && (common::ascii_iequals(text, ENGINE_CLSID_FIRST) ||
                               common::ascii_iequals(text, ENGINE_CLSID_SECOND));
}

bool fx_slot_has_foreign_effect(const reg::Key& fx_properties, const std::string& name) {
  auto value = reg::query_value(fx_properties, name);
  if (!value)
    return false;
  auto text = value_text(*value);
  return !text || !is_engine_class_id(*text);
}

bool is_speakers_form_factor(const reg::Key& device) {
  auto props = open_subkey(device, "Properties");
  if (!props)
    return false;
  return read_number(*props, PROP_FORM_FACTOR) == 1u;
}

TextStatus attach_device(const std::string& id) {
  const std::string d = device_key_path(id), c = child_entry_path(id);
  if (auto device = open_hklm_key(d, reg::KEY_READ_ACCESS); !device)
    return fail_text(device.error());

  Saved saved;
  std::optional<reg::Key> fx_read;
  if (auto fx = open_hklm_key(fx_properties_path(id), reg::KEY_READ_ACCESS))
    fx_read = std::move(*fx);
  for (int i = 0; i < 5; ++i) {
    if (!fx_read) {
      saved[i] = SAVED_NO_KEY;
      continue;
    }
    auto text = read_text(*fx_read, slot_name(i));
    saved[i] = !text || is_engine_class_id(*text) ? SAVED_NO_VALUE : *text;
  }
  // What the first attach recorded wins, so that attaching again never records
  // the engine itself as the device's own effect.
  if (auto child = open_hklm_key(c, reg::KEY_READ_ACCESS)) {
    Saved recorded;
    bool complete = true;
    for (int i = 0; i < 5 && complete; ++i) {
      auto text = read_text(*child, slot_name(i));
      complete = text.has_value();
      if (complete)
        recorded[i] = *text;
    }
    if (complete)
      saved = recorded;
  }
  const FxLayout layout = choose_layout(fx_read, id);
  const bool had_fx = fx_read.has_value();
  fx_read.reset();
  const bool save_slots = had_fx && saved[S1] != SAVED_NO_KEY;

  auto child = reg::create_key(reg::Hive::LocalMachine, c, FULL);
  if (!child)
    return fail_text(child.error());

  reg::Key fx;
  if (save_slots) {
    for (int i = 0; i < 5; ++i)
      if (auto st = write_text(*child, slot_name(i), saved[i]); !st)
        return st;
    auto opened =
        open_hklm_key(fx_properties_path(id), reg::KEY_READ_ACCESS | reg::KEY_SET_VALUE_ACCESS);
    if (!opened)
      return fail_text(opened.error());
    fx = std::move(*opened);
  } else {
    auto created = create_fx_properties(id);
    if (!created)
      return platform::fail(created.error());
    fx = std::move(*created);
    if (auto st = write_text(fx, FX_FRIENDLY_NAME, FX_FRIENDLY_NAME_TEXT); !st)
      return st;
    for (int i = 0; i < 5; ++i)
      if (auto st = write_text(*child, slot_name(i), SAVED_NO_KEY); !st)
        return st;
  }

  const auto [pre, post] = child_effects(layout, saved);
  if (auto st = write_text(*child, PRE_MIX_CHILD, pre); !st)
    return st;
  if (auto st = write_text(*child, POST_MIX_CHILD, post); !st)
    return st;
  if (auto st = write_text(*child, "AllowSilentBufferModification", "false"); !st)
    return st;
  (void)reg::delete_value(*child, "DisableAutomaticAdjustment");
  if (auto st = write_text(*child, "Version", "2"); !st)
    return st;

  if (auto st = write_layout(fx, layout); !st)
    return st;
  (void)reg::delete_value(fx, PROP_ENHANCEMENTS_OFF);
  { reg::Key closing = std::move(*child); } // the child entry is closed before the cleaning

  if (auto cleaned = clean_device(id); !cleaned)
    return platform::fail(cleaned.error());
  const auto [first, second] = read_fx_slots(fx);
  if (!first || !second)
    return platform::fail(std::string(ATTACH_DID_NOT_STICK));
  return {};
}

TextStatus detach_device(const std::string& id) {
  const std::string c = child_entry_path(id);
  std::optional<Saved> saved;
  if (auto child = open_hklm_key(c, reg::KEY_READ_ACCESS)) {
    saved.emplace();
    for (int i = 0; i < 5; ++i)
      (*saved)[i] = read_text(*child, slot_name(i)).value_or("");
  }

  if (saved && (*saved)[S1] == SAVED_NO_KEY) {
    // The attach made FxProperties: it goes again as a whole.
    auto device =
        open_hklm_key(device_key_path(id), reg::KEY_READ_ACCESS | reg::KEY_SET_VALUE_ACCESS);
    if (!device)
      return fail_text(device.error());
    (void)reg::delete_tree(*device, "FxProperties");
  } else {
    auto fx =
        open_hklm_key(fx_properties_path(id), reg::KEY_READ_ACCESS | reg::KEY_SET_VALUE_ACCESS);
    if (!fx)
      return fail_text(fx.error());
    for (int i = 0; i < 5; ++i) {
      const std::string name = slot_name(i);
      const bool holds_engine = [&] {
        auto text = read_text(*fx, name);
        return text && is_engine_class_id(*text);
      }();
      // Nothing saved for the slot: only the engine's own entry goes.
      if (!saved || (*saved)[i].empty()) {
        if (holds_engine)
          (void)reg::delete_value(*fx, name);
      } else if ((*saved)[i] == SAVED_NO_VALUE) {
        (void)reg::delete_value(*fx, name);
      } else if (auto st = write_text(*fx, name, (*saved)[i]); !st) {
        return st; // the child entry stays, so that the detach can run again
      }
    }
  }

  if (auto child = open_hklm_key(c, reg::KEY_READ_ACCESS)) {
    std::vector<reg::NamedValue> copies;
    if (auto values = reg::enum_values(*child))
      for (auto& v : *values)
        if (v && v->name.size() >= 6 && v->name.compare(0, 6, SAVED_PREFIX) == 0)
          copies.push_back(std::move(*v));
    if (!copies.empty())
      if (auto fx = open_hklm_key(fx_properties_path(id),
                                  reg::KEY_READ_ACCESS | reg::KEY_SET_VALUE_ACCESS))
        for (const auto& v : copies)
          if (auto st = reg::set_value(*fx, v.name.substr(6), v.value.type, v.value.data); !st)
            return fail_text(st.error());
  }
  if (auto entries = open_hklm_key(CHILD_APOS_KEY, reg::KEY_READ_ACCESS))
    (void)reg::delete_tree(*entries, id);
  return {};
}

TextResult<uint32_t> clean_device(const std::string& id) {
  {
    auto device = open_hklm_key(device_key_path(id), reg::KEY_READ_ACCESS);
    if (!device)
      return fail_text(device.error());
    // Speakers keep their own effects: on many laptops they carry the
    // driver's protection of small speakers.
    if (is_speakers_form_factor(*device))
      return uint32_t(0);
  }
  auto fx = open_hklm_key(fx_properties_path(id), reg::KEY_READ_ACCESS | reg::KEY_SET_VALUE_ACCESS);
  if (!fx)
    return fail_text(fx.error());
  auto child = reg::create_key(reg::Hive::LocalMachine, child_entry_path(id), FULL);
  if (!child)
    return fail_text(child.error());

  uint32_t changes = 0;
  for (const char* name : {PRE_MIX_CHILD, POST_MIX_CHILD}) {
    auto text = read_text(*child, name);
    if (!text || common::trim_unicode_space(*text).empty())
      continue;
    if (auto st = write_text(*child, name, ""); !st)
      return platform::fail(st.error());
    ++changes;
  }
  std::vector<std::string> slots;
  slots.reserve(5 + std::size(COMPOSITE_SLOTS));
  for (int i = 0; i < 5; ++i)
    slots.push_back(slot_name(i));
  for (const char* composite : COMPOSITE_SLOTS)
    slots.emplace_back(composite);
  for (size_t i = 0; i < slots.size(); ++i) {
    const std::string& name = slots[i];
    auto value = reg::query_value(*fx, name);
    if (!value)
      continue;
    if (auto text = value_text(*value); text && is_engine_class_id(*text))
      continue;
    if (i >= 5) {
      // Composite slots cannot be rebuilt from the saved slot values: keep a
      // copy, once, for the detach to put back.
      const std::string copy = SAVED_PREFIX + name;
      if (!value_exists(*child, copy))
        if (auto st = reg::set_value(*child, copy, value->type, value->data); !st)
          return fail_text(st.error());
    }
    if (auto st = reg::delete_value(*fx, name); !st)
      return fail_text(st.error());
    ++changes;
  }
  return changes;
}

} // namespace aurvik
