#include "spectrum/spectrum_tick.hpp"

#include <charconv>

namespace spectrum {

namespace {
// "[" + 64 numbers of at most three digits + 63 commas + "]"
constexpr size_t PAYLOAD_MAX = 2 + SPECTRUM_BANDS * 3 + (SPECTRUM_BANDS - 1);
} // namespace

void write_levels_json(const BandLevels& levels, std::string& out) {
  char text[PAYLOAD_MAX];
  char* p = text;
  *p++ = '[';
  for (size_t j = 0; j < SPECTRUM_BANDS; ++j) {
    if (j > 0)
      *p++ = ',';
    p = std::to_chars(p, text + PAYLOAD_MAX, levels[j]).ptr;
  }
  *p++ = ']';
  out.assign(text, p); // within the reserved capacity: no allocation
}

SpectrumTick::SpectrumTick(uint32_t rate)
    : window_(spectrum_window()), edges_(spectrum_band_edges(static_cast<float>(rate))),
      input_(std::make_unique<FftInput>()), output_(std::make_unique<FftBins>()) {
  input_->fill(0.0f);
  output_->fill(FftBin{0.0f, 0.0f});
  payload_.reserve(PAYLOAD_MAX);
}

const std::string& SpectrumTick::run(SpectrumCapture& capture) {
  uint64_t fresh = 0;
  {
    std::lock_guard lock(capture.mutex);
    fresh = capture.pushed;
    capture.pushed = 0;
    prepare_fft_input(capture.samples, window_, *input_);
  }
  if (fresh == 0) {
    levels_.fill(0);
  } else {
    fft_.forward(*input_, *output_);
    levels_ = spectrum_levels(*output_, edges_);
  }
  write_levels_json(levels_, payload_);
  return payload_;
}

} // namespace spectrum
