#include "report/curl_run.hpp"

#include "lib/system_paths.hpp"
#include "platform/process.hpp"

namespace aurvik {

platform::Result<CurlDone, CurlError> run_curl(const CurlCall& call) {
  platform::ProcessOptions options;
  options.program = system32_path("curl.exe");
  options.args = call.args;
  options.pipe_stdin = call.input.has_value();
  options.pipe_stdout = call.read_output;
  auto started = platform::start_process(options);
  if (!started)
    return platform::fail(CurlError{CurlFault::NotStarted, started.error().text()});
  platform::Process& curl = started.value();
  if (call.input) {
    // A failed write means curl is gone or broken; the handles close without
    // waiting for it.
    if (!curl.write_stdin(*call.input))
      return platform::fail(CurlError{CurlFault::InputRefused, "curl took no input"});
    curl.close_stdin();
  }
  CurlDone done;
  if (call.read_output) {
    const auto read = curl.read_all(done.output, call.output_cap, call.limit_ms);
    if (read != platform::ReadStatus::Eof) {
      curl.terminate();
      (void)curl.wait(call.limit_ms);
      return platform::fail(read == platform::ReadStatus::TooLong
                                ? CurlError{CurlFault::TooMuch, "reply too large"}
                                : CurlError{CurlFault::NoExit, "no reply in time"});
    }
  }
  const auto exit_code = curl.wait(call.limit_ms);
  if (!exit_code) {
    curl.terminate();
    (void)curl.wait(call.limit_ms);
    return platform::fail(CurlError{CurlFault::NoExit, "curl did not end in time"});
  }
  done.exit_code = *exit_code;
  return done;
}

CurlCall https_document_get(const std::string& url, size_t max_bytes) {
  // curl ends the transfer after 15 s; the limit bounds the whole run on our side.
  constexpr uint64_t DOCUMENT_RUN_LIMIT_MS = 25000;
  CurlCall call;
  call.args = {"-sSf",    "-m",     "15", "--max-filesize", std::to_string(max_bytes),
               "--proto", "=https", url};
  call.output_cap = max_bytes + 1;
  call.limit_ms = DOCUMENT_RUN_LIMIT_MS;
  return call;
}

} // namespace aurvik
