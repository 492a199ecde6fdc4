#include "https_peer.hpp"

#include <csignal>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "machine_fixture.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace reporttest {
namespace {

// Generous: python3 and openssl start slowly on a machine that is busy building.
constexpr int START_LIMIT_MS = 120000;

} // namespace

HttpsPeer::HttpsPeer(const std::vector<std::string>& hosts)
    : dir_(testsupport::make_temp_dir("aurvik-peer")) {
  int out[2];
  if (::pipe(out) != 0)
    return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string script = AURVIK_REPORT_PEER_SCRIPT;
  std::string dir = dir_.string();
  std::vector<std::string> names = hosts;
  std::vector<char*> argv = {const_cast<char*>("python3"), script.data(), dir.data()};
  for (auto& n : names)
    argv.push_back(n.data());
  argv.push_back(nullptr);
  if (::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0)
    pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string line;
  pollfd p{out[0], POLLIN, 0};
  while (pid_ > 0 && line.find('\n') == std::string::npos && ::poll(&p, 1, START_LIMIT_MS) > 0) {
    char buf[64];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0)
      break;
    line.append(buf, size_t(n));
  }
  ::close(out[0]);
  if (line.find('\n') != std::string::npos)
    port_ = std::atoi(line.c_str());
}

HttpsPeer::~HttpsPeer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void HttpsPeer::answer(int status, const std::string& body, const std::string& mode) {
  plan_["status"] = status;
  plan_["body"] = body;
  plan_["mode"] = mode;
  write_plan();
}

void HttpsPeer::answer_path(const std::string& path, int status, const std::string& body,
                            const std::string& mode) {
  plan_["paths"][path] = {{"status", status}, {"body", body}, {"mode", mode}};
  write_plan();
}

void HttpsPeer::write_plan() {
  const fs::path tmp = dir_ / "answer.json.tmp";
  std::ofstream(tmp) << plan_.dump();
  fs::rename(tmp, dir_ / "answer.json");
}

void HttpsPeer::release() { std::ofstream(dir_ / "release") << "1"; }

std::vector<nlohmann::json> HttpsPeer::requests() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(dir_ / "requests.jsonl");
  for (std::string line; std::getline(in, line);) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_discarded())
      out.push_back(std::move(j));
  }
  return out;
}

bool HttpsPeer::wait_for_requests(size_t count, std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (requests().size() < count) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

} // namespace reporttest
