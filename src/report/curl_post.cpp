#include "report/curl_post.hpp"

#include "common/decimal.hpp"
#include "platform/text.hpp"
#include "report/curl_run.hpp"

namespace aurvik {
namespace {

// curl's exit code when the reply's announced size exceeds --max-filesize: the
// body is dropped but the status is still printed, so the code is the only
// sign that the reply was too large.
constexpr uint32_t CURLE_FILESIZE_EXCEEDED = 63;

// Unicode White_Space at position i of valid UTF-8: its length in bytes, or 0.
size_t white_space_at(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return i + k < s.size() ? uint8_t(s[i + k]) : 0; };
  const uint8_t c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d))
    return 1;
  if (c == 0xc2 && (b(1) == 0x85 || b(1) == 0xa0))
    return 2;
  if (c == 0xe1 && b(1) == 0x9a && b(2) == 0x80) // U+1680
    return 3;
  if (c == 0xe2 && b(1) == 0x80) { // U+2000..U+200A, U+2028, U+2029, U+202F
    const uint8_t d = b(2);
    return (d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf ? 3 : 0;
  }
  if (c == 0xe2 && b(1) == 0x81 && b(2) == 0x9f) // U+205F
    return 3;
  if (c == 0xe3 && b(1) == 0x80 && b(2) == 0x80) // U+3000
    return 3;
  return 0;
}

std::string_view trim_white_space(std::string_view s) {
  for (size_t n; !s.empty() && (n = white_space_at(s, 0)) != 0;)
    s.remove_prefix(n);
  // From the back: find the start of the last character and test it.
  while (!s.empty()) {
    size_t start = s.size() - 1;
    while (start > 0 && (uint8_t(s[start]) & 0xc0) == 0x80)
      --start;
    if (white_space_at(s, start) != s.size() - start)
      break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

std::optional<uint16_t> read_status(std::string_view text) {
  const auto value = common::parse_u64_decimal(text);
  if (!value || *value > 65535)
    return std::nullopt;
  return uint16_t(*value);
}

} // namespace

std::vector<std::string> sealed_post_args(const std::string& url) {
  return {"-sS",
          "-m",
          "20",
          "--max-filesize",
          std::to_string(CURL_REPLY_MAX),
          "--proto",
          "=https",
          "-w",
          "\n%{http_code}",
          "-X",
          "POST",
          "-H",
          "Content-Type: application/json",
          "--data-binary",
          "@-",
          url};
}

std::optional<CurlReply> read_curl_output(std::string_view raw) {
  const std::string output = platform::sanitize_utf8(std::string(raw));
  const size_t lf = output.rfind('\n');
  if (lf == std::string::npos)
    return std::nullopt;
  auto status = read_status(trim_white_space(std::string_view(output).substr(lf + 1)));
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
