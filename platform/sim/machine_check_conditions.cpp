// Conditions of what the program's self-checks read: the web-view runtime's
// version, free disk space, the start-with-system entry, the game's own output
// device, and any registry value written by hand.
#include "machine_check_conditions.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "machine.hpp"
#include "platform/registry.hpp"
#include "platform/shell.hpp"
#include "platform/text.hpp"
#include "sim_machine.hpp"

namespace sim {
namespace {

namespace reg = platform::reg;

constexpr const char* WEBVIEW_CLIENT = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const char* POLICY_STORE =
    "Software\\Microsoft\\Internet Explorer\\LowRegistry\\Audio\\PolicyConfig\\PropertyStore";
// The store entry this condition owns; Windows names its own by a hash.
constexpr const char* GAME_ENTRY = "6c3f1e2a_0";
constexpr const char* GAME_PATH =
    "\\Device\\HarddiskVolume3\\Program Files (x86)\\Steam\\steamapps\\common\\Rust\\"
    "RustClient.exe";

ConditionResult usage(const std::string& why) { return {2, why}; }
ConditionResult failed(const std::string& what, const platform::OsError& e) {
  return {1, what + ": " + e.text()};
}

bool whole_number(const std::string& text, uint64_t& out) {
  if (text.empty() || text.size() > 20 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  errno = 0;
  out = std::strtoull(text.c_str(), nullptr, 10);
  return errno == 0;
}

std::string rest(const std::vector<std::string>& w, size_t from) {
  std::string out;
  for (size_t i = from; i < w.size(); ++i)
    out += (i > from ? " " : "") + w[i];
  return out;
}

// Writes (or with no data, deletes) one value; keys on the way are created.
ConditionResult put_value(reg::Hive hive, const std::string& path, const std::string& name,
                          std::optional<std::pair<uint32_t, std::vector<uint8_t>>> value) {
  SetupScope scope;
  auto key = reg::create_key(hive, path, reg::KEY_ALL_ACCESS_ACCESS | reg::KEY_WOW64_64KEY_ACCESS);
  if (!key)
    return failed(path, key.error());
  if (!value) {
    auto gone = reg::delete_value(*key, name);
    if (!gone && gone.error().code != 2)
      return failed(path + " " + name, gone.error());
    return {};
  }
  if (auto set = reg::set_value(*key, name, value->first, value->second); !set)
    return failed(path + " " + name, set.error());
  return {};
}

std::pair<uint32_t, std::vector<uint8_t>> text_value(const std::string& text) {
  return {reg::REG_SZ_TYPE, platform::utf16le_bytes(text, true)};
}

ConditionResult webview_condition(const std::vector<std::string>& w) {
  static const char* const USAGE = "webview <wow64|machine|user> VERSION|none";
  if (w.size() != 3)
    return usage(USAGE);
  reg::Hive hive = reg::Hive::LocalMachine;
  std::string path;
  if (w[1] == "wow64")
    path = "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\";
  else if (w[1] == "machine")
    path = "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\";
  else if (w[1] == "user")
    hive = reg::Hive::CurrentUser, path = "Software\\Microsoft\\EdgeUpdate\\Clients\\";
  else
    return usage(USAGE);
  path += WEBVIEW_CLIENT;
  if (w[2] == "none")
    return put_value(hive, path, "pv", std::nullopt);
  return put_value(hive, path, "pv", text_value(w[2]));
}

ConditionResult disk_free_condition(const std::vector<std::string>& w) {
  uint64_t bytes = 0;
  if (w.size() != 2 || (w[1] != "real" && !whole_number(w[1], bytes)))
    return usage("disk-free BYTES|real");
  const bool ok = update_doc("settings.json", [&](json& s) {
    if (!s.is_object())
      s = json::object();
    if (w[1] == "real")
      s.erase("free_disk_bytes");
    else
      s["free_disk_bytes"] = bytes;
    return true;
  });
  return ok ? ConditionResult{} : ConditionResult{1, "could not write settings.json"};
}

ConditionResult autostart_condition(const std::vector<std::string>& w) {
  if (w.size() < 2)
    return usage("autostart COMMAND-LINE|none");
  if (w.size() == 2 && w[1] == "none")
    return put_value(reg::Hive::CurrentUser, platform::shell::AUTOSTART_RUN_KEY,
                     platform::shell::AUTOSTART_VALUE_NAME, std::nullopt);
  return put_value(reg::Hive::CurrentUser, platform::shell::AUTOSTART_RUN_KEY,
                   platform::shell::AUTOSTART_VALUE_NAME, text_value(rest(w, 1)));
}

ConditionResult game_output_condition(const std::vector<std::string>& w) {
  if (w.size() != 2)
    return usage("game-output DEVICE-ID|none");
  SetupScope scope;
  auto store = reg::create_key(reg::Hive::CurrentUser, POLICY_STORE,
                               reg::KEY_ALL_ACCESS_ACCESS | reg::KEY_WOW64_64KEY_ACCESS);
  if (!store)
    return failed(POLICY_STORE, store.error());
  if (auto gone = reg::delete_tree(*store, GAME_ENTRY); !gone && gone.error().code != 2)
    return failed(GAME_ENTRY, gone.error());
  if (w[1] == "none")
    return {};
  if (w[1].rfind("{0.0.0.00000000}.{", 0) != 0 || w[1].size() != 17 + 38)
    return usage("game-output DEVICE-ID: a playback endpoint id, {0.0.0.00000000}.{GUID}");
  // As Windows records an application's choice: the executable's path, then
  // the chosen endpoint with the path it was chosen for.
  const std::string path = std::string(POLICY_STORE) + "\\" + GAME_ENTRY;
  if (auto r = put_value(reg::Hive::CurrentUser, path, "", text_value(GAME_PATH)); r.code)
    return r;
  return put_value(reg::Hive::CurrentUser, path, "{a45c254e-df1c-4efd-8020-67d146a850e0},0",
                   text_value(w[1] + "|" + GAME_PATH));
}

std::optional<reg::Hive> hive_of(const std::string& path, std::string& rest_path) {
  const size_t cut = path.find('\\');
  const std::string head = path.substr(0, cut);
  rest_path = cut == std::string::npos ? "" : path.substr(cut + 1);
  if (head == "HKLM" || head == "HKEY_LOCAL_MACHINE")
    return reg::Hive::LocalMachine;
  if (head == "HKCU" || head == "HKEY_CURRENT_USER")
    return reg::Hive::CurrentUser;
  return std::nullopt;
}

// Bytes of a value from its words: texts as UTF-16 with their zero, numbers
// little- or big-endian, binary as hex pairs.
std::optional<std::pair<uint32_t, std::vector<uint8_t>>> typed_value(const std::string& type,
                                                                     const std::string& data) {
  uint64_t n = 0;
  if (type == "sz")
    return text_value(data);
  if (type == "expand-sz")
    return std::pair{uint32_t(reg::REG_EXPAND_SZ_TYPE), platform::utf16le_bytes(data, true)};
  if (type == "multi-sz") {
    // "|" separates the texts.
    std::vector<uint8_t> bytes;
    size_t start = 0;
    while (true) {
      const size_t bar = data.find('|', start);
      auto part = platform::utf16le_bytes(data.substr(start, bar - start), true);
      bytes.insert(bytes.end(), part.begin(), part.end());
      if (bar == std::string::npos)
        break;
      start = bar + 1;
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return std::pair{uint32_t(reg::REG_MULTI_SZ_TYPE), bytes};
  }
  if ((type == "dword" || type == "dword-be") && whole_number(data, n) && n <= 0xFFFFFFFFu) {
    std::vector<uint8_t> b = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    if (type == "dword-be")
      std::reverse(b.begin(), b.end());
    return std::pair{type == "dword" ? uint32_t(reg::REG_DWORD_TYPE)
                                     : uint32_t(reg::REG_DWORD_BIG_ENDIAN_TYPE),
                     b};
  }
  if (type == "qword" && whole_number(data, n)) {
    std::vector<uint8_t> b;
    b.reserve(8);
    for (int i = 0; i < 8; ++i)
      b.push_back(uint8_t(n >> (8 * i)));
    return std::pair{uint32_t(reg::REG_QWORD_TYPE), b};
  }
  if (type == "binary" && data.size() % 2 == 0) {
    std::vector<uint8_t> b;
    for (size_t i = 0; i < data.size(); i += 2) {
      char* end = nullptr;
      const std::string pair = data.substr(i, 2);
      const unsigned long v = std::strtoul(pair.c_str(), &end, 16);
      if (*end || !std::isxdigit(static_cast<unsigned char>(pair[0])))
        return std::nullopt;
      b.push_back(uint8_t(v));
    }
    return std::pair{uint32_t(reg::REG_BINARY_TYPE), b};
  }
  return std::nullopt;
}

ConditionResult value_condition(const std::vector<std::string>& w) {
  static const char* const USAGE =
      "value <HKLM|HKCU>\\PATH NAME <sz|expand-sz|multi-sz|dword|dword-be|qword|binary> DATA | "
      "value <HKLM|HKCU>\\PATH NAME none   (NAME \"\" is the default value)";
  if (w.size() < 4)
    return usage(USAGE);
  std::string path;
  const auto hive = hive_of(w[1], path);
  if (!hive || path.empty())
    return usage(USAGE);
  const std::string name = w[2] == "\"\"" ? "" : w[2];
  if (w[3] == "none" && w.size() == 4)
    return put_value(*hive, path, name, std::nullopt);
  auto value = typed_value(w[3], rest(w, 4));
  if (!value)
    return usage(USAGE);
  return put_value(*hive, path, name, *value);
}

constexpr ConditionKind CHECK_CONDITIONS[] = {
    {"webview", "webview <wow64|machine|user> VERSION|none   (the runtime's \"pv\" at one place)",
     webview_condition},
    {"disk-free", "disk-free BYTES|real   (bytes free on the system drive)", disk_free_condition},
    {"autostart", "autostart COMMAND-LINE|none   (the start-with-system entry)",
     autostart_condition},
    {"game-output", "game-output DEVICE-ID|none   (the game's own output device)",
     game_output_condition},
    {"value",
     "value <HKLM|HKCU>\\PATH NAME <sz|expand-sz|multi-sz|dword|dword-be|qword|binary> DATA | "
     "value <HKLM|HKCU>\\PATH NAME none   (multi-sz texts split at \"|\")",
     value_condition},
};

} // namespace

std::span<const ConditionKind> check_condition_kinds() { return CHECK_CONDITIONS; }

void apply_check_defaults() {
  // A machine as the program meets it: a current web-view runtime installed
  // machine-wide. Free disk space stays this host's unless a scenario sets it.
  (void)webview_condition({"webview", "wow64", "131.0.2903.112"});
}

} // namespace sim
