#include "sound/setup_commands.hpp"

#include "engine_setup/elevation.hpp"
#include "report/report_events.hpp"

namespace aurvik {
namespace {

SetupCommandResult answer(const ElevatedStatus& status) {
  if (!status)
    return platform::fail(status.error());
  return nlohmann::json(nullptr);
}

} // namespace

SetupCommandResult sound_install(const platform::AppHandle& app) {
  const ElevatedStatus status = setup_engine_elevated();
  const std::optional<std::string> error =
      status ? std::nullopt : std::optional<std::string>(status.error());
  // The switch is read once, after the run: the user may have turned it
  // off while the prompt was open.
  queue_report_event(app, nlohmann::json{{"k", "setup"}, {"r", setup_outcome_word(error)}});
  return answer(status);
}

SetupCommandResult sound_remove() { return answer(remove_engine_elevated()); }

SetupCommandResult sound_open_devices() { return answer(open_device_picker()); }

} // namespace aurvik
