// The vector conversions divide by the library's constants another way than
// the division does (QuotientByConstant in CodecLanes.h); here every one of
// the 2^32 floats, over every one of those divisors, on every path the
// processor has, must give the division's bits.
#include <emmintrin.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "convert/ColourMatrices.h"
#include "convert/PixelCodec.h"
#include "convert/RowConversionKernels.h"
#include "isa/InstructionSet.h"

namespace vl::converter {
namespace {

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

// How many of the floats with bit patterns [first, last) the path gets wrong.
uint64_t Mismatches(void (*quotients)(const float*, float*, std::size_t, float) noexcept,
                    float divisor, uint64_t first, uint64_t last) {
  constexpr std::size_t kChunk = 1 << 16;
  std::vector<float> x(kChunk);
  std::vector<float> got(kChunk);
  uint64_t wrong = 0;
  for (uint64_t start = first; start < last; start += kChunk) {
    for (std::size_t i = 0; i < kChunk; ++i) {
      const auto bits = static_cast<uint32_t>(start + i);
      std::memcpy(&x[i], &bits, 4);
    }
    quotients(x.data(), got.data(), kChunk, divisor);
    const __m128 d = _mm_set1_ps(divisor);
    for (std::size_t i = 0; i < kChunk; i += 4) {
      // The division, four at a time: each lane exactly x / divisor.
      const __m128i want = _mm_castps_si128(_mm_div_ps(_mm_loadu_ps(&x[i]), d));
      const __m128i have = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&got[i]));
      const int equal = _mm_movemask_epi8(_mm_cmpeq_epi32(want, have));
      wrong += static_cast<uint64_t>(__builtin_popcount(~equal & 0xffff) / 4);
    }
  }
  return wrong;
}

TEST(QuotientByConstant, EveryFloatOverEveryDivisorAsTheDivisionGivesIt) {
  struct Path {
    InstructionSet set;
    void (*quotients)(const float*, float*, std::size_t, float) noexcept;
  };
  const Path paths[] = {{InstructionSet::kAvx2, QuotientsByConstantAvx2},
                        {InstructionSet::kAvx512, QuotientsByConstantAvx512}};
  const unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
  bool ran = false;
  for (const Path& path : paths) {
    if (!ProcessorSupports(path.set)) {
      continue;
    }
    ran = true;
    for (const float divisor : LibraryDivisors()) {
      std::vector<uint64_t> wrong(threads, 0);
      std::vector<std::thread> workers;
      constexpr uint64_t kAll = uint64_t{1} << 32;
      for (unsigned t = 0; t < threads; ++t) {
        // Slices of whole chunks.
        const uint64_t first = kAll / threads * t / (1 << 16) * (1 << 16);
        const uint64_t last =
            t + 1 == threads ? kAll : kAll / threads * (t + 1) / (1 << 16) * (1 << 16);
        workers.emplace_back(
            [&, t, first, last] { wrong[t] = Mismatches(path.quotients, divisor, first, last); });
      }
      for (std::thread& w : workers) {
        w.join();
      }
      uint64_t total = 0;
      for (uint64_t w : wrong) {
        total += w;
      }
      EXPECT_EQ(total, 0u) << InstructionSetName(path.set) << ", divisor " << divisor;
    }
  }
  if (!ran) {
    GTEST_SKIP() << "this processor has neither AVX2 nor AVX-512";
  }
}

}  // namespace
}  // namespace vl::converter
