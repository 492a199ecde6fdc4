// curl.exe of the simulated machine: records the call, then becomes the real
// curl with the same arguments, standard input and standard output, so the
// program's network code talks real HTTP and its process ends as curl ends.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "tool_log.hpp"

namespace {
constexpr const char* REAL_CURL = "/usr/bin/curl";
constexpr int CURL_FAILED_INIT = 2;
} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  sim::log_tool_call("curl.exe", args);
  std::fflush(nullptr);

  std::vector<char*> exec_argv;
  exec_argv.push_back(const_cast<char*>("curl"));
  for (int i = 1; i < argc; ++i)
    exec_argv.push_back(argv[i]);
  exec_argv.push_back(nullptr);
  ::execv(REAL_CURL, exec_argv.data());
  std::fprintf(stderr, "curl.exe: cannot run %s: %s\n", REAL_CURL, std::strerror(errno));
  return CURL_FAILED_INIT;
}
