// The row kernel against LimitPixel applied pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "isa/InstructionSet.h"
#include "limiter/LimitPixel.h"
#include "tests/limiter/LimiterTestSupport.h"

namespace {

// Windows and tonal ramps drawn over the parameters' ranges, now and then
// with a softness of 0 or softer shadows than highlights.
LimiterSettings RandomSettings(std::mt19937& engine) {
  auto uniform = [&](float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(engine);
  };
  auto softness = [&] {
    return std::uniform_int_distribution<int>(0, 3)(engine) == 0 ? 0.0f : uniform(0.0f, 0.3f);
  };
  return {uniform(-30, 30),
          uniform(70, 130),
          uniform(-30, 30),
          uniform(70, 130),
          uniform(-30, 30),
          uniform(70, 130),
          uniform(0, 1),
          softness(),
          uniform(0, 1),
          softness(),
          ReductionAxis::kSmartLimit,
          ReductionMethod::kAll};
}

std::vector<LimiterSettings> SettingsToTry() {
  std::vector<LimiterSettings> all;
  std::mt19937 engine(23);
  std::vector<LimiterSettings> bases{DefaultLimiterSettings()};
  for (int i = 0; i < 6; ++i) {
    bases.push_back(RandomSettings(engine));
  }
  for (const LimiterSettings& base : bases) {
    // Every axis and method, and one number beyond each end of both lists.
    for (int32_t axis = 0; axis <= kReductionAxisCount + 1; ++axis) {
      for (int32_t method = 0; method <= kReductionMethodCount + 1; ++method) {
        all.push_back(WithChoiceNumbers(base, axis, method));
      }
    }
  }
  return all;
}

// Two rows: one of pixels drawn anywhere, and one of mostly legal pixels with
// now and then one from the first kind, so runs of legal pixels meet odd ones
// at every position.
std::vector<WorkingPixel> RowsToLimit() {
  constexpr int32_t kWidth = 1013;
  PixelSource anywhere(29, true);
  std::vector<WorkingPixel> rows;
  rows.reserve(static_cast<size_t>(kWidth) * 2);
  for (int32_t i = 0; i < kWidth; ++i) {
    rows.push_back(anywhere.Next());
  }
  std::mt19937 engine(31);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int32_t i = 0; i < kWidth; ++i) {
    if (unit(engine) < 0.08f) {
      rows.push_back(anywhere.Next());
    } else {
      rows.push_back({0.3f * unit(engine) - 0.15f, 0.3f * unit(engine) - 0.15f,
                      0.2f + 0.6f * unit(engine), unit(engine)});
    }
  }
  return rows;
}

// Pixels whose luma or one of whose peaks lies within a few ulps of a window
// limit of `s`, on both sides and exactly on it.
std::vector<WorkingPixel> PixelsOnTheLimits(const LimiterSettings& s) {
  std::mt19937 engine(37);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<WorkingPixel> pixels;
  auto around = [&](float y0, float u, float v) {
    float y = y0;
    for (int k = 0; k < 3; ++k) {
      y = std::nextafter(y, -10.0f);
    }
    for (int k = 0; k < 7; ++k, y = std::nextafter(y, 10.0f)) {
      pixels.push_back({v, u, y, 1.0f});
    }
  };
  for (int i = 0; i < 40; ++i) {
    const float u = 0.8f * unit(engine) - 0.4f;
    const float v = 0.8f * unit(engine) - 0.4f;
    const float c = MeasureSignal(0.0f, u, v).chromaAmplitude;
    around(s.lumaMin / 100.0f, 0.01f * u, 0.01f * v);
    around(s.lumaMax / 100.0f, 0.01f * u, 0.01f * v);
    around((s.chromaMax - c) / 100.0f, u, v);
    around((s.signalMax - c) / 100.0f, u, v);
    around((s.chromaMin + c) / 100.0f, u, v);
    around((s.signalMin + c) / 100.0f, u, v);
  }
  return pixels;
}

// Every kernel this processor can run, the scalar one included, is held to
// LimitPixel; a path the processor lacks is skipped.
class LimitRowOnEveryPath : public ::testing::TestWithParam<InstructionSet> {
 protected:
  void SetUp() override {
    if (!ProcessorSupports(GetParam())) {
      GTEST_SKIP() << "this processor has no " << InstructionSetName(GetParam());
    }
  }
  void LimitRow(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                const LimiterSettings& settings) const {
    LimitRowOn(GetParam(), in, out, count, settings);
  }
};

INSTANTIATE_TEST_SUITE_P(LimitRow, LimitRowOnEveryPath, ::testing::ValuesIn(kInstructionSets),
                         [](const ::testing::TestParamInfo<InstructionSet>& info) {
                           return std::string(InstructionSetName(info.param));
                         });

TEST_P(LimitRowOnEveryPath, MatchesLimitPixelOnTheLimits) {
  for (const LimiterSettings& s : SettingsToTry()) {
    const std::vector<WorkingPixel> row = PixelsOnTheLimits(s);
    std::vector<WorkingPixel> out(row.size());
    LimitRow(row.data(), out.data(), static_cast<int32_t>(row.size()), s);
    for (size_t i = 0; i < row.size(); ++i) {
      ASSERT_EQ(Bits(out[i]), Bits(LimitPixel(row[i], s)))
          << "pixel " << i << " axis " << s.reductionAxis << " method " << s.reductionMethod;
    }
  }
}

// Lumas within a few ulps of each end of both tonal ramps, on pixels that
// leave every window (its maxima lowered to 1 %), so each weight decides.
TEST_P(LimitRowOnEveryPath, MatchesLimitPixelOnTheTonalRamps) {
  std::mt19937 engine(41);
  std::uniform_real_distribution<float> chroma(-0.4f, 0.4f);
  for (LimiterSettings s : SettingsToTry()) {
    s.lumaMax = s.chromaMax = s.signalMax = 1.0f;
    std::vector<WorkingPixel> row;
    for (const float edge : {s.highlightThreshold - s.highlightSoftness, s.highlightThreshold,
                             s.shadowThreshold, s.shadowThreshold + s.shadowSoftness}) {
      float y = edge;
      for (int k = 0; k < 3; ++k) {
        y = std::nextafter(y, -10.0f);
      }
      for (int k = 0; k < 7; ++k, y = std::nextafter(y, 10.0f)) {
        row.push_back({chroma(engine), chroma(engine), y, 1.0f});
      }
    }
    std::vector<WorkingPixel> out(row.size());
    LimitRow(row.data(), out.data(), static_cast<int32_t>(row.size()), s);
    for (size_t i = 0; i < row.size(); ++i) {
      ASSERT_EQ(Bits(out[i]), Bits(LimitPixel(row[i], s)))
          << "pixel " << i << " axis " << s.reductionAxis << " method " << s.reductionMethod;
    }
  }
}

// A signalling NaN that arrives in a component no step moves comes back bit
// for bit on every path, beside pixels of the same groups that are limited
// (an optimiser may otherwise turn "moved ? y - t : y" into an arithmetic
// that quiets it).
TEST_P(LimitRowOnEveryPath, KeepsAnUnmovedSignallingNaN) {
  const float signalling = std::bit_cast<float>(0xff95b099u);
  std::vector<WorkingPixel> row;
  for (int32_t i = 0; i < 37; ++i) {
    switch (i % 4) {
      case 0:
        row.push_back({0.5f, -0.5f, 1.2f, 1.0f});  // outside every window
        break;
      case 1:
        row.push_back({0.1f, signalling, 0.5f, 1.0f});
        break;
      case 2:
        row.push_back({signalling, 0.1f, 1.3f, signalling});
        break;
      default:
        row.push_back({0.05f, 0.05f, signalling, 1.0f});
        break;
    }
  }
  for (const LimiterSettings& s : SettingsToTry()) {
    std::vector<WorkingPixel> out(row.size());
    LimitRow(row.data(), out.data(), static_cast<int32_t>(row.size()), s);
    for (size_t i = 0; i < row.size(); ++i) {
      ASSERT_EQ(Bits(out[i]), Bits(LimitPixel(row[i], s)))
          << "pixel " << i << " axis " << s.reductionAxis << " method " << s.reductionMethod;
    }
    EXPECT_EQ(std::bit_cast<uint32_t>(out[1].u), 0xff95b099u);
  }
}

// NaN, infinities, signed zeros and limits included; rows start at any pixel
// and have any width, and the pixel past the end must stay untouched.
TEST_P(LimitRowOnEveryPath, MatchesLimitPixelBitForBit) {
  const WorkingPixel guard{1.5f, -2.5f, 3.5f, -4.5f};
  const std::vector<WorkingPixel> rows = RowsToLimit();
  const int32_t total = static_cast<int32_t>(rows.size());
  const std::pair<int32_t, int32_t> spans[] = {
      {0, total / 2}, {total / 2, total / 2}, {1, total - 2}, {3, 7}, {5, 2}, {total / 2 + 1, 1}};

  for (const LimiterSettings& s : SettingsToTry()) {
    std::vector<WorkingPixel> expected(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      expected[i] = LimitPixel(rows[i], s);
    }

    for (const auto& [first, width] : spans) {
      const WorkingPixel* in = rows.data() + first;
      std::vector<WorkingPixel> out(static_cast<size_t>(width) + 1, guard);
      LimitRow(in, out.data(), width, s);
      std::vector<WorkingPixel> inPlace(in, in + width);
      inPlace.push_back(guard);
      LimitRow(inPlace.data(), inPlace.data(), width, s);

      for (int32_t i = 0; i < width; ++i) {
        const PixelBits want = Bits(expected[static_cast<size_t>(first) + static_cast<size_t>(i)]);
        ASSERT_EQ(Bits(out[static_cast<size_t>(i)]), want)
            << "pixel " << first + i << " axis " << s.reductionAxis << " method "
            << s.reductionMethod;
        ASSERT_EQ(Bits(inPlace[static_cast<size_t>(i)]), want)
            << "in place, pixel " << first + i << " axis " << s.reductionAxis << " method "
            << s.reductionMethod;
      }
      ASSERT_EQ(Bits(out.back()), Bits(guard));
      ASSERT_EQ(Bits(inPlace.back()), Bits(guard));

      // Streaming stores, into rows starting at every 16-byte offset of a
      // cache line, with a guard pixel on each side.
      for (size_t offset = 0; offset < 4; ++offset) {
        std::vector<WorkingPixel> streamed(static_cast<size_t>(width) + 2 + offset, guard);
        WorkingPixel* at = streamed.data() + 1 + offset;
        LimitRowOn(GetParam(), in, at, width, s, RowStores::kStreaming);
        for (int32_t i = 0; i < width; ++i) {
          ASSERT_EQ(Bits(at[i]), Bits(expected[static_cast<size_t>(first + i)]))
              << "streamed at offset " << offset << ", pixel " << first + i << " axis "
              << s.reductionAxis << " method " << s.reductionMethod;
        }
        ASSERT_EQ(Bits(at[-1]), Bits(guard));
        ASSERT_EQ(Bits(at[width]), Bits(guard));
      }
    }
  }
}

// Streaming stores at every kind of placement of the output in its page
// relative to the input (which the kernels walk differently), in place
// included, on rows of several pages.
TEST_P(LimitRowOnEveryPath, StreamsWhereverTheOutputLiesInItsPage) {
  constexpr size_t kPagePixels = 4096 / sizeof(WorkingPixel);
  const WorkingPixel guard{1.5f, -2.5f, 3.5f, -4.5f};
  const std::vector<WorkingPixel> rows = RowsToLimit();
  const auto width = static_cast<int32_t>(rows.size());
  std::vector<WorkingPixel> block(rows.size() * 2 + kPagePixels * 4, guard);
  const auto pageAt = [&](size_t from) {
    auto address = reinterpret_cast<uintptr_t>(block.data() + from);
    address = (address + 4095) & ~uintptr_t{4095};
    return reinterpret_cast<WorkingPixel*>(address);
  };
  WorkingPixel* in = pageAt(0);
  std::copy(rows.begin(), rows.end(), in);
  WorkingPixel* outPage = pageAt(rows.size() + kPagePixels);

  for (const LimiterSettings& s : SettingsToTry()) {
    std::vector<PixelBits> expected;
    for (const WorkingPixel& p : rows) {
      expected.push_back(Bits(LimitPixel(p, s)));
    }
    // Pixels ahead of the input's offset in the page: none, a few, a few
    // groups, half a page, nearly a page.
    for (const size_t ahead : {0u, 1u, 3u, 17u, 33u, 65u, 129u, 255u}) {
      // Widths with an odd and an even number of groups on every path.
      for (const int32_t count : {width, width - 16, width - 37}) {
        WorkingPixel* out = outPage + ahead;
        out[-1] = guard;
        out[count] = guard;
        LimitRowOn(GetParam(), in, out, count, s, RowStores::kStreaming);
        for (int32_t i = 0; i < count; ++i) {
          ASSERT_EQ(Bits(out[i]), expected[static_cast<size_t>(i)])
              << ahead << " pixels ahead, pixel " << i << " of " << count << " axis "
              << s.reductionAxis << " method " << s.reductionMethod;
        }
        ASSERT_EQ(Bits(out[-1]), Bits(guard));
        ASSERT_EQ(Bits(out[count]), Bits(guard));
      }
    }
    std::vector<WorkingPixel> inPlace(rows.size() + 1);
    WorkingPixel* row = inPlace.data() + 1;
    std::copy(rows.begin(), rows.end(), row);
    LimitRowOn(GetParam(), row, row, width, s, RowStores::kStreaming);
    for (int32_t i = 0; i < width; ++i) {
      ASSERT_EQ(Bits(row[i]), expected[static_cast<size_t>(i)])
          << "in place, pixel " << i << " axis " << s.reductionAxis << " method "
          << s.reductionMethod;
    }
  }
}

TEST_P(LimitRowOnEveryPath, EmptyRowWritesNothing) {
  const WorkingPixel guard{1.5f, -2.5f, 3.5f, -4.5f};
  WorkingPixel out = guard;
  const WorkingPixel in{0.9f, 0.9f, 2.0f, 1.0f};
  LimitRow(&in, &out, 0, DefaultLimiterSettings());
  EXPECT_EQ(Bits(out), Bits(guard));
}

}  // namespace
