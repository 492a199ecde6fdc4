#include "audio_signal.hpp"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/env.hpp"

namespace sim {
namespace {

uint32_t le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) {
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

} // namespace

bool decode_wav(const std::string& b, std::vector<float>& samples, uint16_t& channels,
                uint32_t& rate, std::string& error) {
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
    error = "not a RIFF/WAVE file";
    return false;
  }
  uint16_t tag = 0, bits = 0;
  bool have_fmt = false;
  size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::string id = b.substr(at, 4);
    const uint64_t size = le32(b, at + 4);
    const size_t body = at + 8;
    if (body + size > b.size() && id != "data") {
      error = "chunk " + id + " runs past the end";
      return false;
    }
    if (id == "fmt " && size >= 16) {
      tag = le16(b, body);
      channels = le16(b, body + 2);
      rate = le32(b, body + 4);
      bits = le16(b, body + 14);
      if (tag == 0xFFFE && size >= 26) // WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes
        tag = le16(b, body + 24);
      have_fmt = true;
    } else if (id == "data") {
      if (!have_fmt || channels == 0 || rate == 0) {
        error = "data before a usable fmt chunk";
        return false;
      }
      const size_t len = std::min<uint64_t>(size, b.size() - body);
      const size_t width = bits / 8;
      if (!((tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
            (tag == 3 && (bits == 32 || bits == 64)))) {
        error = "unsupported encoding " + std::to_string(tag) + "/" + std::to_string(bits);
        return false;
      }
      const size_t frame = width * channels;
      const size_t frames = len / frame;
      samples.resize(frames * channels);
      const char* p = b.data() + body;
      for (size_t i = 0; i < frames * channels; ++i, p += width) {
        float v = 0;
        if (tag == 3 && bits == 32) {
          std::memcpy(&v, p, 4);
        } else if (tag == 3) {
          double d;
          std::memcpy(&d, p, 8);
          v = float(d);
        } else if (bits == 8) {
          v = (float(uint8_t(p[0])) - 128.0f) / 128.0f;
        } else if (bits == 16) {
          v = float(int16_t(uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8))) / 32768.0f;
        } else if (bits == 24) {
          int32_t x = int32_t(uint32_t(uint8_t(p[0])) << 8 | uint32_t(uint8_t(p[1])) << 16 |
                              uint32_t(uint8_t(p[2])) << 24);
          v = float(x >> 8) / 8388608.0f;
        } else {
          int32_t x;
          std::memcpy(&x, p, 4);
          v = float(double(x) / 2147483648.0);
        }
        samples[i] = v;
      }
      return true;
    }
    at = body + size + (size & 1);
  }
  error = "no data chunk";
  return false;
}

AudioSignal::AudioSignal(const std::string& text, uint32_t rate, uint16_t channels)
    : rate_(rate == 0 ? 1 : rate), channels_(channels) {
  if (text.empty() || text == "silence")
    return;
  if (text.rfind("tone:", 0) == 0) {
    std::istringstream in(text.substr(5));
    std::string hz, amp;
    if (std::getline(in, hz, ':') && std::getline(in, amp)) {
      char* end = nullptr;
      hz_ = std::strtod(hz.c_str(), &end);
      const bool hz_ok = end && *end == 0 && !hz.empty();
      amplitude_ = std::strtod(amp.c_str(), &end);
      if (hz_ok && end && *end == 0 && !amp.empty() && std::isfinite(hz_) &&
          std::isfinite(amplitude_)) {
        kind_ = Kind::Tone;
        return;
      }
    }
    error_ = "bad tone signal \"" + text + "\" (tone:<hz>:<amplitude>)";
    return;
  }
  if (text.rfind("wav:", 0) == 0) {
    const std::filesystem::path path = platform::host_path(text.substr(4));
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!f.good() && !f.eof()) {
      error_ = "cannot read " + path.string();
      return;
    }
    std::string why;
    if (bytes.empty() || !decode_wav(bytes, wav_, wav_channels_, wav_rate_, why)) {
      error_ = "cannot use " + path.string() + ": " + (bytes.empty() ? "missing or empty" : why);
      wav_.clear();
      return;
    }
    wav_frames_ = wav_.size() / wav_channels_;
    if (wav_frames_ > 0)
      kind_ = Kind::Wav;
    return;
  }
  error_ = "unknown signal \"" + text + "\"";
}

void AudioSignal::skip(size_t frames) { position_ += frames; }

void AudioSignal::render(float* out, size_t frames) {
  const size_t n = frames * channels_;
  switch (kind_) {
  case Kind::Silence:
    std::fill(out, out + n, 0.0f);
    break;
  case Kind::Tone: {
    const double step = 2.0 * M_PI * hz_ / rate_;
    for (size_t f = 0; f < frames; ++f) {
      // Phase from the absolute frame count, so long captures do not drift.
      const double phase = std::fmod(double(position_ + f) * step, 2.0 * M_PI);
      const float v = float(amplitude_ * std::sin(phase));
      for (uint16_t c = 0; c < channels_; ++c)
        out[f * channels_ + c] = v;
    }
    break;
  }
  case Kind::Wav: {
    const double ratio = double(wav_rate_) / rate_;
    for (size_t f = 0; f < frames; ++f) {
      const double src = double(position_ + f) * ratio;
      const uint64_t i0 = uint64_t(src);
      const double frac = src - double(i0);
      const size_t a = size_t(i0 % wav_frames_), b = size_t((i0 + 1) % wav_frames_);
      for (uint16_t c = 0; c < channels_; ++c) {
        const uint16_t wc = c % wav_channels_;
        const float va = wav_[a * wav_channels_ + wc], vb = wav_[b * wav_channels_ + wc];
        out[f * channels_ + c] = float(va + (vb - va) * frac);
      }
    }
    break;
  }
  }
  position_ += frames;
}

} // namespace sim
