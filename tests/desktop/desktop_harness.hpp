#pragma once
// What the end-to-end tests of the desktop program need around it: an X
// server of their own, the program as a child process, the shell's test
// probe, and a WebDriver session that drives the program's real web view.
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace desktop_test {

using nlohmann::json;

// Waits (really) until `ready` holds, polling every 50 ms; false after the limit.
bool wait_until(const std::function<bool()>& ready, int timeout_ms);

// A child process with its own environment; killed at the end if still running.
class Child {
public:
  Child() = default;
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const std::filesystem::path& output = {});
  ~Child();
  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  bool started() const { return pid_ > 0; }
  int pid() const { return pid_; }
  // The exit code, or none while it still runs after the limit.
  std::optional<int> wait(int timeout_ms);
  void kill_now();

private:
  int pid_ = -1;
  std::optional<int> status_;
};

// Xvfb on a display number it picks itself.
class Xvfb {
public:
  bool start(int width = 1920, int height = 1080);
  ~Xvfb();
  const std::string& display() const { return display_; }

private:
  Child child_;
  std::string display_;
};

// The shell's probe socket (AURVIK_SHELL_PROBE).
class Probe {
public:
  explicit Probe(std::filesystem::path path) : path_(std::move(path)) {}
  // One request; none when the probe cannot be reached.
  std::optional<json> ask(const json& request) const;
  json window() const { return ask({{"op", "window"}}).value_or(json::object()); }
  json tray() const { return ask({{"op", "tray"}}).value_or(json::object()); }

private:
  std::filesystem::path path_;
};

// WebKitWebDriver on a free port, launching the program with --automation.
class WebDriver {
public:
  bool start(const std::map<std::string, std::string>& env, const std::filesystem::path& log);
  ~WebDriver();
  // A session on the program; false when it could not be made.
  bool new_session(const std::filesystem::path& binary, const std::vector<std::string>& args);
  void end_session();
  // Runs the script's body as an async script: `done(value)` ends it.
  json run_async(const std::string& body);
  json run(const std::string& body);
  // Performs the input sources' actions (pointer, key) in the web view and
  // releases what they left pressed; null on success, else the driver's answer.
  json perform(const json& sources);
  // A WebDriver element click on the first element the CSS selector finds: the
  // driver scrolls it into view and presses the real pointer at its centre,
  // refusing ("element click intercepted") when something else lies on top.
  // Null on success, else the driver's answer.
  json click(const std::string& css);
  const std::string& last_error() const { return error_; }
  int port() const { return port_; }

private:
  std::optional<json> request(const std::string& method, const std::string& path, const json& body,
                              int timeout_ms);
  Child child_;
  int port_ = 0;
  std::string session_;
  std::string error_;
};

// Sends the text to a Unix socket and returns what comes back before it closes.
std::string send_unix(const std::string& path, const std::string& text);

// Saves a screenshot of the whole X screen as PNG; false when it could not.
bool screenshot(const std::string& display, const std::filesystem::path& png);

// The colour of one pixel of a PNG as "rrggbb" (lower case); empty when it
// cannot be read.
std::string pixel_at(const std::filesystem::path& png, int x, int y);

} // namespace desktop_test
