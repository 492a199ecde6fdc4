#include "report/report_sender.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

#include "common/json_strict.hpp"
#include "platform/time.hpp"
#include "report/collection_service.hpp"
#include "report/curl_post.hpp"
#include "report/install_record.hpp"
#include "report/sealed_envelope.hpp"
#include "report/statistics_switch.hpp"

using nlohmann::json;

namespace aurvik {
namespace {

constexpr const char* REPORT_PATH = "/aurvik/report";

uint64_t sender_now_seconds() { return uint64_t(std::max<int64_t>(0, platform::unix_seconds())); }

// Removes from `queue` one element equal to each delivered event. Events keep
// their order, so the delivered ones are the oldest; a copy pushed meanwhile
// with the same content (an id of zeros when the random source failed) stays.
void remove_delivered(std::vector<ReportEvent>& queue, const std::vector<ReportEvent>& delivered) {
  std::vector<bool> used(delivered.size(), false);
  std::vector<ReportEvent> kept;
  kept.reserve(queue.size());
  for (auto& e : queue) {
    bool matched = false;
    for (size_t i = 0; i < delivered.size() && !matched; ++i)
      if (!used[i] && delivered[i] == e)
        used[i] = matched = true;
    if (!matched)
      kept.push_back(std::move(e));
  }
  queue = std::move(kept);
}

uint64_t retry_delay(uint32_t fails) {
  const uint64_t delay = REPORT_RETRY_BASE_SECS << std::min<uint32_t>(fails, 7);
  return std::min(delay, REPORT_RETRY_MAX_SECS);
}

// Single flight: a second sender (the watcher and the usage thread may call at
// the same moment) would deliver the same events twice.
std::atomic<bool>& sending() {
  static auto* flag = new std::atomic<bool>(false);
  return *flag;
}

} // namespace

bool has_non_token_char(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '-' || c == '_');
  });
}

std::optional<std::string> response_pass(const json& value) {
  if (!value.is_object())
    return std::nullopt;
  auto it = value.find("pass");
  if (it == value.end() || !it->is_string())
    return std::nullopt;
  return it->get<std::string>();
}

std::optional<json> build_report_payload(const platform::AppHandle& app, const Queue& queue) {
  auto id = read_install_id(app);
  if (!id)
    return std::nullopt;
  json payload = json::object();
  payload["s"] = 2;
  payload["kid"] = 1;
  payload["id"] = *id;
  payload["ver"] = app->version;
  payload["pass"] = queue.pass && !queue.pass->empty() ? *queue.pass : std::string();
  payload["ev"] = json(queue.ev);
  return payload;
}

bool report_due(const Queue& queue, uint64_t now) {
  if (queue.ev.empty() || now < queue.next_try)
    return false;
  const uint64_t since = now > queue.last_send ? now - queue.last_send : 0;
  return since >= REPORT_SEND_GAP_SECS || queue.ev.size() >= REPORT_SEND_BATCH;
}

void record_report_outcome(Queue& queue, const Queue& sent, const json& payload,
                           const SendResult& result, uint64_t now) {
  const uint16_t status = result.status.value_or(0);
  if (result.status && status >= 200 && status <= 299) {
    auto body = common::parse_strict(result.body);
    if (body) {
      auto pass = response_pass(*body);
      if (pass && pass->size() <= REPORT_PASS_MAX && !has_non_token_char(*pass))
        queue.pass = *pass;
    }
    queue.last = common::dump_pretty(payload);
    remove_delivered(queue.ev, sent.ev);
    queue.last_send = now;
    queue.fails = 0;
    queue.next_try = 0;
    return;
  }
  if (result.status && status >= 400 && status <= 499 && sent.fails >= 2) {
    remove_delivered(queue.ev, sent.ev);
    queue.fails = 0;
    queue.next_try = now + REPORT_RETRY_MAX_SECS;
    return;
  }
  queue.fails = sent.fails == std::numeric_limits<uint32_t>::max() ? sent.fails : sent.fails + 1;
  queue.next_try = now + retry_delay(queue.fails);
}

void send_report(const platform::AppHandle& app) {
  if (!statistics_on(app))
    return;
  if (sending().exchange(true))
    return;
  struct Release {
    ~Release() { sending() = false; }
  } release;

  Queue sent;
  {
    std::lock_guard lock(report_queue_mutex());
    sent = load_report_queue(app);
  }
  const uint64_t now = sender_now_seconds();
  if (!report_due(sent, now))
    return;
  auto payload = build_report_payload(app, sent);
  if (!payload)
    return;
  const CollectionService service = collection_service();
  auto envelope = seal_envelope(common::dump_compact(*payload), service.public_key);
  if (!envelope)
    return;

  // The queue's lock is not held across the request: producers keep queuing,
  // and the outcome is recorded on the queue as it is afterwards.
  SendResult result;
  if (auto reply = post_sealed(service.base_url + REPORT_PATH, *envelope)) {
    result.status = reply->status;
    result.body = std::move(reply->body);
  }

  std::lock_guard lock(report_queue_mutex());
  Queue queue = load_report_queue(app);
  record_report_outcome(queue, sent, *payload, result, now);
  save_report_queue(app, queue);
}

} // namespace aurvik
