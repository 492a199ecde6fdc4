#pragma once
// The work of one spectrum tick: take the newest samples, transform them and
// write the event's payload, with everything it needs made once per session so
// a tick allocates nothing.
#include <cstdint>
#include <memory>
#include <string>

#include "spectrum/spectrum_analysis.hpp"
#include "spectrum/spectrum_capture.hpp"

namespace spectrum {

class SpectrumTick {
public:
  // `rate`: the capture's sample rate in Hz.
  explicit SpectrumTick(uint32_t rate);

  // Reads and resets the count of new samples and copies the newest 2048 into
  // the transform buffer under the capture's lock; transforms outside it. With
  // no new sample since the last tick the levels are all zero and nothing is
  // transformed. Returns the payload text, e.g. "[0,0,17,...]", which stays
  // valid until the next call.
  const std::string& run(SpectrumCapture& capture);
  const BandLevels& levels() const { return levels_; }

private:
  SpectrumFft fft_;
  SpectrumWindow window_;
  BandEdges edges_;
  std::unique_ptr<FftInput> input_;
  std::unique_ptr<FftBins> output_;
  BandLevels levels_{};
  std::string payload_;
};

// The payload text of 64 levels: a compact JSON array.
void write_levels_json(const BandLevels& levels, std::string& out);

} // namespace spectrum
