#pragma once
// The application handle of the web-view shell, as far as every area needs
// it: application state registered once per type and fetched by type, and
// named events with a JSON payload to every web view. The desktop shell
// (platform/shell.hpp) delivers the events; tests install their own sink.
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "platform/version.hpp"

namespace platform {

class App {
public:
  // Registers the state of type T; a second registration of the same type is
  // ignored (the first stays), as the shell's manage() does.
  template <class T> bool manage(std::shared_ptr<T> value) {
    std::lock_guard g(mutex_);
    return states_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value)))
        .second;
  }
  // The state of type T. Asking for a type that was never registered is an
  // internal fault: the process ends.
  template <class T> T& state() const {
    std::lock_guard g(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end())
      std::abort();
    return *static_cast<T*>(it->second.get());
  }
  template <class T> T* try_state() const {
    std::lock_guard g(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // Emits the event to every web view. False when it could not be delivered
  // (no sink, or the shell is gone); callers that may ignore it do.
  bool emit(const std::string& event, const nlohmann::json& payload) const;
  // The same with a payload already written as JSON text, for senders that
  // emit many times a second and write it without allocating.
  bool emit_json_text(const std::string& event, const std::string& payload_json) const;

  using EventSink = std::function<bool(const std::string& event, const std::string& payload_json)>;
  void set_event_sink(EventSink sink);

  // The per-user data folder and the resource folder (Windows texts or host paths).
  std::string data_dir;
  std::string resource_dir;
  std::string version = VERSION;

  // Asks the event loop to end with the code; set by the shell.
  std::function<void(int)> request_exit;

private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  EventSink sink_;
};

using AppHandle = std::shared_ptr<App>;

} // namespace platform
