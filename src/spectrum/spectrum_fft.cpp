#include "spectrum/spectrum_fft.hpp"

#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

namespace spectrum {
namespace {

// Four floats in one register: every compiler the program is built with
// (GCC and Clang, for Linux and Windows) maps these onto SSE, which every
// 64-bit x86 processor has.
using V4 = float __attribute__((vector_size(16)));

constexpr size_t POINTS = SPECTRUM_FFT_SIZE / 2; // of the packed complex transform
constexpr size_t PASSES = 5;                     // 1024 = 4^5

V4 load(const float* p) {
  V4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void store(float* p, V4 v) { std::memcpy(p, &v, sizeof v); }

V4 splat(float x) { return V4{x, x, x, x}; }

V4 reversed(V4 v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); }

// Rows to columns of a 4 x 4 block.
void transpose(V4& a, V4& b, V4& c, V4& d) {
  const V4 ab_lo = __builtin_shufflevector(a, b, 0, 4, 1, 5);
  const V4 ab_hi = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  const V4 cd_lo = __builtin_shufflevector(c, d, 0, 4, 1, 5);
  const V4 cd_hi = __builtin_shufflevector(c, d, 2, 6, 3, 7);
  a = __builtin_shufflevector(ab_lo, cd_lo, 0, 1, 4, 5);
  b = __builtin_shufflevector(ab_lo, cd_lo, 2, 3, 6, 7);
  c = __builtin_shufflevector(ab_hi, cd_hi, 0, 1, 4, 5);
  d = __builtin_shufflevector(ab_hi, cd_hi, 2, 3, 6, 7);
}

struct Cv {
  V4 r, i;
};

Cv operator+(Cv a, Cv b) { return {a.r + b.r, a.i + b.i}; }
Cv operator-(Cv a, Cv b) { return {a.r - b.r, a.i - b.i}; }
Cv operator*(Cv a, Cv w) { return {a.r * w.r - a.i * w.i, a.r * w.i + a.i * w.r}; }
// Times -i, the forward transform's quarter turn.
Cv quarter(Cv a) { return {a.i, -a.r}; }

struct Radix4 {
  Cv y0, y1, y2, y3;
};

// One forward radix-4 butterfly, its last three outputs turned by their twiddles.
Radix4 butterfly(Cv a, Cv b, Cv c, Cv d, Cv w1, Cv w2, Cv w3) {
  const Cv sum_ac = a + c, diff_ac = a - c;
  const Cv sum_bd = b + d, turned_bd = quarter(b - d);
  return {sum_ac + sum_bd, (diff_ac + turned_bd) * w1, (sum_ac - sum_bd) * w2,
          (diff_ac - turned_bd) * w3};
}

Cv cv_load(const float* re, const float* im, size_t at) { return {load(re + at), load(im + at)}; }
void cv_store(float* re, float* im, size_t at, Cv v) {
  store(re + at, v.r);
  store(im + at, v.i);
}

} // namespace

struct SpectrumFft::Plan {
  // Twiddles of each pass, exp(-2 pi i k p / n) for k = 1..3, as
  // [pass][2(k-1) + (0 real, 1 imaginary)][p], p < n / 4, n = 1024 / 4^pass.
  float twiddle[PASSES][6][POINTS / 4];
  // exp(-i pi ((k + 1) / 1024 + 1/2)), k < 512: what splits the packed
  // transform into the real input's bins.
  float split_r[POINTS / 2], split_i[POINTS / 2];
  // The passes' working arrays, each pass reading one pair and writing the other.
  float re[2][POINTS], im[2][POINTS];
};

SpectrumFft::SpectrumFft() : plan_(std::make_unique<Plan>()) {
  Plan& p = *plan_;
  // In double, then rounded once: the tables do not depend on the float
  // library of the machine.
  for (size_t pass = 0; pass < PASSES; ++pass) {
    const size_t n = POINTS >> (2 * pass);
    for (size_t q = 0; q < n / 4; ++q)
      for (size_t k = 1; k <= 3; ++k) {
        const double phase = -2.0 * std::numbers::pi * double(k * q) / double(n);
        p.twiddle[pass][2 * (k - 1)][q] = float(std::cos(phase));
        p.twiddle[pass][2 * (k - 1) + 1][q] = float(std::sin(phase));
      }
  }
  for (size_t k = 0; k < POINTS / 2; ++k) {
    const double phase = -std::numbers::pi * (double(k + 1) / double(POINTS) + 0.5);
    p.split_r[k] = float(std::cos(phase));
    p.split_i[k] = float(std::sin(phase));
  }
}

SpectrumFft::~SpectrumFft() = default;

void SpectrumFft::forward(const FftInput& in, FftBins& out) {
  Plan& p = *plan_;
  float* xr = p.re[0];
  float* xi = p.im[0];
  float* yr = p.re[1];
  float* yi = p.im[1];

  // Even samples to the real parts, odd ones to the imaginary.
  for (size_t j = 0; j < POINTS; j += 4) {
    const V4 lo = load(in.data() + 2 * j);
    const V4 hi = load(in.data() + 2 * j + 4);
    store(xr + j, __builtin_shufflevector(lo, hi, 0, 2, 4, 6));
    store(xi + j, __builtin_shufflevector(lo, hi, 1, 3, 5, 7));
  }

  // Stockham passes, so no reordering is needed: pass g reads groups of
  // s = 4^g values from four quarters of its input and writes the butterfly's
  // outputs s apart.
  {
    // The first pass (s = 1) runs four butterflies side by side; each writes
    // its four outputs next to each other, so the four results are transposed.
    constexpr size_t m = POINTS / 4;
    const auto& w = p.twiddle[0];
    for (size_t q = 0; q < m; q += 4) {
      Radix4 y = butterfly(cv_load(xr, xi, q), cv_load(xr, xi, q + m), cv_load(xr, xi, q + 2 * m),
                           cv_load(xr, xi, q + 3 * m), {load(w[0] + q), load(w[1] + q)},
                           {load(w[2] + q), load(w[3] + q)}, {load(w[4] + q), load(w[5] + q)});
      transpose(y.y0.r, y.y1.r, y.y2.r, y.y3.r);
      transpose(y.y0.i, y.y1.i, y.y2.i, y.y3.i);
      cv_store(yr, yi, 4 * q, y.y0);
      cv_store(yr, yi, 4 * q + 4, y.y1);
      cv_store(yr, yi, 4 * q + 8, y.y2);
      cv_store(yr, yi, 4 * q + 12, y.y3);
    }
    std::swap(xr, yr);
    std::swap(xi, yi);
  }
  for (size_t pass = 1, s = 4; pass < PASSES; ++pass, s *= 4) {
    const size_t m = (POINTS >> (2 * pass)) / 4;
    const auto& w = p.twiddle[pass];
    for (size_t q = 0; q < m; ++q) {
      const Cv w1{splat(w[0][q]), splat(w[1][q])};
      const Cv w2{splat(w[2][q]), splat(w[3][q])};
      const Cv w3{splat(w[4][q]), splat(w[5][q])};
      for (size_t t = 0; t < s; t += 4) {
        const size_t from = t + s * q;
        const Radix4 y = butterfly(cv_load(xr, xi, from), cv_load(xr, xi, from + s * m),
                                   cv_load(xr, xi, from + 2 * s * m),
                                   cv_load(xr, xi, from + 3 * s * m), w1, w2, w3);
        const size_t to = t + 4 * s * q;
        cv_store(yr, yi, to, y.y0);
        cv_store(yr, yi, to + s, y.y1);
        cv_store(yr, yi, to + 2 * s, y.y2);
        cv_store(yr, yi, to + 3 * s, y.y3);
      }
    }
    std::swap(xr, yr);
    std::swap(xi, yi);
  }

  // The packed transform Z to the bins X of the real samples:
  //   X[k] = (Z[k] + conj Z[N-k]) / 2 + w^k (Z[k] - conj Z[N-k]) / 2
  // and X[N-k] its mirror, four k at a time; k = 512 is written twice, alike.
  float* bins = &out[0].r;
  static_assert(sizeof(FftBin) == 2 * sizeof(float));
  out[0] = {xr[0] + xi[0], 0.0f};
  out[POINTS] = {xr[0] - xi[0], 0.0f};
  const V4 half = splat(0.5f);
  for (size_t k = 1; k <= POINTS / 2; k += 4) {
    const Cv z{load(xr + k), load(xi + k)};
    const Cv mirror{reversed(load(xr + POINTS - k - 3)), -reversed(load(xi + POINTS - k - 3))};
    const Cv sum = z + mirror;
    const Cv turned = (z - mirror) * Cv{load(p.split_r + k - 1), load(p.split_i + k - 1)};
    const Cv low{(sum.r + turned.r) * half, (sum.i + turned.i) * half};
    const Cv high{reversed((sum.r - turned.r) * half), reversed((turned.i - sum.i) * half)};
    store(bins + 2 * k, __builtin_shufflevector(low.r, low.i, 0, 4, 1, 5));
    store(bins + 2 * k + 4, __builtin_shufflevector(low.r, low.i, 2, 6, 3, 7));
    store(bins + 2 * (POINTS - k - 3), __builtin_shufflevector(high.r, high.i, 0, 4, 1, 5));
    store(bins + 2 * (POINTS - k - 3) + 4, __builtin_shufflevector(high.r, high.i, 2, 6, 3, 7));
  }
}

} // namespace spectrum
