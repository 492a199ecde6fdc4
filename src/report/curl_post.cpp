#include "report/curl_post.hpp"

#include "common/curl_run.hpp"
#include "common/decimal.hpp"
#include "common/unicode_space.hpp"
#include "platform/text.hpp"

namespace aurvik {
namespace {

// curl's exit code when the reply's announced size exceeds --max-filesize: the
// body is dropped but the status is still printed, so the code is the only
// sign that the reply was too large.
constexpr uint32_t CURLE_FILESIZE_EXCEEDED = 63;

std::optional<uint16_t> read_status(std::string_view text) {
  const auto value = common::parse_u64_decimal(text);
  if (!value || *value > 65535)
    return std::nullopt;
  return uint16_t(*value);
}

} // namespace

std::vector<std::string> sealed_post_args(const std::string& url) {
  CurlRequest request;
  request.url = url;
  request.max_secs = 20;
  request.max_filesize = CURL_REPLY_MAX;
  request.write_out = "\n%{http_code}";
  request.post_json_from_input = true;
  return curl_args(request);
}

std::optional<CurlReply> read_curl_output(std::string_view raw) {
  const std::string output = platform::sanitize_utf8(std::string(raw));
  const size_t lf = output.rfind('\n');
  if (lf == std::string::npos)
    return std::nullopt;
  auto status = read_status(common::trim_unicode_space(std::string_view(output).substr(lf + 1)));
  if (!status)
    return std::nullopt;
  return CurlReply{*status, output.substr(0, lf)};
}

std::optional<CurlReply> post_sealed(const std::string& url, const std::string& envelope) {
  auto done = run_curl({sealed_post_args(url), envelope, true, CURL_OUTPUT_MAX, CURL_RUN_LIMIT_MS});
  if (!done || done->exit_code == CURLE_FILESIZE_EXCEEDED)
    return std::nullopt;
  return read_curl_output(done->output);
}

} // namespace aurvik
