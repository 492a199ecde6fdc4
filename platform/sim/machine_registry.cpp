#include <optional>

#include "machine.hpp"
#include "platform/registry.hpp"
#include "platform/text.hpp"
#include "registry_store.hpp"
#include "sim_machine.hpp"
#include "token.hpp"

namespace sim {
namespace {

using namespace regstore;
using platform::Ace;
using platform::Acl;
using platform::Sid;
using namespace platform::reg;

const char* const kRender =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render";
const char* const kEngineFirst = "{EACD2258-FCAC-4FF4-B36D-419E924A6D79}";
const char* const kEngineSecond = "{EC1CC9CE-FAED-4822-828A-82A81A6F018F}";
const char* const kSlotPrefix = "{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},";
const char* const kModeListPrefix = "{d3993a3f-99c2-4402-b5ec-a92a0367664b},";
const char* const kDefaultMode = "{C18E2F7E-933D-4965-B7D1-1EEF228D2AF3}";
const char* const kEngineFolder = "C:\\Program Files\\EqualizerAPO";

constexpr uint32_t CI = platform::CONTAINER_INHERIT_ACE_FLAG;
constexpr uint32_t OI = platform::OBJECT_INHERIT_ACE_FLAG;

// Builds a registry in memory: every key is made the way Windows would have
// made it (inheriting its parent's list), then given its owner, and for a few
// keys a list of their own.
class Builder {
public:
  Builder() : doc_(empty_registry()), tree_(doc_) {}

  json& key(const std::string& hive, const std::string& path, const Sid& owner) {
    std::string cur = hive;
    json* rec = tree_.find(cur);
    for (auto part : split_path(path)) {
      const std::string next = cur + "\\" + fold(part);
      json* child = tree_.find(next);
      if (!child)
        child = &tree_.add_key(cur, part, owner, inherit_acl(key_acl(*rec), owner));
      cur = next;
      rec = child;
    }
    return *rec;
  }
  json& hklm(const std::string& path, const Sid& owner) { return key("HKLM", path, owner); }
  // Replaces the key's list by its own entries: nothing inherited any more.
  void protect(json& rec, const Acl& acl) { rec["acl"] = acl_json(acl); }
  // Adds explicit entries in front of the inherited ones.
  void grant(json& rec, const Acl& explicit_entries) {
    Acl acl = explicit_entries;
    for (const Ace& a : key_acl(rec))
      acl.push_back(a);
    rec["acl"] = acl_json(acl);
  }

  void text(json& rec, const std::string& name, const std::string& value) {
    tree_.set_value(rec, name, REG_SZ_TYPE, platform::utf16le_bytes(value, true));
  }
  void multi_text(json& rec, const std::string& name, const std::string& value) {
    auto data = platform::utf16le_bytes(value, true);
    data.push_back(0);
    data.push_back(0);
    tree_.set_value(rec, name, REG_MULTI_SZ_TYPE, data);
  }
  void dword(json& rec, const std::string& name, uint32_t v) {
    tree_.set_value(rec, name, REG_DWORD_TYPE,
                    {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  }
  void big_endian_dword(json& rec, const std::string& name, uint32_t v) {
    tree_.set_value(rec, name, REG_DWORD_BIG_ENDIAN_TYPE,
                    {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  }
  void binary(json& rec, const std::string& name, const std::vector<uint8_t>& data) {
    tree_.set_value(rec, name, REG_BINARY_TYPE, data);
  }

  json take() const { return tree_.laid_out(); }

private:
  json doc_;
  Tree tree_;
};

void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, uint16_t(v));
  put16(b, uint16_t(v >> 16));
}

// The device's mix format as the audio service stores it: a serialized blob
// property (VT_BLOB and the blob's size, four bytes each) holding a
// WAVEFORMATEXTENSIBLE, so the sample rate sits at byte 12.
std::vector<uint8_t> mix_format(uint32_t rate, uint16_t channels, const std::string& format) {
  uint16_t bits = 32, valid = 32;
  bool is_float = false;
  if (format == "F32") {
    is_float = true;
  } else if (format == "I16") {
    bits = valid = 16;
  } else if (format == "I24") {
    bits = valid = 24;
  } else if (format == "U8") {
    bits = valid = 8;
  }
  const uint16_t block = uint16_t(channels * (bits / 8));
  uint32_t mask = channels == 1   ? 0x4
                  : channels == 2 ? 0x3
                  : channels == 6 ? 0x3F
                  : channels == 8 ? 0x63F
                                  : (channels >= 32 ? 0xFFFFFFFFu : ((1u << channels) - 1));
  std::vector<uint8_t> b;
  put32(b, 0x41); // VT_BLOB
  put32(b, 40);
  put16(b, 0xFFFE); // WAVE_FORMAT_EXTENSIBLE
  put16(b, channels);
  put32(b, rate);
  put32(b, rate * block);
  put16(b, block);
  put16(b, bits);
  put16(b, 22);
  put16(b, valid);
  put32(b, mask);
  // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT or _PCM: {0000000x-0000-0010-8000-00aa00389b71}
  put32(b, is_float ? 3 : 1);
  put16(b, 0);
  put16(b, 0x10);
  for (uint8_t x : {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71})
    b.push_back(x);
  return b;
}

std::string instance_path(const DeviceSpec& d, size_t index) {
  if (!d.instance_path.empty())
    return d.instance_path;
  const std::string n = std::to_string(index + 1);
  if (d.bluetooth_handsfree)
    return "BTHHFENUM\\{0000111e-0000-1000-8000-00805f9b34fb}_VID&0002054c_PID&0d58\\7&2f1b3c4"
           "&0&AC800A25B3C" +
           n + "_C00000000";
  if (d.virtual_device)
    return "ROOT\\MEDIA\\000" + n;
  return "HDAUDIO\\FUNC_01&VEN_10EC&DEV_0256&SUBSYS_10280A2E&REV_1000\\4&2d2b3e1a&0&000" + n;
}

uint32_t form_factor(const DeviceSpec& d) {
  if (d.speakers_form_factor)
    return 1; // Speakers
  if (d.bluetooth_handsfree)
    return 5; // Headset
  return 3;   // Headphones
}

std::string slot(int n) { return kSlotPrefix + std::to_string(n); }

void write_device(Builder& b, const DeviceSpec& d, size_t index, bool engine_installed) {
  const Sid system = platform::sid_system();
  const Sid admins = platform::sid_administrators();
  const std::string dev = std::string(kRender) + "\\" + d.id;

  json& key = b.hklm(dev, system);
  if (d.state_big_endian)
    b.big_endian_dword(key, "DeviceState", d.state);
  else
    b.dword(key, "DeviceState", d.state);

  json& props = b.hklm(dev + "\\Properties", system);
  b.text(props, "{a45c254e-df1c-4efd-8020-67d146a850e0},2", d.description);
  b.text(props, "{b3f8fa53-0004-438e-9003-51a46e139bfc},6", d.interface_name);
  b.text(props, "{b3f8fa53-0004-438e-9003-51a46e139bfc},2", instance_path(d, index));
  b.dword(props, "{1da5d803-d492-4edd-8c23-e0c0ffee7f0e},0", form_factor(d));
  b.binary(props, "{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0",
           mix_format(d.sample_rate, d.channels, d.sample_format));

  const bool engine = d.engine_attached || d.half_attached || d.half_attached_second;
  if (!engine && d.fx_slots.empty())
    return; // no effects: Windows has made no FxProperties key

  if (d.fx_slots.empty()) {
    // The engine's set-up found no effect key and made one, after taking the
    // device key over for Administrators (which nothing gives back).
    key["owner"] = admins.text;
    key["acl"] = acl_json(
        platform::acl_set_entry(key_acl(key), Ace{admins, KEY_ALL_ACCESS_ACCESS, true, CI | OI}));
  }
  // The driver's installer made FxProperties for Administrators to change;
  // the device key above stays read-only to them.
  json& fx = b.hklm(dev + "\\FxProperties", d.fx_slots.empty() ? admins : system);
  if (!d.fx_slots.empty())
    b.grant(fx, {Ace{admins, KEY_ALL_ACCESS_ACCESS, true, CI}});
  for (const auto& [n, clsid] : d.fx_slots) {
    b.text(fx, slot(n), clsid);
    if (n >= 5 && n <= 7)
      b.multi_text(fx, kModeListPrefix + std::to_string(n), kDefaultMode);
  }
  if (!engine)
    return;
  // The engine's attach made the key when the device had none.
  if (d.fx_slots.empty())
    b.text(fx, "{b725f130-47ef-101a-a5f1-02608c9eebac},10", "Equalizer APO");
  if (d.half_attached_second && !d.engine_attached && !d.half_attached) {
    b.text(fx, slot(1), kEngineSecond);
  } else {
    b.text(fx, slot(1), kEngineFirst);
    if (d.engine_attached)
      b.text(fx, slot(2), kEngineSecond);
  }

  if (!engine_installed)
    return;
  // The engine's record of what the slots held before it came.
  json& child = b.hklm("SOFTWARE\\EqualizerAPO\\Child APOs\\" + d.id, admins);
  for (int n : {1, 2, 5, 6, 7}) {
    auto it = d.fx_slots.find(n);
    b.text(child, slot(n),
           d.fx_slots.empty() ? "!KEY" : (it != d.fx_slots.end() ? it->second : "!VALUE"));
  }
  b.text(child, "PreMixChild", "");
  b.text(child, "PostMixChild", "");
  b.text(child, "AllowSilentBufferModification", "false");
  b.text(child, "Version", "2");
}

void write_engine(Builder& b) {
  const Sid admins = platform::sid_administrators();
  const std::string folder = kEngineFolder;
  json& apo = b.hklm("SOFTWARE\\EqualizerAPO", admins);
  b.text(apo, "InstallPath", folder);
  b.text(apo, "ConfigPath", folder + "\\config");
  b.text(apo, "EnableTrace", "false");
  b.hklm("SOFTWARE\\EqualizerAPO\\Child APOs", admins);

  json& un =
      b.hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\EqualizerAPO", admins);
  b.text(un, "DisplayName", "Equalizer APO");
  b.text(un, "DisplayVersion", "1.4.2");
  b.text(un, "InstallLocation", folder);
  b.text(un, "UninstallString", "\"" + folder + "\\Uninstall.exe\"");
  b.dword(un, "NoModify", 1);
  b.dword(un, "NoRepair", 1);

  for (const char* clsid : {kEngineFirst, kEngineSecond}) {
    const std::string base = std::string("SOFTWARE\\Classes\\CLSID\\") + clsid;
    json& cls = b.hklm(base, admins);
    b.text(cls, "", "EqualizerAPO");
    json& server = b.hklm(base + "\\InprocServer32", admins);
    b.text(server, "", folder + "\\EqualizerAPO.dll");
    b.text(server, "ThreadingModel", "Both");
  }
}

} // namespace

void write_machine_registry(const Scenario& scenario) {
  const Sid system = platform::sid_system();
  const Sid admins = platform::sid_administrators();
  const Sid& user = machine_user_sid();
  Builder b;

  json& nt = b.hklm("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", system);
  b.text(nt, "CurrentBuildNumber", "19045");
  b.text(nt, "CurrentBuild", "19045");
  b.text(nt, "ProductName", "Windows 10 Pro");
  b.text(nt, "DisplayVersion", "22H2");

  b.hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture", system);
  json& render = b.hklm(kRender, system);
  // The audio service's keys: SYSTEM may do anything, Administrators and
  // Users only read; every device key inherits that.
  b.protect(render,
            {Ace{system, KEY_ALL_ACCESS_ACCESS, true, CI}, Ace{admins, KEY_READ_ACCESS, true, CI},
             Ace{platform::sid_users(), KEY_READ_ACCESS, true, CI}});

  if (scenario.engine_installed)
    write_engine(b);
  const auto devices = scenario.devices.empty() ? default_devices() : scenario.devices;
  for (size_t i = 0; i < devices.size(); ++i)
    write_device(b, devices[i], i, scenario.engine_installed);

  const std::string hkcu = "HKU\\" + fold(user.text);
  b.key(hkcu, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", user);
  b.key(hkcu, "Software\\Microsoft\\Internet Explorer", user);

  replace_registry(b.take());
}

} // namespace sim
