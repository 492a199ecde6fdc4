// curl.exe of the simulated machine: records the call, then becomes the real
// curl with the same arguments, standard input and standard output, so the
// program's network code talks real HTTP and its process ends as curl ends.
//
// What Windows would do differently is done here: the output file of "-o" is
// a Windows path (or the device NUL), a downloaded ".exe" can be run, and the machine's name
// service may send a host to a local peer (settings.json "routes": {"host:443": "127.0.0.1:port"}),
// as a hosts file would; the peer's certificate must still name the host.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "machine.hpp"
#include "platform/env.hpp"
#include "tool_log.hpp"

namespace {
constexpr const char* REAL_CURL = "/usr/bin/curl";
constexpr int CURL_FAILED_INIT = 2;

bool is_nul_device(const std::string& path) {
  return path.size() == 3 && (path[0] | 0x20) == 'n' && (path[1] | 0x20) == 'u' &&
         (path[2] | 0x20) == 'l';
}

std::vector<std::string> route_args() {
  std::vector<std::string> out;
  auto settings = sim::read_doc("settings.json");
  if (!settings || !settings->is_object())
    return out;
  auto routes = settings->find("routes");
  if (routes == settings->end() || !routes->is_object())
    return out;
  for (const auto& [from, to] : routes->items())
    if (to.is_string()) {
      out.push_back("--connect-to");
      out.push_back(from + ":" + to.get<std::string>());
    }
  return out;
}

bool ends_with_exe(const std::string& path) {
  if (path.size() < 4)
    return false;
  std::string tail = path.substr(path.size() - 4);
  for (auto& ch : tail)
    ch = char(std::tolower(uint8_t(ch)));
  return tail == ".exe";
}

// curl keeps the mode of a file it writes over, so a program it downloads
// can be started as on Windows.
void prepare_program_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0755);
  if (fd >= 0) {
    ::fchmod(fd, 0755);
    ::close(fd);
  }
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  sim::log_tool_call("curl.exe", args);
  std::fflush(nullptr);

  std::vector<std::string> real = route_args();
  for (size_t i = 0; i < args.size(); ++i) {
    real.push_back(args[i]);
    if ((args[i] == "-o" || args[i] == "--output") && i + 1 < args.size()) {
      const std::string& path = args[++i];
      if (is_nul_device(path)) {
        real.push_back("/dev/null");
        continue;
      }
      real.push_back(platform::host_path(path).string());
      if (ends_with_exe(path))
        prepare_program_file(real.back());
    }
  }
  std::vector<char*> exec_argv;
  exec_argv.push_back(const_cast<char*>("curl"));
  for (auto& a : real)
    exec_argv.push_back(a.data());
  exec_argv.push_back(nullptr);
  ::execv(REAL_CURL, exec_argv.data());
  std::fprintf(stderr, "curl.exe: cannot run %s: %s\n", REAL_CURL, std::strerror(errno));
  return CURL_FAILED_INIT;
}
