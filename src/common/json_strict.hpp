#pragma once
// JSON as the program's strictly read files need it. The default parser lets
// through what those files must refuse: a byte-order mark, duplicate members,
// trailing bytes. Numbers keep their kind (unsigned, signed, float), so a field
// can refuse a fraction or a value too wide for it.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace common {

using nlohmann::json;
using nlohmann::ordered_json;

// Parses the whole text; none on any syntax error, a leading BOM, trailing
// bytes (white space aside) or a duplicate member name in any object.
std::optional<json> parse_strict(std::string_view text);
std::optional<ordered_json> parse_strict_ordered(std::string_view text);
// As parse_strict, but a value at `depth` (0 is the whole document, 2 an
// element of an array that is a member of it) that repeats a member anywhere
// inside it is left out, rather than the whole text refused: one bad record
// in a list need not cost the others.
std::optional<json> parse_strict_dropping(std::string_view text, int depth);
// As parse_strict, but a repeated member refuses the text only where
// `refuses` says so (depth 1: the document's own members); elsewhere the later
// value wins, as with the default parser. For formats that allow repeats
// inside their maps.
using RepeatRefuses = bool (*)(int depth, std::string_view name);
std::optional<json> parse_strict_repeats(std::string_view text, RepeatRefuses refuses);

// Field readers for strictly typed records: none unless the value is a JSON
// integer (not a float, not a bool) within the type's range.
std::optional<uint64_t> as_u64(const json& v);
std::optional<uint32_t> as_u32(const json& v);
std::optional<int64_t> as_i64(const json& v);

// Compact and pretty (two-space) dumps that never throw: text that is not
// valid UTF-8 is written with U+FFFD in place of the bad bytes.
std::string dump_compact(const json& v);
std::string dump_compact(const ordered_json& v);
std::string dump_pretty(const json& v);
std::string dump_pretty(const ordered_json& v);

} // namespace common
