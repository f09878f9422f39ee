// The vector conversions divide by the library's constants another way than
// the division does (QuotientByConstant in CodecLanes.h); here every one of
// the 2^32 floats, over every one of those divisors, on every path the
// processor has, must give the division's bits. So must every integer code
// over its scale (QuotientOfCode in CodeQuotient.h).
#include <emmintrin.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "convert/CodecLanes.h"
#include "convert/ColourMatrices.h"
#include "convert/PixelCodec.h"
#include "convert/RowConversionKernels.h"
#include "isa/InstructionSet.h"
#include "isa/Sse2Lanes.h"

namespace vl::converter {
namespace {

// QuotientOfCode on SSE2's lanes, which every x86-64 has, as the SSE2
// conversion computes it.
void QuotientsOfCodesSse2(const float* codes, float* quotients, std::size_t count,
                          const CodeDivisor& d) noexcept {
  for (std::size_t i = 0; i < count; i += 4) {
    _mm_storeu_ps(quotients + i,
                  QuotientOfCode(CodecLanes<Sse2Lanes>{_mm_loadu_ps(codes + i)}, d).value);
  }
}

// Every divisor the codec hands QuotientByConstant.
std::vector<float> LibraryDivisors() {
  std::vector<float> divisors;
  for (const LumaWeights& w : {kRec601, kRec709}) {
    divisors.insert(divisors.end(), {w.cbFactor, w.crFactor, w.kg});
  }
  for (const int bits : {8, 16}) {
    const CodeScale s = IntegerCodeScale(bits);
    divisors.insert(divisors.end(), {s.lumaRange, s.chromaRange, s.fullRange});
  }
  return divisors;
}

// Magnitudes below 2^-87 other than zero, which one path may leave to the other.
bool IsTiny(uint32_t bits) {
  const uint32_t magnitude = bits & 0x7fffffffu;
  return magnitude != 0 && magnitude < (40u << 23);
}

// A way the vector conversions take the quotient, on the set it needs;
// `skipTiny`: it may leave the tiny operands to another way.
struct Path {
  InstructionSet set;
  void (*quotients)(const float*, float*, std::size_t, float) noexcept;
  bool skipTiny;
};

// How many of the floats with bit patterns [first, last) each path gets
// wrong, the division made once for all of them.
std::vector<uint64_t> Mismatches(const std::vector<Path>& paths, float divisor, uint64_t first,
                                 uint64_t last) {
  constexpr std::size_t kChunk = 1 << 16;
  std::vector<float> x(kChunk);
  std::vector<float> want(kChunk);
  std::vector<float> got(kChunk);
  std::vector<uint64_t> wrong(paths.size(), 0);
  const __m128 d = _mm_set1_ps(divisor);
  for (uint64_t start = first; start < last; start += kChunk) {
    for (std::size_t i = 0; i < kChunk; ++i) {
      const auto bits = static_cast<uint32_t>(start + i);
      std::memcpy(&x[i], &bits, 4);
    }
    for (std::size_t i = 0; i < kChunk; i += 4) {
      // The division, four at a time: each lane exactly x / divisor.
      _mm_storeu_ps(&want[i], _mm_div_ps(_mm_loadu_ps(&x[i]), d));
    }
    for (std::size_t p = 0; p < paths.size(); ++p) {
      paths[p].quotients(x.data(), got.data(), kChunk, divisor);
      for (std::size_t i = 0; i < kChunk; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&want[i]));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&got[i]));
        int equal = _mm_movemask_epi8(_mm_cmpeq_epi32(a, b));
        for (int lane = 0; paths[p].skipTiny && equal != 0xffff && lane < 4; ++lane) {
          if (IsTiny(static_cast<uint32_t>(start + i + lane))) {
            equal |= 0xf << (4 * lane);
          }
        }
        wrong[p] += static_cast<uint64_t>(__builtin_popcount(~equal & 0xffff) / 4);
      }
    }
  }
  return wrong;
}

TEST(QuotientByConstant, EveryFloatOverEveryDivisorAsTheDivisionGivesIt) {
#if !defined(__OPTIMIZE__)
  // Unoptimised (the sanitizer build) the 2^32 floats take many minutes of
  // every core; the optimised builds check them all.
  GTEST_SKIP() << "every float is checked in the optimised builds";
#endif
  std::vector<Path> paths;
  for (const Path& path :
       {Path{InstructionSet::kAvx2, QuotientsByConstantAvx2, false},
        Path{InstructionSet::kAvx512, QuotientsByConstantAvx512, false},
        Path{InstructionSet::kAvx512, QuotientsByConstantOfNonTinyAvx512, true}}) {
    if (ProcessorSupports(path.set)) {
      paths.push_back(path);
    }
  }
  const bool ran = !paths.empty();
  const unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
  for (const float divisor : ran ? LibraryDivisors() : std::vector<float>{}) {
    std::vector<std::vector<uint64_t>> wrong(threads);
    std::vector<std::thread> workers;
    constexpr uint64_t kAll = uint64_t{1} << 32;
    for (unsigned t = 0; t < threads; ++t) {
      // Slices of whole chunks.
      const uint64_t first = kAll / threads * t / (1 << 16) * (1 << 16);
      const uint64_t last =
          t + 1 == threads ? kAll : kAll / threads * (t + 1) / (1 << 16) * (1 << 16);
      workers.emplace_back(
          [&, t, first, last] { wrong[t] = Mismatches(paths, divisor, first, last); });
    }
    for (std::thread& w : workers) {
      w.join();
    }
    for (std::size_t p = 0; p < paths.size(); ++p) {
      uint64_t total = 0;
      for (const std::vector<uint64_t>& w : wrong) {
        total += w[p];
      }
      EXPECT_EQ(total, 0u) << InstructionSetName(paths[p].set)
                           << (paths[p].skipTiny ? " (non-tiny)" : "") << ", divisor " << divisor;
    }
  }
  if (!ran) {
    GTEST_SKIP() << "this processor has neither AVX2 nor AVX-512";
  }
}

// Every code of every integer scale, over its divisor, on every vector path:
// what QuotientOfCode computes there (CodeQuotient.h) must be the division.
TEST(QuotientOfCode, EveryCodeOfEveryScaleAsTheDivisionGivesIt) {
  struct Scale {
    const char* name;
    const CodeDivisor& divisor;
  };
  const Scale scales[] = {{"8-bit full range", kFullRangeCodes<SampleType::kUint8>},
                          {"8-bit luma", kLumaCodes<SampleType::kUint8>},
                          {"8-bit chroma", kChromaCodes<SampleType::kUint8>},
                          {"16-bit full range", kFullRangeCodes<SampleType::kUint16>},
                          {"16-bit luma", kLumaCodes<SampleType::kUint16>},
                          {"16-bit chroma", kChromaCodes<SampleType::kUint16>}};
  struct Path {
    InstructionSet set;
    void (*quotients)(const float*, float*, std::size_t, const CodeDivisor&) noexcept;
  };
  const Path paths[] = {{InstructionSet::kSse2, QuotientsOfCodesSse2},
                        {InstructionSet::kAvx2, QuotientsOfCodesAvx2},
                        {InstructionSet::kAvx512, QuotientsOfCodesAvx512}};
  for (const Scale& scale : scales) {
    const CodeDivisor& d = scale.divisor;
    std::vector<float> codes;
    for (int32_t code = d.firstCode; code <= d.lastCode; ++code) {
      codes.push_back(static_cast<float>(code));
    }
    codes.resize((codes.size() + 15) / 16 * 16, static_cast<float>(d.lastCode));
    for (const Path& path : paths) {
      if (!ProcessorSupports(path.set)) {
        continue;
      }
      std::vector<float> got(codes.size());
      path.quotients(codes.data(), got.data(), codes.size(), d);
      std::size_t wrong = 0;
      for (std::size_t i = 0; i < codes.size(); ++i) {
        const float want = codes[i] / d.divisor;
        wrong += std::memcmp(&want, &got[i], 4) != 0 ? 1 : 0;
      }
      EXPECT_EQ(wrong, 0u) << InstructionSetName(path.set) << ", " << scale.name
                           << (d.split ? " (split)" : " (divided)");
    }
  }
}

}  // namespace
}  // namespace vl::converter
