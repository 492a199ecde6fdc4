#include "shell_steps.hpp"

#include <cstdio>

#include "platform/init.hpp"

namespace platform::shell::detail {

void first_ready(const Builder& builder, bool& ready_sent,
                 const std::function<void(const std::string&)>& tell) {
  if (ready_sent)
    return;
  ready_sent = true;
  if (builder.on_run_event)
    builder.on_run_event(builder.app, RunEvent::Ready);
  if (builder.setup) {
    auto done = builder.setup(builder.app);
    if (!done) {
      std::fprintf(stderr, "error while running Aurvik: %s\n", done.error().c_str());
      std::fflush(stderr);
      if (tell)
        tell(done.error());
      quick_exit_process(1);
    }
  }
}

std::string data_folder_tag(const std::string& data_dir) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : data_dir) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", (unsigned long long)h);
  return hex;
}

} // namespace platform::shell::detail
