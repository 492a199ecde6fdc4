#include "common/curl_run.hpp"

#include "common/system_paths.hpp"

namespace aurvik {

platform::Result<CurlDone, CurlError> run_curl(const CurlCall& call) {
  return common::run_program({system32_path("curl.exe"), call.args, call.input, call.read_output,
                              call.output_cap, call.limit_ms});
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
