// The vector row conversion, written once for any planes policy P
// (RowConversionSse2.h, RowConversionAvx2.cpp, RowConversionAvx512.cpp),
// which loads P::kPixels stored pixels into four planes of CodecLanes and
// stores them back. Between the two the pixel codec of PixelCodec.h runs on
// CodecLanes, so per lane every step is the scalar operation of
// ConvertRowByPixels, in its order: the output is the same bit for bit. The
// last count % kPixels pixels go through a zero-padded group. Include this
// only in a kernel file (or, for SSE2, the x86-64 baseline, RowConversion.h).
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "convert/CodecLanes.h"
#include "convert/PixelCodec.h"
#include "convert/PixelFormatTraits.h"
#include "convert/SampleQuantize.h"

namespace vl::converter::lanes {

// Lanes whose quotients by the library's constants need not be right for
// magnitudes below 2^-87 (other than zero): L::QuotientByConstantOfNonTiny.
template <class L>
struct NonTinyQuotientLanes : L {
  static typename L::F QuotientByConstant(typename L::F x, float divisor) noexcept {
    return L::QuotientByConstantOfNonTiny(x, divisor);
  }
};

// Whether decoding a layout never divides a magnitude below 2^-87 other
// than zero. So for integer RGB: R, G and B are zero or at least 2^-16, so
// multiples of 2^-39; their differences too, and times kr (a multiple of
// 2^-25) or kb (2^-27) multiples of 2^-66, which rounding keeps; so Y is
// one, and B - Y and R - Y, the two quotients' operands, are zero or at
// least 2^-66.
template <std::size_t kFormat>
constexpr bool DecodesWithoutTinyQuotients() {
  const PixelFormatTraits& f = kPixelFormats[kFormat];
  return f.matrix == ColourMatrix::kRgb && f.scale == SampleScale::kFullRange;
}

// Whether a tiny operand's quotient can change nothing that encoding into a
// layout writes. So for integer RGB: the one quotient gives the difference
// of G to Y; if its operand lies below 2^-87 either quotient lies below
// 2^-86, which leaves a Y of 2^-60 or more as it is when added, and with a
// smaller Y, G times the largest code (under 2^-43) vanishes in the rounding
// bias: the same code 0.
template <std::size_t kFormat>
constexpr bool EncodesWithoutTinyQuotients() {
  return DecodesWithoutTinyQuotients<kFormat>();
}

template <class To, class From>
[[gnu::always_inline]] inline BasicWorkingSample<CodecLanes<To>> OnLanes(
    const BasicWorkingSample<CodecLanes<From>>& w) noexcept {
  return {{w.v.value}, {w.u.value}, {w.y.value}, {w.a.value}};
}

template <class P, std::size_t kSrc, std::size_t kDst>
[[gnu::always_inline]] inline void ConvertGroup(const unsigned char* src,
                                                unsigned char* dst) noexcept {
  using L = typename P::L;
  using DecodeL =
      std::conditional_t<DecodesWithoutTinyQuotients<kSrc>(), NonTinyQuotientLanes<L>, L>;
  CodecLanes<L> in[4];
  P::template Load<kPixelFormats[kSrc].sample>(src, in);
  const auto decoded =
      DecodeSamples<kSrc>(CodecLanes<DecodeL>{in[0].value}, CodecLanes<DecodeL>{in[1].value},
                          CodecLanes<DecodeL>{in[2].value}, CodecLanes<DecodeL>{in[3].value});
  auto w = BoundForLayout<kDst>(OnLanes<L>(decoded));
  // Alpha goes through no matrix: bound or not, beyond 1e30 either way it
  // rounds to the same code (the extreme one), so it is left as decoded.
  w.a = {decoded.a.value};
  using EncodeL =
      std::conditional_t<EncodesWithoutTinyQuotients<kDst>(), NonTinyQuotientLanes<L>, L>;
  CodecLanes<EncodeL> encoded[4];
  EncodeSamples<kDst>(OnLanes<EncodeL>(w), encoded[0], encoded[1], encoded[2], encoded[3]);
  const CodecLanes<L> out[4] = {
      {encoded[0].value}, {encoded[1].value}, {encoded[2].value}, {encoded[3].value}};
  P::template Store<kPixelFormats[kDst].sample, !kDecodesOnlyFiniteValues<kSrc>>(out, dst);
}

// A row of `count` pixels as groups of kPixels, each converted by kGroup;
// the last count % kPixels pixels go through a zero-padded group.
using GroupFunction = void (*)(const unsigned char* src, unsigned char* dst) noexcept;

// The last `count` (fewer than a group) pixels, through a zero-padded group.
// Kept out of the row's loop: its buffers, whose addresses go to memcpy,
// would otherwise keep the compiler from dropping the loop's dead stores.
template <std::size_t kPixels, std::size_t kSrc, std::size_t kDst, GroupFunction kGroup>
[[gnu::noinline]] void ConvertLastPixels(const unsigned char* src, unsigned char* dst,
                                         std::size_t count) noexcept {
  constexpr std::size_t kSrcBytes = kPixelFormats[kSrc].bytesPerPixel;
  constexpr std::size_t kDstBytes = kPixelFormats[kDst].bytesPerPixel;
  alignas(64) unsigned char in[kPixels * kSrcBytes] = {};
  alignas(64) unsigned char out[kPixels * kDstBytes];
  std::memcpy(in, src, count * kSrcBytes);
  kGroup(in, out);
  std::memcpy(dst, out, count * kDstBytes);
}

template <std::size_t kPixels, std::size_t kSrc, std::size_t kDst, GroupFunction kGroup>
void ConvertRowInGroups(const unsigned char* src, unsigned char* dst, std::size_t count) noexcept {
  constexpr std::size_t kSrcBytes = kPixelFormats[kSrc].bytesPerPixel;
  constexpr std::size_t kDstBytes = kPixelFormats[kDst].bytesPerPixel;
  std::size_t i = 0;
  for (; i + kPixels <= count; i += kPixels) {
    kGroup(src + i * kSrcBytes, dst + i * kDstBytes);
  }
  if (i < count) {
    ConvertLastPixels<kPixels, kSrc, kDst, kGroup>(src + i * kSrcBytes, dst + i * kDstBytes,
                                                   count - i);
  }
}

template <class P, std::size_t kSrc, std::size_t kDst>
void ConvertRowOnLanes(const unsigned char* src, unsigned char* dst, std::size_t count) noexcept {
  ConvertRowInGroups<P::kPixels, kSrc, kDst, ConvertGroup<P, kSrc, kDst>>(src, dst, count);
}

// The rounding of QuantizeSample on one plane: the same addition and the
// same two selects (Max(x, 0) is "x > 0 ? x : 0", Min(x, max) is
// "x < max ? x : max", NaN included); the truncation that follows is the
// policy's, on values already in range.
template <class L>
[[gnu::always_inline]] inline typename L::F RoundForQuantizing(CodecLanes<L> codeValue,
                                                               float maximum) noexcept {
  typename L::F x = L::Add(codeValue.value, L::Set(kRoundingBias));
  x = L::Max(x, L::Set(0.0f));
  return L::Min(x, L::Set(maximum));
}

// StoreSample's float case: every NaN becomes the one quiet NaN.
template <class L>
[[gnu::always_inline]] inline typename L::F CanonicalNan(CodecLanes<L> x) noexcept {
  constexpr float kNan = __builtin_bit_cast(float, kCanonicalNanBits);
  return L::Select(L::Ne(x.value, x.value), L::Set(kNan), x.value);
}

// The planes policy ConvertRowOnLanes runs on, from an instruction set's own
// pieces S: S::L the lanes; S::Widen<kSample>(p, k), register k of stored
// samples (the k-th quarter of the group) widened exactly to floats;
// S::Truncate, floats already in range to 32-bit integers (the bits kept in
// an L::F); S::Narrow<kSample>(codes, p, k), those integers stored as the
// k-th quarter of the group. 8-bit pixels are one 32-bit word each, so
// S::LoadBytes takes the group's words in the lanes' own pixel order (as
// L::LoadPixels has them) and each plane is a shift and a mask of them;
// S::StoreBytes puts the four planes' codes back into words, in order.
template <class S>
struct Planes {
  using L = typename S::L;
  static constexpr std::size_t kPixels = L::kLanes;
  // Whether the pieces take 16-bit pixels as words too (S::LoadWords and
  // S::StoreWords, as the bytes).
  static constexpr bool kHasWords = requires(const unsigned char* p, typename L::F f) {
    S::LoadWords(p, f, f, f, f);
  };

  template <SampleType kSample>
  static void Load(const unsigned char* p, CodecLanes<L> (&plane)[4]) noexcept {
    if constexpr (kSample == SampleType::kFloat32) {
      L::LoadPixels(reinterpret_cast<const float*>(p), plane[0].value, plane[1].value,
                    plane[2].value, plane[3].value);
    } else if constexpr (kSample == SampleType::kUint8) {
      S::LoadBytes(p, plane[0].value, plane[1].value, plane[2].value, plane[3].value);
    } else if constexpr (kHasWords) {
      S::LoadWords(p, plane[0].value, plane[1].value, plane[2].value, plane[3].value);
    } else {
      L::Transpose(S::template Widen<kSample>(p, 0), S::template Widen<kSample>(p, 1),
                   S::template Widen<kSample>(p, 2), S::template Widen<kSample>(p, 3),
                   plane[0].value, plane[1].value, plane[2].value, plane[3].value);
    }
  }

  // kMayHoldNan false: the planes are known to hold no NaN.
  template <SampleType kSample, bool kMayHoldNan>
  static void Store(const CodecLanes<L> (&plane)[4], unsigned char* p) noexcept {
    if constexpr (kSample == SampleType::kFloat32 && !kMayHoldNan) {
      L::StorePixels(reinterpret_cast<float*>(p), plane[0].value, plane[1].value, plane[2].value,
                     plane[3].value);
    } else if constexpr (kSample == SampleType::kFloat32) {
      L::StorePixels(reinterpret_cast<float*>(p), CanonicalNan(plane[0]), CanonicalNan(plane[1]),
                     CanonicalNan(plane[2]), CanonicalNan(plane[3]));
    } else {
      constexpr float kMax = kSample == SampleType::kUint8 ? 255.0f : 65535.0f;
      // Written out: as a loop the compiler may keep the planes in memory.
      const typename L::F q[4] = {S::Truncate(RoundForQuantizing(plane[0], kMax)),
                                  S::Truncate(RoundForQuantizing(plane[1], kMax)),
                                  S::Truncate(RoundForQuantizing(plane[2], kMax)),
                                  S::Truncate(RoundForQuantizing(plane[3], kMax))};
      if constexpr (kSample == SampleType::kUint8) {
        S::StoreBytes(q[0], q[1], q[2], q[3], p);
      } else if constexpr (kHasWords) {
        S::StoreWords(q[0], q[1], q[2], q[3], p);
      } else {
        typename L::F r[4];
        L::Transpose(q[0], q[1], q[2], q[3], r[0], r[1], r[2], r[3]);
        S::template Narrow<kSample>(r[0], p, 0);
        S::template Narrow<kSample>(r[1], p, 1);
        S::template Narrow<kSample>(r[2], p, 2);
        S::template Narrow<kSample>(r[3], p, 3);
      }
    }
  }
};

// `quotient` over `count` floats (a multiple of L::kLanes), a register of
// lanes at a time: the kernel files' entry points for the tests that hold
// their quotients to the division.
template <class L, class Quotient>
void QuotientsOnLanes(const float* x, float* quotients, std::size_t count,
                      Quotient quotient) noexcept {
  for (std::size_t i = 0; i < count; i += L::kLanes) {
    CodecLanes<L> in;
    std::memcpy(&in.value, x + i, sizeof in.value);
    const CodecLanes<L> q = quotient(in);
    std::memcpy(quotients + i, &q.value, sizeof q.value);
  }
}

// Every pair of distinct layouts, by [source][destination] positions in
// kPixelFormats; the same layout is a byte copy, which ConvertImage makes.
struct RowFunctionTable {
  void (*functions[kPixelFormatCount][kPixelFormatCount])(const unsigned char*, unsigned char*,
                                                          std::size_t) noexcept;
};

template <class P, std::size_t kSrc, std::size_t... kDst>
consteval void FillFrom(RowFunctionTable& table, std::index_sequence<kDst...>) {
  ((table.functions[kSrc][kDst] = ConvertRowOnLanes<P, kSrc, kDst>), ...);
}

template <class P, std::size_t... kSrc>
consteval RowFunctionTable MakeRowFunctionTable(std::index_sequence<kSrc...>) {
  RowFunctionTable table{};
  (FillFrom<P, kSrc>(table, std::make_index_sequence<kPixelFormatCount>{}), ...);
  return table;
}

}  // namespace vl::converter::lanes
