#pragma once
// The community preset list: community.json from the maker's web host, its
// presets checked, cleaned and normalised. Any failure gives an empty list.
#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace aurvik {

inline constexpr size_t COMMUNITY_MAX_BYTES = 65536;
inline constexpr size_t COMMUNITY_MAX_PRESETS = 30;
inline constexpr size_t COMMUNITY_TEXT_CHARS = 32;
inline constexpr double COMMUNITY_GAIN_LIMIT = 24.0;

struct CommunityPreset {
  std::string name;
  std::string author;
  std::array<double, 10> gains{};
};
// {"name","author","gains"} in that order, the gains as floating-point numbers.
nlohmann::ordered_json community_preset_json(const CommunityPreset& preset);

// Control characters (U+0000..U+001F, U+007F..U+009F) removed, the first 32
// characters kept, then white space trimmed at both ends.
std::string clean_text(std::string_view text);
// Clamped to -24..24 and rounded to a multiple of 0.5, halves away from zero.
double normalise_gain(double gain);

// The presets of a community document; empty when the document is invalid.
std::vector<CommunityPreset> parse_community(std::string_view document);
// Fetches and parses the document; empty on any failure.
std::vector<CommunityPreset> fetch_community();

// The community_list command's reply: the presets as a JSON array.
nlohmann::ordered_json community_list();

} // namespace aurvik
