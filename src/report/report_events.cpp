#include "report/report_events.hpp"

#include "report/statistics_switch.hpp"

namespace aurvik {

bool report_kind_needs_switch(std::string_view kind) { return kind != "health" && kind != "crash"; }

bool queue_report_event(const platform::AppHandle& app, ReportEvent event) {
  const auto k = event.is_object() ? event.find("k") : event.end();
  const std::string kind = k != event.end() && k->is_string() ? k->get<std::string>() : "";
  if (report_kind_needs_switch(kind) && !statistics_on(app))
    return false;
  update_report_queue(app, [&](Queue& queue) { push_report_event(queue, std::move(event)); });
  return true;
}

std::string setup_outcome_word(const std::optional<std::string>& error_text) {
  if (!error_text)
    return "ok";
  if (*error_text == "rolled back")
    return "rolled_back";
  if (*error_text == "blocked device")
    return "blocked";
  if (*error_text == "no playback device")
    return "nodevice";
  if (*error_text == "cancelled or failed")
    return "cancelled";
  return "failed";
}

} // namespace aurvik
