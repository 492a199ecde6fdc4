#include "common/curl_run.hpp"

#include "common/system_paths.hpp"

namespace aurvik {

platform::Result<CurlDone, CurlError> run_curl(const CurlCall& call) {
  return common::run_program({system32_path("curl.exe"), call.args, call.input, call.read_output,
                              call.output_cap, call.limit_ms});
}

std::vector<std::string> curl_args(const CurlRequest& request) {
  std::string flags = "-sS";
  if (request.fail_on_http_error)
    flags += "f";
  if (request.follow_https_redirects)
    flags += "L";
  std::vector<std::string> args = {flags, "-m", std::to_string(request.max_secs)};
  if (request.max_filesize)
    args.insert(args.end(), {"--max-filesize", std::to_string(*request.max_filesize)});
  args.insert(args.end(), {"--proto", "=https"});
  if (request.follow_https_redirects)
    args.insert(args.end(), {"--proto-redir", "=https"});
  if (request.output_file)
    args.insert(args.end(), {"-o", *request.output_file});
  if (request.write_out)
    args.insert(args.end(), {"-w", *request.write_out});
  if (request.post_json_from_input)
    args.insert(args.end(),
                {"-X", "POST", "-H", "Content-Type: application/json", "--data-binary", "@-"});
  args.push_back(request.url);
  return args;
}

CurlCall https_document_get(const std::string& url, size_t max_bytes) {
  // curl ends the transfer after 15 s; the limit bounds the whole run on our side.
  constexpr uint64_t DOCUMENT_RUN_LIMIT_MS = 25000;
  CurlCall call;
  CurlRequest request;
  request.url = url;
  request.max_secs = 15;
  request.fail_on_http_error = true;
  request.max_filesize = max_bytes;
  call.args = curl_args(request);
  call.output_cap = max_bytes + 1;
  call.limit_ms = DOCUMENT_RUN_LIMIT_MS;
  return call;
}

} // namespace aurvik
