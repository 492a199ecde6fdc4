#include "diag/child_lines.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "common/decimal.hpp"
#include "common/json_strict.hpp"
#include "diag/check_table.hpp"

namespace aurvik {
namespace {

using common::json;

// Cut at single spaces into at most four pieces; the fourth is the rest of the
// line with its spaces (a finding's detail may hold spaces).
std::array<std::optional<std::string_view>, 4> split_pieces(std::string_view line) {
  std::array<std::optional<std::string_view>, 4> pieces;
  std::optional<std::string_view> rest = line;
  for (size_t i = 0; i < pieces.size() && rest; ++i) {
    const size_t space = i + 1 < pieces.size() ? rest->find(' ') : std::string_view::npos;
    if (space == std::string_view::npos) {
      pieces[i] = *rest;
      rest.reset();
    } else {
      pieces[i] = rest->substr(0, space);
      rest = rest->substr(space + 1);
    }
  }
  return pieces;
}

// A text member, or null/absent as none; false for any other type.
bool optional_text(const json& v, std::optional<std::string>& out) {
  if (v.is_null())
    return true;
  if (!v.is_string())
    return false;
  out = v.get<std::string>();
  return true;
}

std::optional<Finding> finding_from_object(const json& doc) {
  const auto id = doc.find("id");
  const auto level = doc.find("level");
  if (id == doc.end() || level == doc.end() || !id->is_string() || !level->is_string())
    return std::nullopt;
  Finding f{id->get<std::string>(), level->get<std::string>(), std::nullopt, std::nullopt, false};
  if (auto fix = doc.find("fix"); fix != doc.end() && !optional_text(*fix, f.fix))
    return std::nullopt;
  if (auto detail = doc.find("detail"); detail != doc.end() && !optional_text(*detail, f.detail))
    return std::nullopt;
  if (auto shadow = doc.find("shadow"); shadow != doc.end()) {
    if (!shadow->is_boolean())
      return std::nullopt;
    f.shadow = shadow->get<bool>();
  }
  return f;
}

std::optional<Finding> finding_from_array(const json& doc) {
  if (doc.size() != 4 && doc.size() != 5)
    return std::nullopt;
  if (!doc[0].is_string() || !doc[1].is_string())
    return std::nullopt;
  Finding f{doc[0].get<std::string>(), doc[1].get<std::string>(), std::nullopt, std::nullopt,
            false};
  if (!optional_text(doc[2], f.fix) || !optional_text(doc[3], f.detail))
    return std::nullopt;
  if (doc.size() == 5) {
    if (!doc[4].is_boolean())
      return std::nullopt;
    f.shadow = doc[4].get<bool>();
  }
  return f;
}

// The first `n` characters of valid UTF-8.
std::string first_chars(const std::string& text, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if ((uint8_t(text[i]) & 0xC0) != 0x80 && chars++ == n)
      return text.substr(0, i);
  return text;
}

void take_done(ChildOutput& out, const std::array<std::optional<std::string_view>, 4>& p) {
  const std::string code(p[1].value_or(""));
  const uint64_t ms = p[2] ? common::parse_u64_decimal(*p[2]).value_or(0) : 0;
  CheckRecord record{code, uint32_t(std::min<uint64_t>(ms, std::numeric_limits<uint32_t>::max())),
                     p[3] ? parse_child_finding(*p[3]) : std::nullopt};
  out.started.reset();
  if (!is_check_code(code) || (record.finding && record.finding->id != code))
    return;
  out.records.push_back(std::move(record));
}

void take_good(ChildOutput& out, std::string_view line) {
  constexpr std::string_view prefix = "good ";
  while (line.starts_with(prefix))
    line.remove_prefix(prefix.size());
  auto doc = common::parse_strict(line);
  if (!doc)
    return; // an earlier good report stays
  GoodReport good;
  if (doc->is_object()) {
    if (auto d = doc->find("d"); d != doc->end() && d->is_array())
      for (const json& id : *d) {
        if (good.devices.size() == GOOD_DEVICES_MAX)
          break;
        if (id.is_string())
          good.devices.push_back(id.get<std::string>());
      }
    if (auto e = doc->find("e"); e != doc->end() && e->is_string())
      good.engine = first_chars(e->get<std::string>(), GOOD_ENGINE_MAX_CHARS);
  }
  out.good = std::move(good);
}

} // namespace

std::optional<Finding> parse_child_finding(std::string_view text) {
  auto doc = common::parse_strict(text);
  if (!doc)
    return std::nullopt;
  if (doc->is_object())
    return finding_from_object(*doc);
  if (doc->is_array())
    return finding_from_array(*doc);
  return std::nullopt;
}

void take_child_line(ChildOutput& out, std::string_view line) {
  const auto pieces = split_pieces(line);
  const std::string_view word = pieces[0].value_or("");
  if (word == "start") {
    out.started = pieces[1] ? std::optional<std::string>(*pieces[1]) : std::nullopt;
  } else if (word == "done") {
    take_done(out, pieces);
  } else if (word == "good") {
    take_good(out, line);
  } else if (word == "end") {
    out.ended = true;
  }
}

} // namespace aurvik
