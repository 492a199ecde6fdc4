#include "community/community_list.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/curl_run.hpp"
#include "common/json_strict.hpp"
#include "common/unicode_space.hpp"
#include "common/web_host.hpp"
#include "platform/text.hpp"

using nlohmann::json;

namespace aurvik {
namespace {

constexpr const char* COMMUNITY_PATH = "/aurvik/community.json";

struct RawPreset {
  std::string name;
  std::string author;
  std::vector<double> gains;
};

std::optional<std::vector<double>> read_gains(const json& v) {
  if (!v.is_array())
    return std::nullopt;
  std::vector<double> gains;
  for (const auto& g : v) {
    if (!g.is_number())
      return std::nullopt;
    gains.push_back(g.get<double>());
  }
  return gains;
}

std::optional<RawPreset> read_preset(const json& v) {
  const json *name = nullptr, *author = nullptr, *gains = nullptr;
  if (v.is_array()) {
    if (v.size() != 3)
      return std::nullopt;
    name = &v[0], author = &v[1], gains = &v[2];
  } else if (v.is_object()) {
    auto n = v.find("name"), a = v.find("author"), g = v.find("gains");
    if (n == v.end() || g == v.end())
      return std::nullopt;
    name = &*n, gains = &*g;
    author = a == v.end() ? nullptr : &*a;
  } else {
    return std::nullopt;
  }
  if (!name->is_string() || (author && !author->is_string()))
    return std::nullopt;
  auto read = read_gains(*gains);
  if (!read)
    return std::nullopt;
  return RawPreset{name->get<std::string>(), author ? author->get<std::string>() : "",
                   std::move(*read)};
}

std::optional<std::vector<RawPreset>> read_file(const json& doc) {
  const json* presets = nullptr;
  if (doc.is_array()) {
    if (doc.size() != 1)
      return std::nullopt;
    presets = &doc[0];
  } else if (doc.is_object()) {
    auto it = doc.find("presets");
    if (it == doc.end())
      return std::nullopt;
    presets = &*it;
  } else {
    return std::nullopt;
  }
  if (!presets->is_array())
    return std::nullopt;
  std::vector<RawPreset> out;
  for (const auto& p : *presets) {
    auto read = read_preset(p);
    if (!read)
      return std::nullopt;
    out.push_back(std::move(*read));
  }
  return out;
}

// The next code point of valid UTF-8 at `i`, and its length.
char32_t next_char(std::string_view s, size_t i, size_t& len) {
  const uint8_t c = uint8_t(s[i]);
  len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < len; ++k)
    cp = cp << 6 | (uint8_t(s[i + k]) & 0x3F);
  return cp;
}

} // namespace

nlohmann::ordered_json community_preset_json(const CommunityPreset& preset) {
  nlohmann::ordered_json gains = nlohmann::ordered_json::array();
  for (double g : preset.gains)
    gains.push_back(g);
  return {{"name", preset.name}, {"author", preset.author}, {"gains", std::move(gains)}};
}

std::string clean_text(std::string_view raw) {
  // Documents are parsed as JSON, so texts are valid UTF-8 here; anything
  // else is made valid first rather than cut in the middle of a character.
  const std::string text = platform::sanitize_utf8(std::string(raw));
  std::string kept;
  size_t count = 0;
  for (size_t i = 0, len = 0; i < text.size() && count < COMMUNITY_TEXT_CHARS; i += len) {
    const char32_t c = next_char(text, i, len);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F))
      continue;
    kept.append(text, i, len);
    ++count;
  }
  return std::string(common::trim_unicode_space(kept));
}

double normalise_gain(double g) {
  g = std::min(std::max(g, -COMMUNITY_GAIN_LIMIT), COMMUNITY_GAIN_LIMIT);
  return std::round(g * 2) * 0.5;
}

std::vector<CommunityPreset> parse_community(std::string_view document) {
  std::vector<CommunityPreset> kept;
  auto doc = common::parse_strict(document);
  auto raw = doc ? read_file(*doc) : std::nullopt;
  if (!raw)
    return kept;
  for (const auto& p : *raw) {
    if (kept.size() >= COMMUNITY_MAX_PRESETS)
      break;
    if (p.gains.size() != 10)
      continue;
    bool finite = true;
    for (double g : p.gains)
      finite = finite && std::isfinite(g);
    if (!finite)
      continue;
    CommunityPreset preset{clean_text(p.name), clean_text(p.author), {}};
    if (preset.name.empty())
      continue;
    for (size_t i = 0; i < 10; ++i)
      preset.gains[i] = normalise_gain(p.gains[i]);
    kept.push_back(std::move(preset));
  }
  return kept;
}

std::vector<CommunityPreset> fetch_community() {
  auto done = run_curl(https_document_get(web_url(COMMUNITY_PATH), COMMUNITY_MAX_BYTES));
  if (!done || done->exit_code != 0 || done->output.size() > COMMUNITY_MAX_BYTES)
    return {};
  return parse_community(done->output);
}

nlohmann::ordered_json community_list() {
  nlohmann::ordered_json reply = nlohmann::ordered_json::array();
  for (const auto& preset : fetch_community())
    reply.push_back(community_preset_json(preset));
  return reply;
}

} // namespace aurvik
