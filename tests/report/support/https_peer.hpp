#pragma once
// The collection service's stand-in for the tests: a local HTTPS server (a
// Python script) with its own self-signed certificate, which records every
// request and answers as the test says. Started in the constructor, stopped
// in the destructor.
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace reporttest {

class HttpsPeer {
public:
  // `hosts`: further names the certificate holds, for requests routed here.
  explicit HttpsPeer(const std::vector<std::string>& hosts = {});
  ~HttpsPeer();
  HttpsPeer(const HttpsPeer&) = delete;
  HttpsPeer& operator=(const HttpsPeer&) = delete;

  bool running() const { return port_ != 0; }
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // The certificate curl must trust (CURL_CA_BUNDLE).
  std::filesystem::path certificate() const { return dir_ / "cert.pem"; }

  // How the following requests are answered; mode as the script names them:
  // "reply", "chunked", "hold", "hang", "close", "garbage".
  void answer(int status, const std::string& body = "", const std::string& mode = "reply");
  // The same for requests of one path only; the general answer stays for the others.
  void answer_path(const std::string& path, int status, const std::string& body = "",
                   const std::string& mode = "reply");
  // Lets a request held by the "hold" mode be answered.
  void release();

  // The requests so far: {"method", "path", "headers", "body"}.
  std::vector<nlohmann::json> requests() const;
  // Waits (at most `limit`) until at least `count` requests have come in.
  bool wait_for_requests(size_t count, std::chrono::milliseconds limit) const;

private:
  void write_plan();
  std::filesystem::path dir_;
  nlohmann::json plan_ = {{"status", 200}, {"body", ""}, {"mode", "reply"}};
  pid_t pid_ = -1;
  int port_ = 0;
};

} // namespace reporttest
