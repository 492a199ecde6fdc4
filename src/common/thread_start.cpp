#include "common/thread_start.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace common {

platform::Status<std::string> start_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return {};
  } catch (const std::system_error& e) {
    return platform::fail(std::string(e.what()));
  }
}

void start_thread_or_end(std::function<void()> body, const ThreadStart& start) {
  const auto made = start(std::move(body));
  if (made)
    return;
  const std::string line = "unable to create thread: " + made.error() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

} // namespace common
