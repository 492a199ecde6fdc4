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

// A GET of a document from the web host: failing on HTTP errors, within 15 s,
// of at most `max_bytes` as far as curl knows, over HTTPS only. The output is
// taken up to one byte beyond the limit, so an oversized chunked reply shows.
CurlCall https_document_get(const std::string& url, size_t max_bytes);

} // namespace aurvik
