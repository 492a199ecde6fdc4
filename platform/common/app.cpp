#include "platform/app.hpp"

namespace platform {

bool App::emit(const std::string& event, const nlohmann::json& payload) const {
  EventSink sink;
  {
    std::lock_guard g(mutex_);
    sink = sink_;
  }
  if (!sink)
    return false;
  return sink(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

bool App::emit_json_text(const std::string& event, const std::string& payload_json) const {
  EventSink sink;
  {
    std::lock_guard g(mutex_);
    sink = sink_;
  }
  if (!sink)
    return false;
  return sink(event, payload_json);
}

void App::set_event_sink(EventSink sink) {
  std::lock_guard g(mutex_);
  sink_ = std::move(sink);
}

} // namespace platform
