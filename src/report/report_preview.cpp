#include "report/report_preview.hpp"

#include <mutex>

#include "common/json_strict.hpp"
#include "report/report_queue.hpp"
#include "report/report_sender.hpp"
#include "report/statistics_switch.hpp"

using nlohmann::json;

namespace aurvik {

json report_preview(const platform::AppHandle& app) {
  Queue queue;
  {
    std::lock_guard lock(report_queue_mutex());
    queue = load_report_queue(app);
  }
  json preview = json::object();
  preview["on"] = statistics_on(app);
  auto next = build_report_payload(app, queue);
  preview["next"] = next ? *next : json(nullptr);
  std::optional<json> last;
  if (queue.last)
    last = common::parse_strict(*queue.last);
  preview["last"] = last ? *last : json(nullptr);
  return preview;
}

} // namespace aurvik
