// A child program for the platform tests: each first argument is one way a
// child can behave towards its parent.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/mutex.hpp"
#include "platform/process.hpp"
#include "platform/service.hpp"
#include "platform/time.hpp"

namespace {

void sleep_real(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

const char* wait_word(platform::WaitResult r) {
  switch (r) {
  case platform::WaitResult::Acquired:
    return "acquired";
  case platform::WaitResult::Abandoned:
    return "abandoned";
  case platform::WaitResult::Timeout:
    return "timeout";
  default:
    return "failed";
  }
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::string arg = argc > 2 ? argv[2] : "";
  if (mode == "lines") { // each argument as one line
    for (int i = 2; i < argc; ++i)
      say(argv[i]);
    return 0;
  }
  if (mode == "raw") { // the argument exactly, no line feed added
    std::fwrite(arg.data(), 1, arg.size(), stdout);
    return 0;
  }
  if (mode == "bytes") { // N bytes "x", no line feed
    std::fputs(std::string(std::strtoul(arg.c_str(), nullptr, 10), 'x').c_str(), stdout);
    return 0;
  }
  if (mode == "exit")
    return std::atoi(arg.c_str());
  if (mode == "signal") {
    std::raise(SIGTERM);
    return 0;
  }
  if (mode == "sleep") {
    sleep_real(std::atol(arg.c_str()));
    return 0;
  }
  if (mode == "close-stdin") { // closes its end of the pipe, then lives on
    ::close(STDIN_FILENO);
    say("closed");
    sleep_real(60000);
    return 0;
  }
  if (mode == "quiet-then-linger") { // output open for MS, then closed, then MS more
    sleep_real(std::atol(arg.c_str()));
    say("closing");
    ::close(STDOUT_FILENO);
    sleep_real(std::atol(arg.c_str()));
    return 0;
  }
  if (mode == "env") {
    const char* v = std::getenv(arg.c_str());
    say(v ? v : "(unset)");
    return 0;
  }
  if (mode == "hold-mutex") { // takes it, says how, keeps it until stdin ends
    auto m = platform::create_named_mutex(arg);
    if (!m) {
      say(m.error().text());
      return 1;
    }
    say(wait_word(m->wait(platform::INFINITE_MS)));
    std::string rest;
    while (std::getline(std::cin, rest)) {
    }
    m->release();
    say("released");
    return 0;
  }
  if (mode == "retake-mutex") { // takes it; at each line on stdin lets it go and asks again
    auto m = platform::create_named_mutex(arg);
    if (!m) {
      say(m.error().text());
      return 1;
    }
    say(wait_word(m->wait(platform::INFINITE_MS)));
    std::string line;
    while (std::getline(std::cin, line)) {
      m->release();
      say(wait_word(m->wait(platform::INFINITE_MS)));
    }
    m->release();
    say("released");
    return 0;
  }
  if (mode == "ask-mutex") { // says it asks, then one wait of the given milliseconds
    auto m = platform::create_named_mutex(arg);
    if (!m) {
      say(m.error().text());
      return 1;
    }
    say("asking");
    const auto r = m->wait(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0);
    say(wait_word(r));
    if (r == platform::WaitResult::Acquired || r == platform::WaitResult::Abandoned)
      m->release();
    return 0;
  }
  if (mode == "try-mutex") { // one wait of the given milliseconds
    auto m = platform::create_named_mutex(arg);
    if (!m) {
      say(m.error().text());
      return 1;
    }
    const auto r = m->wait(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0);
    say(wait_word(r));
    if (r == platform::WaitResult::Acquired || r == platform::WaitResult::Abandoned)
      m->release();
    return 0;
  }
  if (mode == "service") { // service start|stop NAME
    const std::string name = argc > 3 ? argv[3] : "";
    const auto st = arg == "start" ? platform::service_start(name) : platform::service_stop(name);
    say(st ? "ok" : st.error().text());
    return 0;
  }
  if (mode == "snapshot") {
    auto names = platform::process_snapshot();
    if (names)
      for (const auto& n : *names)
        say(n);
    return 0;
  }
  std::fprintf(stderr, "helper_child: unknown mode %s\n", mode.c_str());
  return 99;
}
