// The checks for other software that changes the sound beside the engine or
// routes the game around it: other vendors' effects on the engine's devices,
// other equalizer programs running, and a device of the game's own.
#include "diag/effect_checks.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include "common/ascii.hpp"
#include "common/unicode_alnum.hpp"
#include "common/unicode_space.hpp"
#include "diag/check_functions.hpp"
#include "diag/process_names.hpp"
#include "engine_setup/registry_values.hpp"
#include "engine_setup/render_devices.hpp"

namespace reg = platform::reg;

namespace aurvik {
namespace {

// The order decides which keyword a name yields: the first one it contains.
constexpr std::string_view DRIVER_EFFECT_KEYWORDS[] = {
    "realtek",     "nahimic",     "dolby",        "dts",       "sonic studio",      "waves",
    "sonar",       "thx",         "nvidia",       "conexant",  "maxxaudio",         "sound blaster",
    "creative",    "sbx",         "razer",        "hyperx",    "ngenuity",          "logitech",
    "corsair",     "steelseries", "alienware",    "smart amp", "bang & olufsen",    "b&o",
    "harman",      "audeze",      "asus rog",     "asus",      "intel smart sound", "amd audio",
    "cirrus",      "synaptics",   "ess ",         "via hd",    "sennheiser",        "epos",
    "jbl quantum", "astro",       "turtle beach", "sony",      "samsung",           "huawei",
    "lenovo",      "dell",        "hp audio",     "true sound"};

// Known to s67 besides the driver keywords from "nahimic" on.
constexpr std::string_view KNOWN_EFFECT_EXTRA_KEYWORDS[] = {"realtek",  "rtk",  "intel", "amd ",
                                                            "qualcomm", "bose", "beats"};
constexpr std::string_view EFFECT_NAME_EXCLUSIONS[] = {"microsoft", "windows", "equalizer apo"};
constexpr size_t UNKNOWN_EFFECT_MAX = 3;
constexpr size_t EFFECT_NAME_MAX_CHARS = 40;

struct EqualizerProgram {
  std::string_view executable;
  std::string_view product;
};
// Rows of one product stand together, so a product is named once.
constexpr EqualizerProgram OTHER_EQUALIZER_PROGRAMS[] = {
    {"fxsound.exe", "FxSound"},
    {"peace.exe", "Peace"},
    {"voicemeeter.exe", "Voicemeeter"},
    {"voicemeeterpro.exe", "Voicemeeter"},
    {"voicemeeter8.exe", "Voicemeeter"},
    {"voicemeeter8x64.exe", "Voicemeeter"},
    {"boom3d.exe", "Boom 3D"},
    {"equalify.exe", "Equalify"},
    {"sonarstudio.exe", "SteelSeries Sonar"},
    {"steelseriessonar.exe", "SteelSeries Sonar"},
    {"dfx.exe", "DFX Audio Enhancer"},
    {"viper4windows.exe", "ViPER4Windows"},
    {"breakaway.exe", "Breakaway Audio"},
    {"bongiovidps.exe", "Bongiovi DPS"},
    {"soundblastercommand.exe", "Sound Blaster Command"},
    {"creative.sbcommand.exe", "Sound Blaster Command"},
    {"sonicstudio3.exe", "Sonic Studio"},
    {"nahimic3.exe", "Nahimic"},
    {"nahimicsvc64.exe", "Nahimic"},
    {"dolbyaccess.exe", "Dolby Access"},
    {"dtsxultra.exe", "DTS Sound Unbound"},
    {"dtssoundunbound.exe", "DTS Sound Unbound"},
    {"razerthxspatialaudio.exe", "Razer THX Spatial Audio"},
    {"ngenuity.exe", "HyperX NGENUITY"},
    {"eartrumpet.exe", "EarTrumpet"},
    {"soundswitch.exe", "SoundSwitch"},
    {"wavesmaxxaudio.exe", "Waves MaxxAudio"},
    {"waveslink.exe", "Elgato Wave Link"},
    {"wavelink.exe", "Elgato Wave Link"},
    {"voicemod.exe", "Voicemod"},
    {"nvidia broadcast.exe", "NVIDIA Broadcast"},
};

// Where Windows keeps each application's own choice of output device.
constexpr const char* POLICY_STORE_KEY =
    "Software\\Microsoft\\Internet Explorer\\LowRegistry\\Audio\\PolicyConfig\\PropertyStore";
constexpr std::string_view ENDPOINT_MARKER = "{0.0.0.00000000}.";
constexpr size_t DEVICE_ID_BYTES = 38;
constexpr size_t POLICY_STORE_MAX_KEYS = 500;

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

template <class Range> bool contains_any(std::string_view hay, const Range& words) {
  return std::any_of(std::begin(words), std::end(words),
                     [&](std::string_view w) { return contains(hay, w); });
}

// Hands the registered name of every other effect class that stands in the
// effect values of a device carrying the engine to `take`, once per meeting.
void scan_effect_names(const std::function<void(const std::string&)>& take) {
  const auto classes = open_hklm_key("SOFTWARE\\Classes\\CLSID", KEY_READ_64);
  for (const auto& device : devices_with_engine_fx()) {
    auto fx = open_subkey(device.key, "FxProperties");
    if (!fx)
      continue;
    auto values = reg::enum_values(*fx);
    if (!values)
      continue;
    for (const auto& named : *values) {
      if (!named)
        continue; // a value that does not enumerate is passed over
      auto text = value_text_form(named->value);
      if (!text)
        continue;
      for (std::string_view piece : common::split_unicode_space(*text)) {
        if (piece.size() != DEVICE_ID_BYTES || piece.front() != '{')
          continue;
        const std::string upper = common::ascii_upper(piece);
        if (upper == ENGINE_CLSID_FIRST || upper == ENGINE_CLSID_SECOND || !classes)
          continue;
        auto effect = open_subkey(*classes, std::string(piece));
        if (!effect)
          continue;
        if (auto name = read_text(*effect, ""))
          take(*name);
      }
    }
  }
}

// The name as the interface may show it: letters, digits and a few harmless
// marks, at most 40 characters, trimmed.
std::string clean_effect_name(std::string_view name) {
  static constexpr std::string_view KEPT_MARKS = " &()+-.";
  std::string out;
  size_t kept = 0;
  for (size_t i = 0; i < name.size() && kept < EFFECT_NAME_MAX_CHARS;) {
    char32_t c = 0;
    const size_t len = common::decode_utf8_at(name, i, c);
    const bool invalid = len == 1 && uint8_t(name[i]) >= 0x80;
    if (!invalid && (common::is_unicode_alphanumeric(c) ||
                     (c < 0x80 && KEPT_MARKS.find(char(c)) != std::string_view::npos))) {
      out.append(name.substr(i, len));
      ++kept;
    }
    i += len;
  }
  return std::string(common::trim_unicode_space(out));
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts)
    out += (out.empty() ? "" : ", ") + p;
  return out;
}

// The device id that a store entry's joined value texts give the game, if any.
std::optional<std::string> game_device_id(const std::string& joined) {
  if (!contains(joined, GAME_EXECUTABLE))
    return std::nullopt;
  const size_t marker = joined.find(ENDPOINT_MARKER);
  if (marker == std::string::npos)
    return std::nullopt;
  const size_t start = marker + ENDPOINT_MARKER.size();
  if (joined.size() - start < DEVICE_ID_BYTES || joined[start] != '{')
    return std::nullopt;
  return joined.substr(start, DEVICE_ID_BYTES);
}

} // namespace

std::vector<std::string> registry_value_texts(const reg::Key& key) {
  std::vector<std::string> texts;
  auto values = reg::enum_values(key);
  if (!values)
    return texts;
  for (const auto& named : *values)
    if (auto text = named ? value_text_form(named->value) : std::nullopt)
      texts.push_back(common::ascii_lower(*text));
  return texts;
}

std::optional<Finding> check_driver_effects(const CheckContext&) {
  std::vector<std::string> found;
  scan_effect_names([&](const std::string& name) {
    const std::string lower = common::ascii_lower(name);
    for (std::string_view keyword : DRIVER_EFFECT_KEYWORDS) {
      if (!contains(lower, keyword))
        continue;
      if (std::find(found.begin(), found.end(), keyword) == found.end())
        found.emplace_back(keyword);
      return;
    }
  });
  if (found.empty())
    return std::nullopt;
  return make_finding("s49", "info", std::nullopt, join(found));
}

std::optional<Finding> check_unknown_effects(const CheckContext&) {
  std::vector<std::string> found;
  scan_effect_names([&](const std::string& name) {
    const std::string lower = common::ascii_lower(name);
    if (contains_any(lower, EFFECT_NAME_EXCLUSIONS) ||
        contains_any(lower, KNOWN_EFFECT_EXTRA_KEYWORDS) ||
        contains_any(lower, DRIVER_EFFECT_KEYWORDS))
      return;
    std::string cleaned = clean_effect_name(name);
    if (cleaned.empty() || found.size() >= UNKNOWN_EFFECT_MAX ||
        std::find(found.begin(), found.end(), cleaned) != found.end())
      return;
    found.push_back(std::move(cleaned));
  });
  if (found.empty())
    return std::nullopt;
  return make_finding("s67", "info", std::nullopt, join(found));
}

std::optional<Finding> check_other_equalizers(const CheckContext& ctx) {
  std::vector<std::string> products;
  for (const auto& row : OTHER_EQUALIZER_PROGRAMS) {
    if (std::find(ctx.processes.begin(), ctx.processes.end(), row.executable) ==
        ctx.processes.end())
      continue;
    if (products.empty() || products.back() != row.product)
      products.emplace_back(row.product);
  }
  if (products.empty())
    return std::nullopt;
  return make_finding("s50", "warn", std::nullopt, join(products));
}

std::optional<Finding> check_game_output_device(const CheckContext&) {
  auto store = reg::open_key(reg::Hive::CurrentUser, POLICY_STORE_KEY, KEY_READ_64);
  if (!store)
    return std::nullopt;
  auto names = reg::enum_subkeys(*store);
  if (!names)
    return std::nullopt;
  size_t taken = 0;
  for (const auto& entry : *names) {
    // A name that does not enumerate, or that the system could not hand over
    // as UTF-16, is not counted.
    if (!entry || contains(*entry, "\xEF\xBF\xBD"))
      continue;
    const std::string& name = *entry;
    if (taken++ == POLICY_STORE_MAX_KEYS)
      break;
    auto game = open_subkey(*store, name);
    if (!game)
      continue;
    std::string joined;
    const auto texts = registry_value_texts(*game);
    for (size_t i = 0; i < texts.size(); ++i)
      joined += (i ? "|" : "") + texts[i];
    auto device = game_device_id(joined);
    if (!device)
      continue;
    // The first entry that names the game's device decides.
    const auto [active, with_engine] = list_render_devices();
    // A device key is named by the 38-character id; one named by the whole
    // endpoint id (marker and id) is the same device.
    const std::string endpoint = std::string(ENDPOINT_MARKER) + *device;
    const auto holds = [&](const std::vector<std::string>& ids) {
      return std::any_of(ids.begin(), ids.end(),
                         [&](const std::string& id) { return id == *device || id == endpoint; });
    };
    if (holds(with_engine) || !holds(active))
      return std::nullopt;
    return make_finding("s64", "warn", std::nullopt, std::nullopt);
  }
  return std::nullopt;
}

} // namespace aurvik
