#include "diag/stored.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "common/json_strict.hpp"

namespace aurvik {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using platform::fail;

// Member names in the order they are declared, written and taken by position
// in the array form. The first four must be present.
constexpr std::array<const char*, 11> MEMBERS = {"day",       "counts",      "pending", "crashes",
                                                 "good",      "good_engine", "strikes", "off_until",
                                                 "flags_off", "flags_live",  "flags_at"};
constexpr size_t REQUIRED_MEMBERS = 4;

bool is_member(std::string_view name) {
  for (const char* m : MEMBERS)
    if (name == m)
      return true;
  return false;
}

// A member of the record given twice is an error. Inside the maps ("counts",
// "strikes", ...) a repeated key is not, and the later value wins, which is
// what the DOM parser does by itself; skipped members may repeat as well.
std::optional<json> parse_document(std::string_view text) {
  return common::parse_strict_repeats(
      text, [](int depth, std::string_view name) { return depth == 1 && is_member(name); });
}

bool read_json_text(const json& v, std::string& out) {
  if (!v.is_string())
    return false;
  out = v.get<std::string>();
  return true;
}

bool read_json_texts(const json& v, std::vector<std::string>& out) {
  if (!v.is_array())
    return false;
  out.clear();
  for (const auto& e : v) {
    if (!e.is_string())
      return false;
    out.push_back(e.get<std::string>());
  }
  return true;
}

bool read_counts(const json& v, CountsMap& out) {
  if (!v.is_object())
    return false;
  out.clear();
  for (const auto& [code, c] : v.items()) {
    if (!c.is_array() || c.size() != 3)
      return false;
    DayCounts counts{};
    for (size_t i = 0; i < 3; ++i) {
      auto n = common::as_u32(c[i]);
      if (!n)
        return false;
      counts[i] = *n;
    }
    out[code] = counts;
  }
  return true;
}

bool read_pending(const json& v, std::vector<std::pair<std::string, CountsMap>>& out) {
  if (!v.is_array())
    return false;
  out.clear();
  for (const auto& e : v) {
    if (!e.is_array() || e.size() != 2 || !e[0].is_string())
      return false;
    CountsMap counts;
    if (!read_counts(e[1], counts))
      return false;
    out.emplace_back(e[0].get<std::string>(), std::move(counts));
  }
  return true;
}

bool read_u64s(const json& v, std::vector<uint64_t>& out) {
  if (!v.is_array())
    return false;
  out.clear();
  for (const auto& e : v) {
    auto n = common::as_u64(e);
    if (!n)
      return false;
    out.push_back(*n);
  }
  return true;
}

template <class T> bool read_number_map(const json& v, std::map<std::string, T>& out) {
  if (!v.is_object())
    return false;
  out.clear();
  for (const auto& [key, n] : v.items()) {
    auto u = common::as_u64(n);
    if (!u || *u > std::numeric_limits<T>::max())
      return false;
    out[key] = T(*u);
  }
  return true;
}

bool read_member(size_t index, const json& v, Stored& s) {
  switch (index) {
  case 0:
    return read_json_text(v, s.day);
  case 1:
    return read_counts(v, s.counts);
  case 2:
    return read_pending(v, s.pending);
  case 3:
    return read_u64s(v, s.crashes);
  case 4:
    return read_json_texts(v, s.good);
  case 5:
    if (v.is_null()) {
      s.good_engine.reset();
      return true;
    }
    if (!v.is_string())
      return false;
    s.good_engine = v.get<std::string>();
    return true;
  case 6:
    return read_number_map(v, s.strikes);
  case 7:
    return read_number_map(v, s.off_until);
  case 8:
    return read_json_texts(v, s.flags_off);
  case 9:
    return read_json_texts(v, s.flags_live);
  case 10: {
    auto n = common::as_u64(v);
    if (!n)
      return false;
    s.flags_at = *n;
    return true;
  }
  }
  return false;
}

ordered_json counts_json(const CountsMap& counts) {
  ordered_json out = ordered_json::object();
  for (const auto& [code, c] : counts)
    out[code] = ordered_json::array({c[0], c[1], c[2]});
  return out;
}

} // namespace

platform::Result<Stored, std::string> parse_stored(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc)
    return fail(std::string("diag.json is not valid JSON"));
  Stored s;
  if (doc->is_array()) {
    if (doc->size() < REQUIRED_MEMBERS)
      return fail(std::string("missing member `") + MEMBERS[doc->size()] + "`");
    if (doc->size() > MEMBERS.size())
      return fail(std::string("too many elements"));
    for (size_t i = 0; i < doc->size(); ++i)
      if (!read_member(i, (*doc)[i], s))
        return fail(std::string("invalid member `") + MEMBERS[i] + "`");
    return s;
  }
  if (!doc->is_object())
    return fail(std::string("diag.json is not an object"));
  for (size_t i = 0; i < MEMBERS.size(); ++i) {
    auto it = doc->find(MEMBERS[i]);
    if (it == doc->end()) {
      if (i < REQUIRED_MEMBERS)
        return fail(std::string("missing member `") + MEMBERS[i] + "`");
      continue;
    }
    if (!read_member(i, *it, s))
      return fail(std::string("invalid member `") + MEMBERS[i] + "`");
  }
  return s;
}

std::string stored_json(const Stored& s) {
  ordered_json pending = ordered_json::array();
  for (const auto& [day, counts] : s.pending)
    pending.push_back(ordered_json::array({day, counts_json(counts)}));
  ordered_json strikes = ordered_json::object();
  for (const auto& [code, n] : s.strikes)
    strikes[code] = n;
  ordered_json off_until = ordered_json::object();
  for (const auto& [code, t] : s.off_until)
    off_until[code] = t;

  ordered_json out = ordered_json::object();
  out["day"] = s.day;
  out["counts"] = counts_json(s.counts);
  out["pending"] = std::move(pending);
  out["crashes"] = s.crashes;
  out["good"] = s.good;
  out["good_engine"] = s.good_engine ? ordered_json(*s.good_engine) : ordered_json(nullptr);
  out["strikes"] = std::move(strikes);
  out["off_until"] = std::move(off_until);
  out["flags_off"] = s.flags_off;
  out["flags_live"] = s.flags_live;
  out["flags_at"] = s.flags_at;
  return common::dump_compact(out);
}

} // namespace aurvik
