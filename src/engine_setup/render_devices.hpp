#pragma once
// The program's one view of the playback devices in the registry: which are
// active, which carry the engine, which still lack it, and what each is called
// on screen. Every call reads the registry afresh; nothing is cached or written.
//
// "Active" has three meanings here, and each query names the one it uses:
// the low four bits of DeviceState equal 1 (the lists, the status, the
// watchdog), DeviceState exactly 1 (the set-up's choice, the blocked count), or
// the state not looked at (the attached list and the unsafe-kind counts).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry.hpp"

namespace aurvik {

inline constexpr const char* RENDER_ROOT =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render";

// The engine's effect classes; the first is also the class of its DLL.
inline constexpr std::string_view ENGINE_CLSID_FIRST = "{EACD2258-FCAC-4FF4-B36D-419E924A6D79}";
inline constexpr std::string_view ENGINE_CLSID_SECOND = "{EC1CC9CE-FAED-4822-828A-82A81A6F018F}";

// The effect slots of FxProperties that can hold the engine (1, 2, 5, 6, 7).
inline constexpr const char* FX_SLOT_NAMES[] = {
    "{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},1", "{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},2",
    "{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},5", "{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},6",
    "{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},7"};

// Values of a device's Properties subkey.
inline constexpr const char* PROP_DESCRIPTION = "{a45c254e-df1c-4efd-8020-67d146a850e0},2";
inline constexpr const char* PROP_INTERFACE_NAME = "{b3f8fa53-0004-438e-9003-51a46e139bfc},6";
inline constexpr const char* PROP_INSTANCE_PATH = "{b3f8fa53-0004-438e-9003-51a46e139bfc},2";
inline constexpr const char* PROP_VALUE_41 = "{b3f8fa53-0004-438e-9003-51a46e139bfc},41";
inline constexpr const char* PROP_FORM_FACTOR = "{1da5d803-d492-4edd-8c23-e0c0ffee7f0e},0";
inline constexpr const char* PROP_MIX_FORMAT = "{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0";
// The device's enhancements turned off (1), in its Properties; attaching the
// engine drops the same value from its FxProperties.
inline constexpr const char* PROP_ENHANCEMENTS_OFF = "{1da5d803-d492-4edd-8c23-e0c0ffee7f0e},5";
inline constexpr uint32_t FORM_FACTOR_HEADSET = 5;

// The Render root, when it can be opened.
std::pair<bool, platform::reg::Key> open_render_key();
// The device ids under the Render root in enumeration order; names the system
// could not hand over whole are left out.
std::vector<std::string> render_device_ids(const platform::reg::Key& root);

// --- one device ---------------------------------------------------------
// DeviceState exactly 1.
bool is_device_active(const platform::reg::Key& device);
// DeviceState with its low four bits equal to 1 (1, 17, 33, ...).
bool is_device_active_bits(const platform::reg::Key& device);
// Either class id stands exactly in one of the effect slots.
bool has_engine_fx(const platform::reg::Key& device);
// (first class id found, second class id found) over the effect slots of an
// open FxProperties key.
std::pair<bool, bool> read_fx_slots(const platform::reg::Key& fx_properties);
// Exactly one of the two class ids stands in the slots.
bool is_half_attached(const platform::reg::Key& device);
bool is_bluetooth_handsfree(const platform::reg::Key& device);
bool is_virtual_device(const platform::reg::Key& device);
// The value's text, or "" when it gives none.
std::string read_property_string(const platform::reg::Key& key, const std::string& name);
// "Description (Interface)", either alone, or "Audio device".
std::string device_display_name(const platform::reg::Key& device);
// The sample rate of the device's mix format, when it has one.
std::optional<uint32_t> device_sample_rate(const platform::reg::Key& device);

// --- over every device ----------------------------------------------------
struct DeviceWithKey {
  std::string id; // as enumerated
  platform::reg::Key key;
};

// (active ids, ids of devices_with_engine_fx), both ASCII-lower-cased.
std::pair<std::vector<std::string>, std::vector<std::string>> list_render_devices();
// Active (state bits) devices with a text value of FxProperties holding a
// class id, with their open device keys.
std::vector<DeviceWithKey> devices_with_engine_fx();
// Display names of active (state bits) devices with any FxProperties value
// whose data holds the first class id as UTF-16.
std::vector<std::string> engine_device_names();
// Ids of every device (any state) with the engine in its slots; with
// unsafe_only, only the Bluetooth hands-free and virtual ones.
std::vector<std::string> engine_attached_devices(bool unsafe_only);
// Ids of regular, unblocked devices (DeviceState exactly 1) that lack the
// engine or carry only half of it.
std::vector<std::string> devices_missing_engine();
// Blocked devices (DeviceState exactly 1) without the engine, each once.
uint32_t count_blocked_without_engine();

struct EngineDeviceKinds {
  uint32_t bluetooth = 0;     // Bluetooth hands-free endpoints with the engine
  uint32_t virtual_count = 0; // virtual endpoints (not Bluetooth) with the engine
  uint32_t half_attached = 0; // other active (state bits) ones that carry one class id only
  bool operator==(const EngineDeviceKinds&) const = default;
};
EngineDeviceKinds count_engine_device_kinds();

} // namespace aurvik
