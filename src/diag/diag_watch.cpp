#include "diag/diag_watch.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "build_settings.hpp"
#include "common/curl_run.hpp"
#include "common/json_strict.hpp"
#include "common/override_slot.hpp"
#include "diag/check_table.hpp"
#include "diag/day_counts.hpp"
#include "diag/diag_clock.hpp"
#include "diag/diag_runner.hpp"
#include "diag/diag_state.hpp"
#include "diag/diag_store.hpp"
#include "diag/process_names.hpp"
#include "engine_setup/render_devices.hpp"
#include "platform/registry.hpp"
#include "platform/system.hpp"
#include "platform/time.hpp"
#include "report/report_queue.hpp"
#include "report/report_sender.hpp"
#include "report/statistics_switch.hpp"

namespace aurvik {
namespace {

// curl ends the transfer after 10 s; this bounds the whole run on our side,
// with room for a slow start of curl itself.
constexpr uint64_t FLAGS_CURL_LIMIT_MS = 30000;

common::OverrideSlot<std::string>& url_override() {
  static auto* slot = new common::OverrideSlot<std::string>;
  return *slot;
}

// None when curl.exe cannot be started. A run that goes past our bound or
// prints more than the document may hold counts as a failed fetch.
std::optional<CurlDone> fetch_flags_document(const std::string& url) {
  auto done = run_curl(
      {diag_flags_curl_args(url), std::nullopt, true, FLAGS_MAX_BYTES, FLAGS_CURL_LIMIT_MS});
  if (done)
    return std::move(*done);
  if (done.error().fault == CurlFault::NotStarted)
    return std::nullopt;
  return CurlDone{1, {}};
}

bool idle_user(std::optional<uint64_t> idle_ms) { return idle_ms && *idle_ms > IDLE_INPUT_MS; }

} // namespace

std::vector<std::string> parse_flag_codes(const nlohmann::json& doc, std::string_view key) {
  std::vector<std::string> codes;
  if (!doc.is_object())
    return codes;
  const auto list = doc.find(key);
  if (list == doc.end() || !list->is_array())
    return codes;
  for (const auto& item : *list) {
    if (codes.size() == FLAGS_MAX_CODES)
      break;
    if (item.is_string() && is_check_code(item.get_ref<const std::string&>()))
      codes.push_back(item.get<std::string>());
  }
  return codes;
}

std::vector<std::string> diag_flags_curl_args(const std::string& url) {
  CurlRequest request;
  request.url = url;
  request.max_secs = 10;
  request.fail_on_http_error = true;
  request.max_filesize = FLAGS_MAX_BYTES;
  return curl_args(request);
}

std::string diag_flags_url() {
  return url_override().get().value_or(build_settings::DIAG_FLAGS_URL);
}

void set_diag_flags_url_for_tests(std::optional<std::string> url) {
  url_override().set(std::move(url));
}

bool refresh_diag_flags(const platform::AppHandle& app) {
  const int64_t clock = platform::unix_seconds();
  const uint64_t now = diag_unix_now();
  const uint64_t flags_at = load_diag_store(app).flags_at;
  const uint64_t age = flags_at > now ? 0 : now - flags_at;
  if (clock < 0 || age <= FLAGS_REFRESH_SECS)
    return false;
  // The request runs outside the store's lock; only its outcome is a cycle.
  const auto fetched = fetch_flags_document(diag_flags_url());
  if (!fetched)
    return false; // nothing saved: the next pass tries again
  std::optional<nlohmann::json> doc;
  if (fetched->exit_code == 0)
    doc = common::parse_strict(fetched->output);
  with_diag_store(app, [&](Stored& stored) {
    stored.flags_at = now;
    if (doc) {
      stored.flags_off = parse_flag_codes(*doc, "off");
      stored.flags_live = parse_flag_codes(*doc, "live");
    }
  });
  return true;
}

bool background_run_allowed(const std::vector<std::string>& processes,
                            std::optional<uint64_t> idle_ms,
                            std::optional<uint64_t> since_last_run_secs) {
  if (std::find(processes.begin(), processes.end(), GAME_EXECUTABLE) != processes.end())
    return false;
  const uint64_t since = since_last_run_secs.value_or(std::numeric_limits<uint64_t>::max());
  return since >= (idle_user(idle_ms) ? IDLE_RUN_GAP_SECS : BUSY_RUN_GAP_SECS);
}

nlohmann::json diag_day_event(const std::string& day, const CountsMap& counts) {
  nlohmann::json c = nlohmann::json::object();
  for (const auto& [code, n] : counts)
    c[code] = nlohmann::json::array({n[0], n[1], n[2]});
  return nlohmann::json{{"k", "diag"}, {"day", day}, {"c", std::move(c)}};
}

void report_finished_days(const platform::AppHandle& app) {
  if (!statistics_on(app))
    return;
  auto taken = with_diag_store(app, [](Stored& stored) {
    roll_diag_day(stored, diag_today());
    return std::exchange(stored.pending, {});
  });
  for (const auto& [day, counts] : taken) {
    ReportEvent event = diag_day_event(day, counts);
    // The switch may go off while the days are queued: the rest are dropped.
    if (!statistics_on(app))
      continue;
    update_report_queue(app, [&](Queue& queue) { push_report_event(queue, std::move(event)); });
  }
  send_report(app);
}

void diag_watch_until(const platform::AppHandle& app, const std::function<bool()>& stop) {
  platform::sleep_ms(WATCH_START_DELAY_SECS * 1000);
  std::optional<platform::reg::Watch> watch;
  if (auto made = platform::reg::watch_subtree(platform::reg::Hive::LocalMachine, RENDER_ROOT))
    watch = std::move(made).value();
  int64_t reference = platform::unix_seconds();
  bool due = true;
  std::optional<uint64_t> last_run; // monotonic ms of this thread's last run

  for (;;) {
    (void)refresh_diag_flags(app);

    const uint64_t mono = platform::monotonic_ms();
    std::optional<uint64_t> since;
    if (last_run)
      since = (mono > *last_run ? mono - *last_run : 0) / 1000;
    if (!since || *since >= RUN_DUE_SECS)
      due = true;

    std::optional<uint64_t> idle;
    if (auto got = platform::input_idle_ms())
      idle = *got;
    if (due && background_run_allowed(running_process_names(), idle, since)) {
      const DiagResult result = run_diagnostics(app);
      (void)app->emit_json_text("aurvik-diag", diag_result_json(result));
      report_finished_days(app);
      last_run = platform::monotonic_ms();
      due = false;
    }

    bool changed = false;
    if (watch)
      changed = watch->wait(WATCH_WAIT_MS);
    else
      platform::sleep_ms(WATCH_WAIT_MS);
    const int64_t wall = platform::unix_seconds();
    // Sleep, resume or a clock set forward: the machine may have changed meanwhile.
    const bool jumped = wall > reference && uint64_t(wall - reference) > CLOCK_JUMP_SECS;
    reference = wall;
    if (changed || jumped) {
      platform::sleep_ms(SETTLE_SECS * 1000);
      due = true;
    }
    if (stop && stop())
      return;
  }
}

void diag_watch_loop(const platform::AppHandle& app) {
  diag_watch_until(app, nullptr);
  for (;;) // not reached: without a stop the passes never end
    platform::sleep_ms(WATCH_WAIT_MS);
}

} // namespace aurvik
