#include "report/report_queue.hpp"

#include <algorithm>
#include <array>

#include "common/data_files.hpp"
#include "common/hex_text.hpp"
#include "common/json_strict.hpp"
#include "platform/time.hpp"
#include "report/random_bytes.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace aurvik {
namespace {

constexpr const char* REPORT_QUEUE_FILE = "report.json";

// The members in the order they are declared and written; the array form of
// the record lists them in the same order.
constexpr std::array<const char*, 10> MEMBERS = {"ev",   "next_try", "fails", "last_send", "pass",
                                                 "last", "day",      "runs",  "mins",      "fp_at"};

// Reads one member into the queue; false when its value has the wrong type or
// is too wide for the member.
bool read_member(Queue& q, std::string_view name, const json& v) {
  auto u64 = [&](uint64_t& out) {
    auto x = common::as_u64(v);
    if (x)
      out = *x;
    return x.has_value();
  };
  auto u32 = [&](uint32_t& out) {
    auto x = common::as_u32(v);
    if (x)
      out = *x;
    return x.has_value();
  };
  auto optional_text = [&](std::optional<std::string>& out) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    if (!v.is_string())
      return false;
    out = v.get<std::string>();
    return true;
  };
  if (name == "ev") {
    if (!v.is_array())
      return false;
    q.ev.assign(v.begin(), v.end());
    return true;
  }
  if (name == "next_try")
    return u64(q.next_try);
  if (name == "fails")
    return u32(q.fails);
  if (name == "last_send")
    return u64(q.last_send);
  if (name == "pass")
    return optional_text(q.pass);
  if (name == "last")
    return optional_text(q.last);
  if (name == "day") {
    if (!v.is_string())
      return false;
    q.day = v.get<std::string>();
    return true;
  }
  if (name == "runs")
    return u32(q.runs);
  if (name == "mins")
    return u32(q.mins);
  if (name == "fp_at")
    return u64(q.fp_at);
  return true; // not one of the ten: skipped, and dropped by the next save
}

uint64_t now_seconds() { return uint64_t(std::max<int64_t>(0, platform::unix_seconds())); }

} // namespace

std::optional<Queue> parse_report_queue(std::string_view text) {
  // Only a member repeated at the top makes the file invalid: an event that
  // repeats a key inside it is dropped alone, and the rest of the queue and
  // its send state stay.
  constexpr int EVENT_DEPTH = 2;
  auto doc = common::parse_strict_dropping(text, EVENT_DEPTH);
  if (!doc)
    return std::nullopt;
  Queue q;
  if (doc->is_object()) {
    if (!doc->contains("ev"))
      return std::nullopt;
    for (auto it = doc->begin(); it != doc->end(); ++it)
      if (!read_member(q, it.key(), it.value()))
        return std::nullopt;
    return q;
  }
  if (doc->is_array()) {
    // Positional form: "ev" first, the optional members after it may be left off.
    if (doc->empty() || doc->size() > MEMBERS.size())
      return std::nullopt;
    for (size_t i = 0; i < doc->size(); ++i)
      if (!read_member(q, MEMBERS[i], (*doc)[i]))
        return std::nullopt;
    return q;
  }
  return std::nullopt;
}

std::string encode_report_queue(const Queue& q) {
  auto text_or_null = [](const std::optional<std::string>& s) {
    return s ? common::dump_compact(json(*s)) : std::string("null");
  };
  std::string out = "{\"ev\":";
  out += common::dump_compact(json(q.ev));
  out += ",\"next_try\":" + std::to_string(q.next_try);
  out += ",\"fails\":" + std::to_string(q.fails);
  out += ",\"last_send\":" + std::to_string(q.last_send);
  out += ",\"pass\":" + text_or_null(q.pass);
  out += ",\"last\":" + text_or_null(q.last);
  out += ",\"day\":" + common::dump_compact(json(q.day));
  out += ",\"runs\":" + std::to_string(q.runs);
  out += ",\"mins\":" + std::to_string(q.mins);
  out += ",\"fp_at\":" + std::to_string(q.fp_at);
  out += "}";
  return out;
}

std::optional<fs::path> report_queue_path(const platform::AppHandle& app) {
  return common::data_file_path(app, REPORT_QUEUE_FILE);
}

Queue load_report_queue(const platform::AppHandle& app) {
  auto bytes = common::read_data_file(app, REPORT_QUEUE_FILE);
  if (!bytes)
    return {};
  return parse_report_queue(*bytes).value_or(Queue{});
}

void save_report_queue(const platform::AppHandle& app, const Queue& queue) {
  (void)common::write_data_file(app, REPORT_QUEUE_FILE, encode_report_queue(queue));
}

void push_report_event(Queue& queue, ReportEvent event) {
  if (event.is_object()) {
    std::array<uint8_t, 8> id{};
    if (!random_bytes(id.data(), id.size()))
      id.fill(0);
    event["n"] = common::hex_lower(id);
    event["t"] = now_seconds();
  }
  queue.ev.push_back(std::move(event));
  if (queue.ev.size() > REPORT_QUEUE_LIMIT)
    queue.ev.erase(queue.ev.begin(),
                   queue.ev.begin() + std::ptrdiff_t(queue.ev.size() - REPORT_QUEUE_LIMIT));
}

void roll_report_day(Queue& queue, const std::string& today) {
  if (queue.day == today)
    return;
  if (!queue.day.empty() && queue.runs != 0) {
    push_report_event(queue, json{{"k", "health"},
                                  {"day", queue.day},
                                  {"runs", std::min<uint32_t>(queue.runs, 500)},
                                  {"mins", std::min<uint32_t>(queue.mins / 30 * 30, 1440)}});
  }
  queue.day = today;
  queue.runs = 0;
  queue.mins = 0;
}

std::mutex& report_queue_mutex() {
  // Never destroyed: background threads may still run a cycle while the process ends.
  static auto* m = new std::mutex;
  return *m;
}

void update_report_queue(const platform::AppHandle& app,
                         const std::function<void(Queue&)>& change) {
  std::lock_guard lock(report_queue_mutex());
  Queue q = load_report_queue(app);
  change(q);
  save_report_queue(app, q);
}

} // namespace aurvik
