#include "ping/beacons.hpp"

#include <limits>

#include "common/curl_run.hpp"
#include "common/json_strict.hpp"
#include "common/thread_start.hpp"
#include "common/unicode_space.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/text.hpp"
#include "platform/time.hpp"
#include "report/collection_service.hpp"
#include "report/install_record.hpp"
#include "report/statistics_switch.hpp"

namespace aurvik {
namespace {

constexpr const char* PING_PATH = "/aurvik/ping";
constexpr const char* ALIVE_PATH = "/aurvik/alive";
// curl prints only the status code (the body goes to NUL): three digits.
// Anything much longer is not curl's answer to us.
constexpr size_t BEACON_OUTPUT_MAX = 16;
// curl ends the transfer after 20 s; this bounds the whole run on our side.
constexpr uint64_t BEACON_RUN_LIMIT_MS = 30000;

std::string dump(const common::ordered_json& doc) { return common::dump_compact(doc); }

} // namespace

std::string install_ping_json(const std::string& id, const std::string& version,
                              const std::string& lang, int64_t unix_seconds) {
  return dump(
      {{"k", "install"}, {"id", id}, {"ver", version}, {"lang", lang}, {"t", unix_seconds}});
}

std::string alive_beacon_json(const std::string& id, const std::string& version,
                              int64_t unix_seconds) {
  return dump({{"k", "alive"}, {"id", id}, {"ver", version}, {"t", unix_seconds}});
}

bool post_beacon(const std::string& url, const std::string& body) {
  CurlCall call;
  CurlRequest request;
  request.url = url;
  request.max_secs = 20;
  request.output_file = "NUL";
  request.write_out = "%{http_code}";
  request.post_json_from_input = true;
  call.args = curl_args(request);
  call.input = body;
  call.output_cap = BEACON_OUTPUT_MAX;
  call.limit_ms = BEACON_RUN_LIMIT_MS;
  auto done = run_curl(call);
  if (!done)
    return false;
  const std::string output = platform::sanitize_utf8(done->output);
  return common::trim_unicode_space(output) == "204";
}

void send_install_ping(const platform::AppHandle& app, const std::string& lang_arg) {
  const std::string lang = lang_arg == "en" ? "en" : "ru";
  if (!app || app->data_dir.empty())
    return;
  if (!platform::create_folders(platform::host_path(app->data_dir)))
    return;
  InstallRecord record;
  {
    std::lock_guard lock(install_record_mutex());
    auto stored = read_install_record(app);
    // "sent" counts only beside a valid id: a record without one would
    // otherwise leave the installation without an id for good.
    if (stored && stored->sent && !stored->id.empty())
      return;
    if (stored && !stored->id.empty()) {
      record.id = stored->id;
    } else {
      auto id = make_install_id();
      if (!id)
        return;
      record.id = *id;
    }
    if (!write_install_record(app, record))
      return;
  }
  const int64_t now = platform::unix_seconds();
  if (now < 0)
    return;
  const CollectionService service = collection_service();
  auto envelope =
      seal_envelope(install_ping_json(record.id, app->version, lang, now), service.public_key);
  if (!envelope || !post_beacon(service.base_url + PING_PATH, *envelope))
    return;
  record.sent = true;
  std::lock_guard lock(install_record_mutex());
  (void)write_install_record(app, record);
}

void install_ping(const platform::AppHandle& app, const std::string& lang) {
  common::start_thread_or_end([app, lang] { send_install_ping(app, lang); });
}

bool alive_beacon_pass(const platform::AppHandle& app) {
  if (!statistics_on(app))
    return false;
  auto id = read_install_id(app);
  if (!id)
    return false;
  const int64_t now = std::max<int64_t>(0, platform::unix_seconds());
  const CollectionService service = collection_service();
  auto envelope = seal_envelope(alive_beacon_json(*id, app->version, now), service.public_key);
  if (!envelope)
    return false;
  (void)post_beacon(service.base_url + ALIVE_PATH, *envelope);
  return true;
}

void alive_beacon_passes(const platform::AppHandle& app, uint64_t passes) {
  platform::high_res_wait_ns(ALIVE_FIRST_WAIT_SECS * 1000000000ull);
  for (uint64_t i = 0; i < passes; ++i) {
    (void)alive_beacon_pass(app);
    if (i + 1 < passes)
      platform::high_res_wait_ns(BEACON_PERIOD_SECS * 1000000000ull);
  }
}

void alive_beacon_loop(const platform::AppHandle& app) {
  alive_beacon_passes(app, std::numeric_limits<uint64_t>::max());
}

} // namespace aurvik
