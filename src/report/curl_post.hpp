#pragma once
// Posting a sealed envelope to the collection service through System32's
// curl.exe: the envelope goes to curl's standard input, and curl prints the
// reply body followed by a line feed and the HTTP status code.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aurvik {

// The largest reply body curl is allowed to take (--max-filesize).
inline constexpr size_t CURL_REPLY_MAX = 4096;
// What curl may print at most: the body, the line feed and the three digits of
// the status. More than that is a failed request.
inline constexpr size_t CURL_OUTPUT_MAX = CURL_REPLY_MAX + 1 + 3;
// curl ends the transfer after 20 s; this bounds the whole run on our side.
inline constexpr uint64_t CURL_RUN_LIMIT_MS = 30000;

struct CurlReply {
  uint16_t status = 0;
  std::string body;
};

// curl's arguments for a sealed POST to `url`, the URL last.
std::vector<std::string> sealed_post_args(const std::string& url);

// Runs the request. None for every failure: curl.exe not started, its standard
// input not taken, no exit within the limit, output beyond CURL_OUTPUT_MAX (or
// a reply body that curl itself refused as too large), or output whose status
// cannot be read.
std::optional<CurlReply> post_sealed(const std::string& url, const std::string& envelope);

// Reads curl's output: the status after the last line feed (white space
// around it trimmed; an optional "+" and decimal digits up to 65535), the body
// before it. The output is taken as UTF-8 with invalid bytes replaced.
std::optional<CurlReply> read_curl_output(std::string_view output);

} // namespace aurvik
