// The render command end to end: the built module file, loaded and driven by
// the simulated host, on real pixel buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/ParameterDefinition.h"
#include "render/RenderPixelFormats.h"
#include "simhost/LoadedModule.h"
#include "simhost/testing/TestHost.h"
#include "tests/render/RenderTestSupport.h"

namespace {

// One image of the host: packed rows of one format.
struct HostImage {
  // Owns the pixels that record.pixels points at, so the two must stay together; anything that
  // moves the storage leaves the record pointing at the old buffer.
  std::vector<unsigned char> bytes;
  ImageRecord record{};

  // Rows are packed, so the stride is exactly width times pixel size: 61 BGRA8 pixels give 244
  // bytes. The 0xC3 fill gives a fresh output known contents, so pixels the render leaves
  // unwritten show up when compared with the expected frame.
  HostImage(uint32_t code, int32_t width, int32_t height) {
    const int32_t rowBytes = width * RenderPixelBytes(code);
    bytes.assign(static_cast<size_t>(rowBytes) * height, 0xC3);
    record = {bytes.data(), rowBytes, width, height};
  }
  // A member-wise copy would leave record.pixels aimed at the other image's buffer, so the pointer
  // is set again after the bytes are copied. Declaring this constructor also suppresses the
  // implicit move, so a growing std::vector<HostImage> comes through here too and its elements
  // stay valid.
  HostImage(const HostImage& other) : bytes(other.bytes), record(other.record) {
    record.pixels = bytes.data();
  }
  HostImage& operator=(const HostImage&) = delete;

  const unsigned char* Row(int32_t y) const {
    return bytes.data() + static_cast<size_t>(y) * record.rowBytes;
  }
};

// A frame of illegal pixels in `code`, different for every seed.
HostImage IllegalImage(uint32_t code, int32_t width, int32_t height, uint32_t seed) {
  // Each row gets its own seed, seed * 7919 + y, in unsigned arithmetic that may wrap harmlessly.
  // Frames with neighbouring seeds share no row seed while they are under 7919 rows high: seed 1
  // with 1080 rows uses 7919 to 8998, and seed 2 starts at 15838.
  HostImage image(code, width, height);
  for (int32_t y = 0; y < height; ++y) {
    const auto row = render_test::FromWorking(render_test::IllegalPixels(width, seed * 7919 + y),
                                              code, RenderPixelBytes(code));
    std::memcpy(image.bytes.data() + static_cast<size_t>(y) * image.record.rowBytes, row.data(),
                row.size());
  }
  return image;
}

// The source with every row limited as the pipeline limits it.
HostImage LimitedImage(const HostImage& source, uint32_t code) {
  // Starting from a copy gives the result the source's size and stride; each row is then replaced
  // by its limited form. The limits are the default settings, so this is the expected output only
  // while a test leaves the limiter parameters alone.
  HostImage limited = source;
  const int32_t pixelBytes = RenderPixelBytes(code);
  for (int32_t y = 0; y < source.record.height; ++y) {
    const std::vector<unsigned char> row(source.Row(y), source.Row(y) + source.record.rowBytes);
    const auto out = render_test::LimitedReference(row, code, pixelBytes, DefaultLimiterSettings());
    std::memcpy(limited.bytes.data() + static_cast<size_t>(y) * limited.record.rowBytes, out.data(),
                out.size());
  }
  return limited;
}

// Each test has its own module and host object, so parameters and faults set in one test do not
// carry over into the next. Within a test they stay set from one Render to the next.
class RenderCommandTest : public ::testing::Test {
 protected:
  // Global setup comes before parameter setup, and a failure in either keeps the test body from
  // running. The log is then cleared so that tests counting suite releases or copies see just what
  // their renders did.
  void SetUp() override {
    ASSERT_EQ(host_.GlobalSetup(), kHostErrNone);
    ASSERT_EQ(host_.ParameterSetup(), kHostErrNone);
    host_.ClearCalls();
  }
  void TearDown() override { EXPECT_EQ(host_.GlobalShutdown(), kHostErrNone); }

  // Layout 1 splits at a row, with the part above limited and the part below copied. Layout 2
  // splits at a column, with the left part limited and the right part copied. The percent is the
  // share that is limited.
  void SetSplitView(bool on, int32_t layout, double percent) {
    host_.parameter(kParamShowSplitView).valueArea.checkbox.value = on ? 1 : 0;
    host_.parameter(kParamSplitViewLayout).valueArea.popup.value = layout;
    host_.parameter(kParamSplitViewPercent).valueArea.slider.value = percent;
  }

  // Must be declared before host_: the host is built from this module's entry point, and members
  // are destroyed in reverse order, so the module is still loaded while the host goes away.
  simhost::LoadedModule module_{VL_MODULE_PATH};
  simhost::TestHost host_{module_.effectMain()};
};

TEST_F(RenderCommandTest, DefaultParametersLimitTheWholeFrameInEveryFormat) {
  for (const RenderPixelFormat& format : kRenderPixelFormats) {
    SCOPED_TRACE(testing::Message() << std::hex << format.code);
    const HostImage source = IllegalImage(format.code, 61, 9, format.code);
    HostImage output(format.code, 61, 9);
    host_.ClearCalls();
    ASSERT_EQ(host_.Render(source.record, output.record, format.code), kHostErrNone);
    EXPECT_TRUE(output.bytes == LimitedImage(source, format.code).bytes);
    // Proves that the frame really needed limiting; without this, a render that merely copied a
    // legal source would pass the comparison above.
    EXPECT_FALSE(output.bytes == source.bytes);
    EXPECT_TRUE(host_.CallsNamed("copyRegion").empty());
    EXPECT_EQ(host_.heldSuites(), 0u);
  }
}

TEST_F(RenderCommandTest, SplitViewCopiesTheUntouchedPartAndLimitsTheRest) {
  constexpr int32_t kWidth = 1920;
  constexpr int32_t kHeight = 1080;
  struct Case {
    const char* what;
    int32_t layout;
    double percent;
    // Left, top, right, bottom, with right and bottom exclusive: for "horizontal 50" row 539 is
    // still limited and row 540 is the first one copied.
    HostRect untouched;
  };
  // The percent loses its fraction before it is applied, and the position is cut down as well:
  // 33.9 becomes 33, and 1080 * 33 / 100 = 356.4 gives row 356, where 33.9 itself would give 366.
  // At 100 percent the rectangle is empty, yet one copy call is still expected.
  const Case cases[] = {
      {"horizontal 50", 1, 50.0, {0, 540, kWidth, kHeight}},
      {"horizontal 33.9 as 33", 1, 33.9, {0, 356, kWidth, kHeight}},
      {"vertical 25", 2, 25.0, {480, 0, kWidth, kHeight}},
      {"horizontal 0", 1, 0.0, {0, 0, kWidth, kHeight}},
      {"vertical 0", 2, 0.0, {0, 0, kWidth, kHeight}},
      {"horizontal 100", 1, 100.0, {0, kHeight, kWidth, kHeight}},
      {"vertical 100", 2, 100.0, {kWidth, 0, kWidth, kHeight}},
  };
  const HostImage source = IllegalImage(kPixelFormatBgra8, kWidth, kHeight, 1);
  const HostImage limited = LimitedImage(source, kPixelFormatBgra8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetSplitView(true, c.layout, c.percent);
    HostImage output(kPixelFormatBgra8, kWidth, kHeight);
    host_.ClearCalls();
    ASSERT_EQ(host_.Render(source.record, output.record, kPixelFormatBgra8), kHostErrNone);

    const auto copies = host_.CallsNamed("copyRegion");
    ASSERT_EQ(copies.size(), 1u);
    const HostRect& r = c.untouched;
    // The call carries two rectangles, and they must be equal: the untouched part lands at the
    // same position it has in the source.
    EXPECT_EQ(copies[0].args, (std::vector<int64_t>{r.left, r.top, r.right, r.bottom, r.left, r.top,
                                                    r.right, r.bottom}));
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const bool copied = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        const HostImage& expected = copied ? source : limited;
        // FAIL ends the test at the first wrong pixel; a non-fatal check here could print a
        // message for each of about two million pixels.
        if (std::memcmp(output.Row(y) + 4 * x, expected.Row(y) + 4 * x, 4) != 0) {
          FAIL() << "pixel " << x << "," << y << (copied ? " not copied" : " not limited");
        }
      }
    }
  }
}

// The layout and percent are values that would put a split at row 4 of 8 if the view were on, so
// the missing copy is due to the checkbox alone.
TEST_F(RenderCommandTest, SplitViewOffMakesNoCopy) {
  SetSplitView(false, 1, 50.0);
  const HostImage source = IllegalImage(kPixelFormatVuya32f, 32, 8, 2);
  HostImage output(kPixelFormatVuya32f, 32, 8);
  ASSERT_EQ(host_.Render(source.record, output.record, kPixelFormatVuya32f), kHostErrNone);
  EXPECT_TRUE(host_.CallsNamed("copyRegion").empty());
  EXPECT_TRUE(output.bytes == LimitedImage(source, kPixelFormatVuya32f).bytes);
}

TEST_F(RenderCommandTest, AFormatOutsideTheEightIsRefusedWithTheOutputUntouched) {
  // With the split view on, an accepted frame would call copyRegion, so the empty copy log below
  // shows that the format is refused before any copying starts.
  SetSplitView(true, 1, 50.0);
  const uint32_t unknown = VL_FOURCC('r', 'g', 'b', 'x');
  const HostImage source = IllegalImage(kPixelFormatBgra8, 16, 4, 3);
  HostImage output(kPixelFormatBgra8, 16, 4);
  const HostImage before = output;
  OutputRecord record{};
  // The format handed to Render is separate from the buffers, which are ordinary BGRA8 images;
  // just the reported code is unknown.
  EXPECT_EQ(host_.Render(source.record, output.record, unknown, &record), kHostErrBadInput);
  EXPECT_TRUE(output.bytes == before.bytes);
  EXPECT_TRUE(host_.CallsNamed("copyRegion").empty());
  // The command had already acquired one suite when it found the format unknown, and the error
  // path has to give it back. The refusal is reported through the error code alone, with no
  // message flag.
  EXPECT_EQ(host_.CallsNamed("releaseSuite").size(), 1u);
  EXPECT_EQ(host_.heldSuites(), 0u);
  EXPECT_EQ(record.outputFlags & kOutputFlagShowMessage, 0u);
}

TEST_F(RenderCommandTest, WithoutThePixelFormatSuiteTheFrameIsLimitedAsBgra) {
  // Without this suite the command cannot ask for the frame's format. It still produces a limited
  // frame, but returns the error and sets a message, so a caller can see both a usable output and
  // a failure.
  host_.faults().unavailableSuites.insert(kPixelFormatSuiteName);
  const HostImage source = IllegalImage(kPixelFormatBgra8, 40, 6, 4);
  HostImage output(kPixelFormatBgra8, 40, 6);
  OutputRecord record{};
  EXPECT_EQ(host_.Render(source.record, output.record, kPixelFormatBgra8, &record),
            kHostErrSuiteUnavailable);
  EXPECT_TRUE(output.bytes == LimitedImage(source, kPixelFormatBgra8).bytes);
  EXPECT_NE(record.outputFlags & kOutputFlagShowMessage, 0u);
  EXPECT_STREQ(record.messageText, "Not able to acquire VXFX Suite.");
  // Nothing was acquired, so nothing may be released: a release here would be unbalanced.
  EXPECT_TRUE(host_.CallsNamed("releaseSuite").empty());
}

// A pixel-format query that fails without writing a code leaves the command
// nothing to render by: its error is the result and the output stays as the
// host gave it (it was rendered as "bgra", three quarters of each row unwritten).
TEST_F(RenderCommandTest, AFailedFormatQueryIsTheResultAndNothingIsWritten) {
  // The same number has to come back from Render, which shows that the host's own error is passed
  // through and not replaced by one of the command's.
  host_.faults().getPixelFormatError = 520;
  const HostImage source = IllegalImage(kPixelFormatVuya32f, 32, 4, 9);
  HostImage output(kPixelFormatVuya32f, 32, 4);
  const HostImage before = output;
  EXPECT_EQ(host_.Render(source.record, output.record, kPixelFormatVuya32f), 520);
  EXPECT_TRUE(output.bytes == before.bytes);
  EXPECT_EQ(host_.heldSuites(), 0u);
}

// Host images with padding after every row and guard bytes around the frame,
// all poison, top-down and bottom-up (negative stride), in every format, with
// and without the split view's copy: every row is exactly the limited (or
// copied) source and not one byte outside the rows changes.
TEST_F(RenderCommandTest, NothingOutsideTheRowsIsWrittenInAnyFormatOrOrientation) {
  constexpr unsigned char kPoison = 0xA5;
  constexpr int32_t kWidth = 13;
  constexpr int32_t kHeight = 5;
  constexpr size_t kGuard = 64;
  struct Padded {
    std::vector<unsigned char> bytes;
    ImageRecord record{};
    // The row offset is computed as ptrdiff_t because the stride is negative for bottom-up images,
    // where higher rows lie at lower addresses.
    unsigned char* Row(int32_t y) const {
      return static_cast<unsigned char*>(record.pixels) + static_cast<ptrdiff_t>(y) * record.rowBytes;
    }
  };
  // Returning the image by value is fine although record.pixels points into its vector: a move
  // keeps the vector's storage. Copying a Padded would leave the copy's record on the original's
  // buffer.
  const auto padded = [&](int32_t pixelBytes, int32_t padding, bool bottomUp) {
    Padded image;
    const int32_t stride = kWidth * pixelBytes + padding;
    image.bytes.assign(2 * kGuard + static_cast<size_t>(stride) * kHeight, kPoison);
    unsigned char* first = image.bytes.data() + kGuard;
    // A bottom-up image starts at its last row in memory. With a stride of 64 the first row is at
    // byte 64 + 4 * 64 = 320, and row 4 is back at byte 64, right after the leading guard.
    if (bottomUp) {
      first += static_cast<size_t>(stride) * (kHeight - 1);
    }
    image.record = {first, bottomUp ? -stride : stride, kWidth, kHeight};
    return image;
  };
  for (const RenderPixelFormat& format : kRenderPixelFormats) {
    const int32_t pixelBytes = format.bytesPerPixel;
    const size_t rowPixelBytes = static_cast<size_t>(kWidth) * pixelBytes;
    const HostImage packed = IllegalImage(format.code, kWidth, kHeight, 11);
    const HostImage limited = LimitedImage(packed, format.code);
    for (const bool bottomUp : {false, true}) {
      for (const bool split : {false, true}) {
        SCOPED_TRACE(testing::Message() << std::hex << format.code << std::dec
                                        << (bottomUp ? " bottom-up" : " top-down")
                                        << (split ? " split" : ""));
        // 13 * 50 / 100 is cut down to column 6, so columns 0 to 5 are limited and 6 to 12 are
        // copied, matching the kWidth / 2 test below.
        SetSplitView(split, 2, 50.0);  // vertical: the right half is copied
        // Source and output differ in padding and run in opposite directions, so code that used
        // one image's stride for the other, or copied the frame as one block, would put rows in
        // the wrong place.
        Padded source = padded(pixelBytes, 3 * pixelBytes, bottomUp);
        Padded output = padded(pixelBytes, 5 * pixelBytes, !bottomUp);
        for (int32_t y = 0; y < kHeight; ++y) {
          std::memcpy(source.Row(y), packed.Row(y), rowPixelBytes);
        }
        const std::vector<unsigned char> sourceBefore = source.bytes;
        ASSERT_EQ(host_.Render(source.record, output.record, format.code), kHostErrNone);

        EXPECT_TRUE(source.bytes == sourceBefore);
        // Marks the bytes that belong to pixels of the output. Whatever stays unmarked is guard or
        // padding and must still hold the poison value afterwards.
        std::vector<bool> inRow(output.bytes.size(), false);
        for (int32_t y = 0; y < kHeight; ++y) {
          const size_t start = static_cast<size_t>(output.Row(y) - output.bytes.data());
          std::fill_n(inRow.begin() + static_cast<ptrdiff_t>(start), rowPixelBytes, true);
          for (int32_t x = 0; x < kWidth; ++x) {
            const HostImage& expected = split && x >= kWidth / 2 ? packed : limited;
            ASSERT_EQ(std::memcmp(output.Row(y) + x * pixelBytes,
                                  expected.Row(y) + x * pixelBytes, pixelBytes),
                      0)
                << x << "," << y;
          }
        }
        for (size_t b = 0; b < output.bytes.size(); ++b) {
          ASSERT_TRUE(inRow[b] || output.bytes[b] == kPoison) << "byte " << b << " written";
        }
      }
    }
  }
}

// An output smaller than the source: only the common area is copied and
// limited, and nothing lands outside the output (the buffer is exactly its
// size, so the address sanitizer sees any overrun).
TEST_F(RenderCommandTest, ASmallerOutputIsWrittenOnlyWithinItsBounds) {
  const HostImage source = IllegalImage(kPixelFormatVuya8, 64, 32, 5);
  const HostImage limited = LimitedImage(source, kPixelFormatVuya8);
  struct Case {
    const char* what;
    bool split;
    int32_t layout;
    int32_t limitedWidth;
    int32_t limitedHeight;
  };
  // The split is measured on the source, not on the output: 50 percent of 32 rows is row 16, where
  // the output's 20 rows would give 10. Vertical 90 gives column 57 of 64, beyond the output's 48
  // columns, so the whole output is limited.
  for (const Case c : {Case{"split off", false, 1, 48, 20}, Case{"horizontal 50", true, 1, 48, 16},
                       Case{"vertical 90", true, 2, 48, 20}}) {
    SCOPED_TRACE(c.what);
    SetSplitView(c.split, c.layout, c.layout == 1 ? 50.0 : 90.0);
    HostImage output(kPixelFormatVuya8, 48, 20);
    ASSERT_EQ(host_.Render(source.record, output.record, kPixelFormatVuya8), kHostErrNone);
    for (int32_t y = 0; y < 20; ++y) {
      for (int32_t x = 0; x < 48; ++x) {
        const bool isLimited = x < c.limitedWidth && y < c.limitedHeight;
        const HostImage& expected = isLimited ? limited : source;
        ASSERT_EQ(std::memcmp(output.Row(y) + 4 * x, expected.Row(y) + 4 * x, 4), 0)
            << x << "," << y;
      }
    }
  }
}

// The split position of a very tall source, where height x percent no longer
// fits 32 bits: 30,000,000 x 80 / 100 is row 24,000,000, far below the output,
// so the whole output is limited. The source record claims the height; only
// the rows the output has are ever read.
TEST_F(RenderCommandTest, TheSplitOfAVeryTallSourceDoesNotOverflow) {
  SetSplitView(true, 1, 80.0);
  const HostImage pixels = IllegalImage(kPixelFormatBgra8, 4, 4, 6);
  ImageRecord tallSource = pixels.record;
  tallSource.height = 30000000;
  HostImage output(kPixelFormatBgra8, 4, 4);
  ASSERT_EQ(host_.Render(tallSource, output.record, kPixelFormatBgra8), kHostErrNone);
  EXPECT_TRUE(output.bytes == LimitedImage(pixels, kPixelFormatBgra8).bytes);
  const auto copies = host_.CallsNamed("copyRegion");
  ASSERT_EQ(copies.size(), 1u);
  // The split row is clamped to the output's height, leaving an empty rectangle at row 4. A
  // product wrapped to 32 bits would be negative, putting the split above the frame and copying
  // all of it unlimited.
  EXPECT_EQ(copies[0].args, (std::vector<int64_t>{0, 4, 4, 4, 0, 4, 4, 4}));
}

// One loaded module rendering different frames on eight threads at once
// gives exactly the bytes it gives rendering them one after another.
TEST_F(RenderCommandTest, ConcurrentRendersMatchSequentialOnes) {
  // Set once before any thread starts and not changed while they run, since the threads share
  // host_ and its parameters.
  SetSplitView(true, 2, 40.0);
  constexpr int kThreads = 8;
  constexpr int kFramesPerThread = 4;
  const uint32_t formats[] = {kPixelFormatBgra8, kPixelFormatVuya16, kPixelFormatVuya32f,
                              kPixelFormatVuya709u8};
  std::vector<HostImage> sources;
  std::vector<uint32_t> codes;
  for (int i = 0; i < kThreads * kFramesPerThread; ++i) {
    codes.push_back(formats[i % 4]);
    sources.push_back(IllegalImage(codes.back(), 160 + i, 24, 100 + i));
  }
  std::vector<HostImage> sequential;
  for (size_t i = 0; i < sources.size(); ++i) {
    sequential.emplace_back(codes[i], sources[i].record.width, sources[i].record.height);
    ASSERT_EQ(host_.Render(sources[i].record, sequential[i].record, codes[i]), kHostErrNone);
  }

  // Every output is built before the first thread starts. Growing the vector copies its images
  // into new buffers, which must not happen while a render is writing to one.
  std::vector<HostImage> concurrent;
  for (size_t i = 0; i < sources.size(); ++i) {
    concurrent.emplace_back(codes[i], sources[i].record.width, sources[i].record.height);
  }
  std::vector<HostError> results(sources.size(), -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it while threads are
    // running. The vectors are captured by reference and outlive the threads, which are joined
    // below.
    threads.emplace_back([&, t] {
      for (int k = 0; k < kFramesPerThread; ++k) {
        // Gives each thread frames of its own, so no two threads write the same output or result:
        // thread 3 renders 3, 11, 19 and 27. As 8 is a multiple of the four formats, each thread
        // stays with one format while other threads run different ones.
        const size_t i = static_cast<size_t>(k * kThreads + t);
        results[i] = host_.Render(sources[i].record, concurrent[i].record, codes[i]);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (size_t i = 0; i < sources.size(); ++i) {
    EXPECT_EQ(results[i], kHostErrNone) << "frame " << i;
    EXPECT_TRUE(concurrent[i].bytes == sequential[i].bytes) << "frame " << i;
  }
}

}  // namespace
