// The conversions between full-range integer RGB and the working layout
// sixteen pixels at a time on AVX-512F with AVX-512BW's byte shuffles and
// saturating packs: "bgra" both ways, "Bgra" on the way out (built with
// -mavx512f -mavx512bw: the compiler fuses no multiply-add; the two steps
// here that are not the scalar ones, a code's quotient and the rounding to
// a code, are each proved exact by a test). The matrices run on the lanes
// as in RowConversionLanes.h, so per lane they are the scalar steps. Every
// other pair of layouts runs the AVX-512F conversions.
// Nothing here may call an inline function of the scalar codec: a linker
// could take that copy for code built without AVX-512.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/RowConversionKernels.h"
#include "convert/RowConversionLanes.h"
#include "isa/Avx512Lanes.h"

namespace vl::converter {
namespace {

using L = Avx512Lanes;
// Integer RGB decodes and encodes without tiny quotients (RowConversionLanes.h).
using Lanes = CodecLanes<lanes::NonTinyQuotientLanes<L>>;

constexpr std::size_t kPixels = L::kLanes;
constexpr std::size_t kWorking = *FindFormatByCode(kPixelFormatVuya32f);
constexpr std::size_t kBgra8 = *FindFormatByCode(kPixelFormatBgra8);
constexpr std::size_t kBgra16 = *FindFormatByCode(kPixelFormatBgra16);

// Lane l of a plane holds pixel L::PixelOfLane(l), the order L::StorePixels
// and L::LoadPixels take working pixels in; the order is its own inverse.
[[gnu::always_inline]] inline __m512i LaneOrder() noexcept {
  return _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
}

// A byte of every 32-bit word (k = 0 its lowest) over 255, as the division
// gives it. For a code c of 0..255, 2^32 c / 255 is c x 0x01010101 + c / 255:
// the integer is c written four times, of which a single keeps the top 24
// bits. The bits below them are the last copy of c, whose top bit is set, so
// with the fraction c / 255 on top (c other than 0) the exact value lies
// above the midpoint and rounds up, as the integer does rounded upwards.
// Times 2^-32, which is exact, that is c / 255 rounded once (a test checks
// every code).
[[gnu::always_inline]] inline Lanes QuotientOfByte(__m512i words, uint32_t k) noexcept {
  const auto copy = [k](uint32_t word) { return static_cast<int>(0x01010101u * (4 * word + k)); };
  const __m512i repeat = _mm512_broadcast_i32x4(_mm_setr_epi32(copy(0), copy(1), copy(2), copy(3)));
  const __m512 upwards = _mm512_cvt_roundepu32_ps(_mm512_shuffle_epi8(words, repeat),
                                                  _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
  return {L::Mul(upwards, L::Set(0x1p-32f))};
}

[[gnu::always_inline]] inline void DecodeBgra8Group(const unsigned char* src,
                                                    unsigned char* dst) noexcept {
  const __m512i words = _mm512_permutexvar_epi32(LaneOrder(), _mm512_loadu_si512(src));
  const BasicWorkingSample<Lanes> w = WorkingOfUnits<kBgra8>(
      BasicSampleUnits<Lanes>{QuotientOfByte(words, 0), QuotientOfByte(words, 1),
                              QuotientOfByte(words, 2), QuotientOfByte(words, 3)});
  L::StorePixels(reinterpret_cast<float*>(dst), w.v.value, w.u.value, w.y.value, w.a.value);
}

// A unit value to its full-range code, cut to a 32-bit integer: QuantizeSample
// of u x max adds kRoundingBias to the product, clamps to 0..max and cuts.
// The clamping is left to the saturating packs that follow. For 8-bit codes
// the product and the bias are one fused step, which a test shows to give
// the same code for every float u (for 16-bit codes it does not, by two
// floats). Beyond the 32-bit integers, NaN included, the cut gives
// INT32_MIN, which packs to 0: right for NaN and negative values only, so
// such a group goes the AVX-512F way (EncodeGroup).
template <SampleType kSample>
[[gnu::always_inline]] inline __m512i CutCode(Lanes unit) noexcept {
  constexpr float kMax = CodeScaleOf<kSample>().fullRange;
  if constexpr (kSample == SampleType::kUint8) {
    return _mm512_cvttps_epi32(_mm512_fmadd_ps(unit.value, L::Set(kMax), L::Set(kRoundingBias)));
  } else {
    return _mm512_cvttps_epi32(L::Add(L::Mul(unit.value, L::Set(kMax)), L::Set(kRoundingBias)));
  }
}

// Where a pixel of "Bgra" lies among the words of the packed B G and R A
// planes (EncodeGroup): quarter q of each holds pixels q, 4 + q, 8 + q and
// 12 + q, B (R) in words 8 q to 8 q + 3 and G (A) in the four after them.
// Indices of _mm512_permutex2var_epi16 for pixels `first` to `first` + 7.
struct WordIndices {
  alignas(64) int16_t index[32];
};
constexpr WordIndices PixelWords(int first) {
  WordIndices w{};
  for (int p = first; p < first + 8; ++p) {
    const int word = 8 * (p % 4) + p / 4;
    int16_t* to = w.index + 4 * (p - first);
    to[0] = static_cast<int16_t>(word);           // B
    to[1] = static_cast<int16_t>(word + 4);       // G
    to[2] = static_cast<int16_t>(32 + word);      // R
    to[3] = static_cast<int16_t>(32 + word + 4);  // A
  }
  return w;
}
constexpr WordIndices kFirstPixelWords = PixelWords(0);
constexpr WordIndices kSecondPixelWords = PixelWords(8);

// Encoding leaves out BoundForLayout, which holds V, U and Y within 1e30
// before the matrix. That changes nothing where none of R, G and B cuts to
// INT32_MIN (their unit values lie within -2^31 / max and 2^31 / max): a V
// or U beyond 1e30 would leave R or B at least 0.4 x 10^30 away from Y, and
// a Y beyond it would leave R or B as large unless V and U cancel it, when G
// becomes 1.7 times Y; infinities and NaN give infinities and NaN. Alpha is
// bounded by neither way (RowConversionLanes.h). So a group with a code cut
// to INT32_MIN goes the AVX-512F way; false then, with nothing written.
template <std::size_t kDst>
[[gnu::always_inline]] inline bool EncodeGroup(const unsigned char* src,
                                               unsigned char* dst) noexcept {
  __m512 v, u, y, a;
  L::LoadPixels(reinterpret_cast<const float*>(src), v, u, y, a);
  const BasicSampleUnits<Lanes> units =
      UnitsOfWorking<kDst>(BasicWorkingSample<Lanes>{{v}, {u}, {y}, {a}});
  constexpr SampleType kSample = kPixelFormats[kDst].sample;
  const __m512i b = CutCode<kSample>(units.s0);
  const __m512i g = CutCode<kSample>(units.s1);
  const __m512i r = CutCode<kSample>(units.s2);
  const __m512i alpha = CutCode<kSample>(units.s3);
  if constexpr (kSample == SampleType::kUint8) {
    // Signed words first, B G and R A per quarter, four pixels apiece: a cut
    // to INT32_MIN (or to any integer at most -32768, which only a unit
    // value below -128 gives) saturates to INT16_MIN.
    const __m512i bg = _mm512_packs_epi32(b, g);
    const __m512i ra = _mm512_packs_epi32(r, alpha);
    if (_mm512_cmpeq_epi16_mask(_mm512_min_epi16(bg, ra), _mm512_set1_epi16(INT16_MIN)) != 0)
        [[unlikely]] {
      return false;
    }
    // Bytes B0-3 G0-3 R0-3 A0-3 per quarter, then pixel by pixel; the
    // quarters hold pixels q, 4 + q, 8 + q and 12 + q.
    const auto pixel = [](uint32_t p) {
      return static_cast<int>(p | (4 + p) << 8 | (8 + p) << 16 | (12 + p) << 24);
    };
    const __m512i interleave =
        _mm512_broadcast_i32x4(_mm_setr_epi32(pixel(0), pixel(1), pixel(2), pixel(3)));
    const __m512i bytes = _mm512_shuffle_epi8(_mm512_packus_epi16(bg, ra), interleave);
    _mm512_storeu_si512(dst, _mm512_permutexvar_epi32(LaneOrder(), bytes));
  } else {
    const __m512i least = _mm512_min_epi32(_mm512_min_epi32(b, g), _mm512_min_epi32(r, alpha));
    if (_mm512_cmpeq_epi32_mask(least, _mm512_set1_epi32(INT32_MIN)) != 0) [[unlikely]] {
      return false;
    }
    const __m512i bg = _mm512_packus_epi32(b, g);
    const __m512i ra = _mm512_packus_epi32(r, alpha);
    _mm512_storeu_si512(
        dst, _mm512_permutex2var_epi16(bg, _mm512_load_si512(kFirstPixelWords.index), ra));
    _mm512_storeu_si512(
        dst + 64, _mm512_permutex2var_epi16(bg, _mm512_load_si512(kSecondPixelWords.index), ra));
  }
  return true;
}

template <std::size_t kSrc, std::size_t kDst>
[[gnu::always_inline]] inline void ConvertGroup(const unsigned char* src,
                                                unsigned char* dst) noexcept {
  if constexpr (kSrc == kBgra8) {
    DecodeBgra8Group(src, dst);
  } else if (!EncodeGroup<kDst>(src, dst)) {
    ConvertRowAvx512FFor(kSrc, kDst)(src, dst, kPixels);
  }
}

template <std::size_t kSrc, std::size_t kDst>
void ConvertRow(const unsigned char* src, unsigned char* dst, std::size_t count) noexcept {
  lanes::ConvertRowInGroups<kPixels, kSrc, kDst, ConvertGroup<kSrc, kDst>>(src, dst, count);
}

}  // namespace

WideRowFunction ConvertRowAvx512BwFor(std::size_t src, std::size_t dst) noexcept {
  if (src == kBgra8 && dst == kWorking) {
    return ConvertRow<kBgra8, kWorking>;
  }
  if (src == kWorking && dst == kBgra8) {
    return ConvertRow<kWorking, kBgra8>;
  }
  if (src == kWorking && dst == kBgra16) {
    return ConvertRow<kWorking, kBgra16>;
  }
  return nullptr;
}

}  // namespace vl::converter
