#pragma once
// Running System32's curl.exe for one request: its arguments, what goes to its
// standard input, and how much of its standard output the program accepts.
// Every request of the program goes through here, so each reply is bounded on
// our side too: curl's --max-filesize does not stop a chunked reply.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/program_run.hpp"

namespace aurvik {

struct CurlCall {
  std::vector<std::string> args;    // the URL last
  std::optional<std::string> input; // written to standard input, which is then closed
  bool read_output = true;          // otherwise standard output is discarded
  size_t output_cap = 0;            // most bytes of output taken; more is a failure
  uint64_t limit_ms = 0;            // bounds reading and waiting on our side
};

using CurlDone = common::ProgramDone;
using CurlFault = common::ProgramFault;
using CurlError = common::ProgramError;

platform::Result<CurlDone, CurlError> run_curl(const CurlCall& call);

// What one request asks of curl. Every request is silent but for errors, ends
// after `max_secs`, and goes over HTTPS only; the rest is the caller's.
struct CurlRequest {
  std::string url;
  uint32_t max_secs = 0;                  // -m
  bool fail_on_http_error = false;        // -f: no body, exit 22, on a status >= 400
  bool follow_https_redirects = false;    // -L, each redirect over HTTPS only too
  std::optional<size_t> max_filesize;     // --max-filesize
  std::optional<std::string> output_file; // -o (the device NUL to drop the body)
  std::optional<std::string> write_out;   // -w, printed after the body
  bool post_json_from_input = false;      // a JSON POST of standard input
};

// curl's arguments for the request, the URL last. The one place that builds
// them, so a rule for every request (HTTPS only) is written once.
std::vector<std::string> curl_args(const CurlRequest& request);

// A GET of a document from the web host: failing on HTTP errors, within 15 s,
// of at most `max_bytes` as far as curl knows, over HTTPS only. The output is
// taken up to one byte beyond the limit, so an oversized chunked reply shows.
CurlCall https_document_get(const std::string& url, size_t max_bytes);

} // namespace aurvik
