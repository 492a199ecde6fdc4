#include "report/usage_report.hpp"

#include <sodium.h>

#include <algorithm>
#include <limits>

#include "common/ascii.hpp"
#include "common/hex_text.hpp"
#include "common/time_text.hpp"
#include "common/unicode_space.hpp"
#include "engine_setup/engine_presence.hpp"
#include "engine_setup/registry_values.hpp"
#include "engine_setup/render_devices.hpp"
#include "platform/time.hpp"
#include "report/report_sender.hpp"
#include "report/statistics_switch.hpp"

namespace aurvik {
namespace {

constexpr size_t CLASS_ID_BYTES = 38;

// The text forms of every value of the device's FxProperties that enumerates.
std::vector<std::string> fx_value_texts(const platform::reg::Key& device) {
  std::vector<std::string> texts;
  auto fx = open_subkey(device, "FxProperties");
  if (!fx)
    return texts;
  auto values = platform::reg::enum_values(*fx);
  if (!values)
    return texts;
  for (const auto& v : *values) // a value that does not enumerate is passed over
    if (auto text = v ? value_text_form(v->value) : std::nullopt)
      texts.push_back(std::move(*text));
  return texts;
}

uint32_t add_minutes(uint32_t mins) {
  const uint32_t max = std::numeric_limits<uint32_t>::max();
  return mins > max - USAGE_MINUTES_PER_TICK ? max : mins + USAGE_MINUTES_PER_TICK;
}

} // namespace

uint32_t sample_rate_class(const std::vector<uint32_t>& rates) {
  uint32_t top = 0;
  for (uint32_t r : rates)
    if (r >= SAMPLE_RATE_MIN && r <= SAMPLE_RATE_MAX)
      top = std::max(top, r);
  if (top == 0)
    return 0;
  if (top <= 46000)
    return 44;
  if (top <= 50000)
    return 48;
  if (top <= 100000)
    return 96;
  return 192;
}

void collect_effect_class_ids(const std::vector<std::string>& texts,
                              std::vector<std::string>& ids) {
  for (const auto& text : texts) {
    std::string_view rest = text;
    while (!rest.empty()) {
      const size_t nul = rest.find('\0');
      const std::string_view part = rest.substr(0, nul);
      rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
      for (std::string_view piece : common::split_unicode_space(part)) {
        if (piece.size() != CLASS_ID_BYTES || piece.front() != '{')
          continue;
        std::string id = common::ascii_upper(piece);
        if (id == ENGINE_CLSID_FIRST || id == ENGINE_CLSID_SECOND ||
            std::find(ids.begin(), ids.end(), id) != ids.end() || ids.size() >= FINGERPRINT_LIMIT)
          continue;
        ids.push_back(std::move(id));
      }
    }
  }
}

std::string effect_fingerprint(std::string_view class_id) {
  std::string input(FINGERPRINT_LABEL);
  input += class_id;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(input.data()), input.size());
  return common::hex_lower(std::span(digest, 4));
}

std::string engine_version_text(std::string_view version) {
  std::string out;
  for (char c : version) {
    if (out.size() >= ENGINE_VERSION_CHARS)
      break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
        c == '.')
      out += c;
  }
  return out;
}

ReportEvent environment_record() {
  std::vector<uint32_t> rates;
  std::vector<std::string> class_ids;
  for (const auto& device : devices_with_engine_fx()) {
    if (auto rate = device_sample_rate(device.key))
      rates.push_back(*rate);
    collect_effect_class_ids(fx_value_texts(device.key), class_ids);
  }
  nlohmann::json fx = nlohmann::json::array();
  for (const auto& id : class_ids)
    fx.push_back(effect_fingerprint(id));
  return ReportEvent{{"k", "fp"},
                     {"wb", windows_build().value_or(0)},
                     {"hz", sample_rate_class(rates)},
                     {"eng", engine_version_text(engine_version().value_or(""))},
                     {"devs", list_render_devices().second.size()},
                     {"fx", std::move(fx)}};
}

void usage_tick_change(Queue& queue, int64_t now, bool stats_on) {
  roll_report_day(queue, common::utc_day(std::max<int64_t>(0, now)));
  queue.mins = add_minutes(queue.mins);
  if (now < 0 || !stats_on)
    return;
  const uint64_t t = uint64_t(now);
  const uint64_t since = t > queue.fp_at ? t - queue.fp_at : 0;
  if (since <= FINGERPRINT_PERIOD_SECS)
    return;
  queue.fp_at = t;
  push_report_event(queue, environment_record());
}

void usage_tick(const platform::AppHandle& app) {
  const bool stats_on = statistics_on(app);
  update_report_queue(
      app, [&](Queue& queue) { usage_tick_change(queue, platform::unix_seconds(), stats_on); });
  send_report(app);
}

void usage_report_ticks(const platform::AppHandle& app, uint64_t ticks) {
  for (uint64_t i = 0; i < ticks; ++i) {
    platform::high_res_wait_ns(USAGE_PERIOD_SECS * 1000000000ull);
    usage_tick(app);
  }
}

void usage_report_loop(const platform::AppHandle& app) {
  usage_report_ticks(app, std::numeric_limits<uint64_t>::max());
}

} // namespace aurvik
