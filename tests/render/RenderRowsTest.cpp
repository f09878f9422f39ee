// The row pipeline: which conversions it asks the host for and in what order,
// where its scratch row comes from, and which bytes it reads and writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/RenderPixelFormats.h"
#include "render/ScratchBlockHolder.h"
#include "render/VideoLimiterFilterRenderer.h"
#include "tests/render/RecordingConverter.h"
#include "tests/render/RenderTestSupport.h"

#if defined(__unix__)
#include <sys/mman.h>
#endif

namespace {

using recording_converter::ConverterCall;
using Kind = recording_converter::ConverterCall::Kind;

// Holds no pointer into its own buffer, so it can be copied freely; tests rely on that to keep a
// "before" frame or to render twice from the same starting bytes.
struct Frame {
  std::vector<unsigned char> bytes;
  int32_t rowBytes;
};

// A frame of `height` rows of `code`, `padding` bytes after each row, pixels
// mostly outside the default windows.
Frame IllegalFrame(uint32_t code, int32_t width, int32_t height, int32_t padding, uint32_t seed) {
  const int32_t pixelBytes = RenderPixelBytes(code);
  Frame frame{{}, width * pixelBytes + padding};
  // Fills the padding with a fixed value, so two frames of the same shape can be compared as whole
  // buffers, padding included.
  frame.bytes.assign(static_cast<size_t>(frame.rowBytes) * height, 0x5A);
  for (int32_t row = 0; row < height; ++row) {
    // Rows are seeded seed + row, so frames with neighbouring seeds repeat each other's pixels one
    // row apart but use different seeds at the same row. Tests compare equal row positions, so
    // source and destination still start out different.
    const auto packed =
        render_test::FromWorking(render_test::IllegalPixels(width, seed + row), code, pixelBytes);
    std::memcpy(frame.bytes.data() + static_cast<size_t>(row) * frame.rowBytes, packed.data(),
                packed.size());
  }
  return frame;
}

void RenderFrame(const Frame& src, uint32_t srcCode, Frame& dst, uint32_t dstCode, int32_t width,
                 int32_t height) {
  const LimiterSettings settings = DefaultLimiterSettings();
  // A new renderer is used for each call, so nothing can carry over between two renders of one
  // test.
  VideoLimiterFilterRenderer().RenderRows(src.bytes.data(), src.rowBytes, srcCode, dst.bytes.data(),
                                          dst.rowBytes, dstCode, width, height, &settings);
}

class RenderRowsTest : public ::testing::Test {
 protected:
  // The log and pending refusals belong to the whole program, not to the fixture. Resetting on
  // both sides keeps a refusal that a failed test never used up from hitting the next one. The
  // count of live blocks is not reset, so tests compare it with a value taken beforehand.
  void SetUp() override { recording_converter::Reset(); }
  void TearDown() override { recording_converter::Reset(); }
};

// The scratch-block calls of a log.
struct BlockCalls {
  uint64_t allocations = 0;
  uint64_t granted = 0;
  uint64_t frees = 0;
  uint64_t givenBack = 0;
};

// Keeps requests apart from successes on both sides. A refused allocation raises allocations but
// not granted, and giving the same block back twice would raise frees to 2 while givenBack stays
// at 1.
BlockCalls CountBlockCalls(const std::vector<ConverterCall>& calls) {
  BlockCalls n;
  for (const ConverterCall& c : calls) {
    if (c.kind == Kind::kAllocateScratch) {
      ++n.allocations;
      n.granted += c.token != 0 ? 1 : 0;
    } else if (c.kind == Kind::kFreeScratch) {
      ++n.frees;
      n.givenBack += c.result == 0 ? 1 : 0;
    }
  }
  return n;
}

// The conversions asked for on one row, as "kind:src->dst" strings.
std::vector<std::string> Describe(const std::vector<ConverterCall>& calls) {
  std::vector<std::string> out;
  for (const ConverterCall& c : calls) {
    switch (c.kind) {
      case Kind::kRecordFromCode:
        out.push_back("record");
        break;
      case Kind::kFormatFromRecord:
        out.push_back("format");
        break;
      case Kind::kConvertImage:
        out.push_back("convert " + std::to_string(c.srcFormat) + "->" +
                      std::to_string(c.dstFormat));
        break;
      case Kind::kAllocateScratch:
        out.push_back("allocate");
        break;
      case Kind::kFreeScratch:
        out.push_back("free");
        break;
    }
  }
  return out;
}

TEST_F(RenderRowsTest, AsksForTheConversionsOfEachCombinationRowByRow) {
  const int32_t bgra = render_test::ConverterFormat(kPixelFormatBgra8);
  // The number on the scratch-row side is spelled out as a literal, so the test pins the value
  // that actually reaches the host's library.
  const std::string in = "convert " + std::to_string(bgra) + "->2309";
  const std::string out = "convert 2309->" + std::to_string(bgra);
  struct Case {
    uint32_t src;
    uint32_t dst;
    std::vector<std::string> perRow;
  };
  // A conversion is needed on a side only when its format differs from the working one, so the
  // first case makes no library calls. Each conversion looks up its format again: BGRA8 to BGRA8
  // makes six calls per row, 18 for the three rows.
  const Case cases[] = {
      {kPixelFormatVuya32f, kPixelFormatVuya32f, {}},
      {kPixelFormatVuya32f, kPixelFormatBgra8, {"record", "format", out}},
      {kPixelFormatBgra8, kPixelFormatVuya32f, {"record", "format", in}},
      {kPixelFormatBgra8, kPixelFormatBgra8, {"record", "format", in, "record", "format", out}},
  };
  constexpr int32_t kWidth = 7;
  constexpr int32_t kHeight = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.src << " -> " << c.dst);
    const Frame src = IllegalFrame(c.src, kWidth, kHeight, 12, 1);
    Frame dst = IllegalFrame(c.dst, kWidth, kHeight, 20, 2);
    // Cleared after the frames are built, so that calls made while preparing them cannot count as
    // the pipeline's.
    recording_converter::Reset();
    RenderFrame(src, c.src, dst, c.dst, kWidth, kHeight);
    const std::vector<ConverterCall> calls = recording_converter::TakeCalls();

    std::vector<std::string> expected;
    for (int32_t row = 0; row < kHeight; ++row) {
      expected.insert(expected.end(), c.perRow.begin(), c.perRow.end());
    }
    ASSERT_EQ(Describe(calls), expected);

    // Every conversion is one row of the full width, in the mode that keeps
    // alpha, and touches the row of its own image.
    // ... and the working side of every conversion is the same scratch row,
    // 16-byte aligned for the four-float pixels.
    int32_t row = -1;
    const void* scratch = nullptr;
    for (const ConverterCall& call : calls) {
      if (call.kind != Kind::kConvertImage) continue;
      // Picks the end of the conversion that is in working format: the destination when a row is
      // read in, the source when it is written out.
      const void* working = call.srcFormat == kConverterFloatVUYA ? call.src : call.dst;
      if (scratch == nullptr) scratch = working;
      EXPECT_EQ(working, scratch);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(working) % 16, 0u);
      EXPECT_EQ(call.pixelCount, kWidth);
      EXPECT_EQ(call.rowCount, 1);
      EXPECT_EQ(call.mode, kConvertModeWithAlpha);
      // Each call converts a single row, so there is no step to a next row and both strides are
      // passed as 0.
      EXPECT_EQ(call.srcRowBytes, 0);
      EXPECT_EQ(call.dstRowBytes, 0);
      // Keeps count of the current row. A conversion into the scratch row starts a new one, and
      // the conversion out of it belongs to the same row. When the source is already in working
      // format there is no conversion in, so the one going out has to advance the count.
      if (call.srcFormat != kConverterFloatVUYA) {
        ++row;
        EXPECT_EQ(call.src, src.bytes.data() + static_cast<size_t>(row) * src.rowBytes);
      } else {
        if (c.src == kPixelFormatVuya32f) ++row;
        EXPECT_EQ(call.dst, dst.bytes.data() + static_cast<size_t>(row) * dst.rowBytes);
      }
    }
    EXPECT_EQ(CountBlockCalls(calls).allocations, 0u);
    for (const ConverterCall& call : calls) {
      // A negative result would mean that the library did not know the pixel format it was asked
      // about.
      if (call.kind == Kind::kFormatFromRecord) {
        EXPECT_GE(call.result, 0);
      }
    }
  }
}

TEST_F(RenderRowsTest, KeepsTheScratchRowOnTheStackUpTo16384Pixels) {
  struct Case {
    int32_t width;
    uint64_t hostBlocks;
  };
  // The last width that fits the stack row and the first that does not. A working pixel is four
  // floats, so 16,384 pixels take 262,144 bytes.
  for (const Case c : {Case{16384, 0}, Case{16385, 1}}) {
    SCOPED_TRACE(c.width);
    const Frame src = IllegalFrame(kPixelFormatBgra8, c.width, 3, 0, 3);
    Frame dst = src;
    recording_converter::Reset();
    // Blocks are counted over the whole program and survive Reset(), so the check below is for no
    // change, not for zero.
    const uint64_t liveBefore = recording_converter::LiveBlocks();
    RenderFrame(src, kPixelFormatBgra8, dst, kPixelFormatBgra8, c.width, 3);

    const std::vector<ConverterCall> log = recording_converter::TakeCalls();
    const BlockCalls blocks = CountBlockCalls(log);
    EXPECT_EQ(blocks.allocations, c.hostBlocks);
    EXPECT_EQ(blocks.givenBack, c.hostBlocks);
    EXPECT_EQ(blocks.frees, c.hostBlocks);
    EXPECT_EQ(recording_converter::LiveBlocks(), liveBefore);
    const std::vector<std::string> calls = Describe(log);
    if (c.hostBlocks != 0) {
      // One block for the whole frame: asked for first, given back last.
      EXPECT_EQ(calls.front(), "allocate");
      EXPECT_EQ(calls.back(), "free");
    }
  }
}

TEST_F(RenderRowsTest, HolderGivesTheHostBlockBackOnceWhenAnExceptionLeaves) {
  const uint64_t liveBefore = recording_converter::LiveBlocks();
  try {
    // 262,160 bytes is 16,385 pixels of 16 bytes, the smallest row that goes to a host block in
    // the width test above.
    const ScratchBlockHolder holder(nullptr, 262160);
    ASSERT_NE(holder.data(), nullptr);
    // Leaving the scope by exception runs the holder's destructor before the handler is entered,
    // so the counts read after the try block already include the free.
    throw std::runtime_error("leaving");
  } catch (const std::runtime_error&) {
  }
  const BlockCalls blocks = CountBlockCalls(recording_converter::TakeCalls());
  EXPECT_EQ(blocks.granted, 1u);
  EXPECT_EQ(blocks.frees, 1u);
  EXPECT_EQ(blocks.givenBack, 1u);
  EXPECT_EQ(recording_converter::LiveBlocks(), liveBefore);
}

TEST_F(RenderRowsTest, WithoutAHostBlockAWideRowIsLimitedInStackSegments) {
  // Three segments per row: 16,384 + 16,384 + 7,232 pixels.
  constexpr int32_t kWidth = 40000;
  constexpr int32_t kHeight = 2;
  struct Case {
    uint32_t src;
    uint32_t dst;
  };
  // Covers conversion on both sides, on the way out only and on the way in only. Each segment has
  // to advance the source and destination by their own pixel sizes, which differ in the last two
  // cases.
  for (const Case c :
       {Case{kPixelFormatBgra8, kPixelFormatBgra8}, Case{kPixelFormatVuya16, kPixelFormatVuya16},
        Case{kPixelFormatVuya32f, kPixelFormatBgra16},
        Case{kPixelFormatBgra32f, kPixelFormatVuya32f}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.src << " -> " << c.dst);
    const Frame src = IllegalFrame(c.src, kWidth, kHeight, 8, 4);
    Frame normal = IllegalFrame(c.dst, kWidth, kHeight, 8, 5);
    Frame fallback = normal;

    // This render is given its host block and serves as the reference; the log is then cleared so
    // that just the refused run is counted.
    RenderFrame(src, c.src, normal, c.dst, kWidth, kHeight);
    recording_converter::Reset();
    // One refusal is enough because the block is asked for once per frame. The single allocation
    // checked below shows that the pipeline does not ask again for each row or segment.
    recording_converter::RefuseNextScratchBlocks(1);
    RenderFrame(src, c.src, fallback, c.dst, kWidth, kHeight);

    const BlockCalls blocks = CountBlockCalls(recording_converter::TakeCalls());
    EXPECT_EQ(blocks.allocations, 1u);
    EXPECT_EQ(blocks.granted, 0u);
    // A refused block has token 0 and must not be handed back to the host.
    EXPECT_EQ(blocks.frees, 0u);
    EXPECT_TRUE(fallback.bytes == normal.bytes);
    // Compares with the untouched starting frame, so that two renders which both wrote nothing
    // cannot pass as equal.
    EXPECT_FALSE(fallback.bytes == IllegalFrame(c.dst, kWidth, kHeight, 8, 5).bytes);
  }
}

// The host's library refuses one conversion in the middle of a frame (its
// result is not examined): the frame goes on, every other row comes out
// limited, a refused conversion out of the scratch row leaves its destination
// row as it was, and a host block is still given back once.
TEST_F(RenderRowsTest, AConversionRefusedMidFrameSpoilsOnlyItsOwnRow) {
  constexpr int32_t kHeight = 4;
  struct Case {
    int32_t width;
    uint32_t refusedCall;  // counting from 0, two per row: in, then out
  };
  // Even calls read a row into the scratch row and odd ones write it out, so call / 2 is the row:
  // 3 is the write of row 1, 4 the read of row 2, 5 the write of row 2 and 2 the read of row 1.
  // The wider frames take the host-block path.
  for (const Case c : {Case{6, 3}, Case{6, 4}, Case{16385, 5}, Case{16385, 2}}) {
    const int32_t row = static_cast<int32_t>(c.refusedCall / 2);
    const bool out = c.refusedCall % 2 == 1;
    SCOPED_TRACE(testing::Message() << c.width << " pixels, conversion "
                                    << (out ? "out of" : "into") << " row " << row << " refused");
    const Frame src = IllegalFrame(kPixelFormatBgra8, c.width, kHeight, 4, 13);
    const Frame before = IllegalFrame(kPixelFormatBgra8, c.width, kHeight, 4, 14);
    Frame dst = before;
    recording_converter::Reset();
    recording_converter::RefuseConversion(c.refusedCall);
    RenderFrame(src, kPixelFormatBgra8, dst, kPixelFormatBgra8, c.width, kHeight);

    const std::vector<ConverterCall> calls = recording_converter::TakeCalls();
    std::vector<int32_t> results;
    for (const ConverterCall& call : calls) {
      if (call.kind == Kind::kConvertImage) results.push_back(call.result);
    }
    // Eight conversions are expected for four rows whichever one fails, so even after a refused
    // read the same row's write is still asked for, and succeeds.
    std::vector<int32_t> expected(2 * kHeight, 0);
    expected[c.refusedCall] = kHostErrBadInput;
    EXPECT_EQ(results, expected);
    const BlockCalls blocks = CountBlockCalls(calls);
    EXPECT_EQ(blocks.givenBack, blocks.granted);
    EXPECT_EQ(blocks.granted, c.width > 16384 ? 1u : 0u);

    const size_t rowBytes = static_cast<size_t>(c.width) * 4;
    for (int32_t r = 0; r < kHeight; ++r) {
      // One stride serves all three frames, since they are built with the same format, width and
      // padding.
      const auto at = [r, &src](const Frame& f) { return f.bytes.begin() + r * src.rowBytes; };
      const std::vector<unsigned char> got(at(dst), at(dst) + static_cast<ptrdiff_t>(rowBytes));
      // Rows other than the refused one must be exactly limited, and a refused write must leave
      // the old row. After a refused read the row's pixels are not checked: the scratch row was
      // not filled from the source, so what gets written depends on its earlier contents.
      if (r != row) {
        const auto limited = render_test::LimitedReference(
            std::vector<unsigned char>(at(src), at(src) + static_cast<ptrdiff_t>(rowBytes)),
            kPixelFormatBgra8, 4, DefaultLimiterSettings());
        EXPECT_TRUE(got == limited) << "row " << r;
      } else if (out) {
        EXPECT_TRUE(std::equal(got.begin(), got.end(), at(before))) << "row " << r;
      }
    }
  }
}

TEST_F(RenderRowsTest, NegativeRowBytesWalkUpFromTheFirstRow) {
  constexpr int32_t kWidth = 9;
  constexpr int32_t kHeight = 4;
  // One format that is already the working one and one that needs conversion, so both ways of
  // stepping through rows are covered.
  for (const uint32_t code : {kPixelFormatVuya32f, kPixelFormatBgra8}) {
    SCOPED_TRACE(testing::Message() << std::hex << code);
    const Frame src = IllegalFrame(code, kWidth, kHeight, 4, 6);
    Frame downward = IllegalFrame(code, kWidth, kHeight, 4, 7);
    // Both outputs start from the same bytes, so the final comparison also covers the padding.
    Frame upward = downward;
    RenderFrame(src, code, downward, code, kWidth, kHeight);

    // The same rows seen bottom-up: the first row is the last one in memory.
    const size_t lastRow = static_cast<size_t>(kHeight - 1) * src.rowBytes;
    const LimiterSettings settings = DefaultLimiterSettings();
    // For BGRA8 the stride is 9 * 4 + 4 = 40, so the walk starts at byte 120 and its fourth row is
    // at byte 0. Rows are handled in the opposite order, but each source row still lands at the
    // same offset, so both frames must match byte for byte.
    VideoLimiterFilterRenderer().RenderRows(src.bytes.data() + lastRow, -src.rowBytes, code,
                                            upward.bytes.data() + lastRow, -upward.rowBytes, code,
                                            kWidth, kHeight, &settings);
    EXPECT_TRUE(upward.bytes == downward.bytes);
  }
}

TEST_F(RenderRowsTest, LeavesTheBytesBetweenDestinationRowsAlone) {
  constexpr int32_t kWidth = 5;
  constexpr int32_t kHeight = 3;
  for (const uint32_t code : {kPixelFormatVuya32f, kPixelFormatVuya8}) {
    SCOPED_TRACE(testing::Message() << std::hex << code);
    const Frame src = IllegalFrame(code, kWidth, kHeight, 0, 8);
    // The destination stride is 48 bytes longer than the source's: for VUYA8 that is 20 bytes of
    // pixels followed by a gap from byte 20 to 67 that must keep its 0xAB.
    Frame dst{std::vector<unsigned char>(static_cast<size_t>(src.rowBytes + 48) * kHeight, 0xAB),
              src.rowBytes + 48};
    RenderFrame(src, code, dst, code, kWidth, kHeight);
    for (int32_t row = 0; row < kHeight; ++row) {
      const unsigned char* at = dst.bytes.data() + static_cast<size_t>(row) * dst.rowBytes;
      const auto expected = render_test::LimitedReference(
          std::vector<unsigned char>(src.bytes.begin() + row * src.rowBytes,
                                     src.bytes.begin() + (row + 1) * src.rowBytes),
          code, RenderPixelBytes(code), DefaultLimiterSettings());
      EXPECT_EQ(std::memcmp(at, expected.data(), expected.size()), 0) << "row " << row;
      for (int32_t gap = src.rowBytes; gap < dst.rowBytes; ++gap) {
        ASSERT_EQ(at[gap], 0xAB) << "row " << row << " byte " << gap;
      }
    }
  }
}

#if defined(__unix__)
// Address space reserved without memory behind it until a page is touched.
class SparseMapping {
 public:
  explicit SparseMapping(size_t bytes) : bytes_(bytes) {
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null; turning it into nullptr lets callers
    // and the destructor test for it simply.
    data_ = at == MAP_FAILED ? nullptr : static_cast<unsigned char*>(at);
  }
  ~SparseMapping() {
    if (data_ != nullptr) munmap(data_, bytes_);
  }
  // The mapping has a single owner; a copy would unmap the same range a second time.
  SparseMapping(const SparseMapping&) = delete;
  SparseMapping& operator=(const SparseMapping&) = delete;
  unsigned char* data() const { return data_; }

 private:
  // Kept because munmap needs the length that was mapped.
  size_t bytes_;
  unsigned char* data_;
};
#endif

// Rows beyond 2 GiB from the first: a row's start as a 32-bit product of
// row and stride would wrap there.
TEST_F(RenderRowsTest, RowsBeyondTwoGibibytesLandAtTheirOwnAddress) {
#if defined(__unix__)
  // Rows are 1 MiB apart but one pixel wide, so each row touches a single page: with 4 KiB pages
  // about 8 MiB per mapping is really used, out of just over 2 GiB reserved.
  constexpr int32_t kRowBytes = 1 << 20;
  constexpr int32_t kHeight = 2049;  // the last row starts at 2^31
  const size_t bytes = static_cast<size_t>(kRowBytes) * kHeight;
  const SparseMapping src(bytes);
  const SparseMapping dst(bytes);
  // Failing to reserve this much address space says nothing about the pipeline, so the test is
  // skipped and not failed.
  if (src.data() == nullptr || dst.data() == nullptr) GTEST_SKIP() << "no address space";

  const WorkingPixel illegal{0.3f, -0.4f, 1.2f, 0.5f};
  for (const uint32_t code : {kPixelFormatVuya32f, kPixelFormatVuya8}) {
    SCOPED_TRACE(testing::Message() << std::hex << code);
    const int32_t pixelBytes = RenderPixelBytes(code);
    const auto packed = render_test::FromWorking({illegal}, code, pixelBytes);
    for (int32_t row = 0; row < kHeight; ++row) {
      std::memcpy(src.data() + static_cast<size_t>(row) * kRowBytes, packed.data(), pixelBytes);
    }
    const LimiterSettings settings = DefaultLimiterSettings();
    VideoLimiterFilterRenderer().RenderRows(src.data(), kRowBytes, code, dst.data(), kRowBytes,
                                            code, 1, kHeight, &settings);
    const auto expected = render_test::LimitedReference(packed, code, pixelBytes, settings);
    // Confirms that the chosen pixel is changed by the limiter in this format, so a row that was
    // merely copied cannot match the expected bytes.
    ASSERT_FALSE(expected == packed);
    // Row 2047 starts at 2,146,435,072, which still fits a signed 32-bit number; row 2048 starts
    // at 2,147,483,648, one past the largest.
    for (const int32_t row : {0, 2047, 2048}) {
      EXPECT_EQ(std::memcmp(dst.data() + static_cast<size_t>(row) * kRowBytes, expected.data(),
                            pixelBytes),
                0)
          << "row " << row;
    }
  }
#else
  GTEST_SKIP() << "needs sparse address space";
#endif
}

TEST_F(RenderRowsTest, InvalidArgumentsTouchNothing) {
  const Frame src = IllegalFrame(kPixelFormatBgra8, 4, 2, 0, 9);
  const Frame untouched = IllegalFrame(kPixelFormatBgra8, 4, 2, 0, 10);
  const LimiterSettings settings = DefaultLimiterSettings();
  struct Case {
    const char* what;
    bool srcPresent;
    int32_t srcRowBytes;
    bool dstPresent;
    int32_t dstRowBytes;
    int32_t width;
    int32_t height;
    bool settingsPresent;
  };
  // Each case departs from a valid call in one argument, so the named argument alone must stop the
  // render. The valid stride is 16, four pixels of 4 bytes.
  const Case cases[] = {
      {"no source", false, 16, true, 16, 4, 2, true},
      {"source row bytes 0", true, 0, true, 16, 4, 2, true},
      {"no destination", true, 16, false, 16, 4, 2, true},
      {"destination row bytes 0", true, 16, true, 0, 4, 2, true},
      {"width 0", true, 16, true, 16, 0, 2, true},
      {"height 0", true, 16, true, 16, 4, 0, true},
      {"negative width", true, 16, true, 16, -4, 2, true},
      {"negative height", true, 16, true, 16, 4, -2, true},
      {"no settings", true, 16, true, 16, 4, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frame dst = untouched;
    recording_converter::Reset();
    VideoLimiterFilterRenderer().RenderRows(
        c.srcPresent ? src.bytes.data() : nullptr, c.srcRowBytes, kPixelFormatBgra8,
        c.dstPresent ? dst.bytes.data() : nullptr, c.dstRowBytes, kPixelFormatBgra8, c.width,
        c.height, c.settingsPresent ? &settings : nullptr);
    // An empty log means the arguments are checked before any format lookup, conversion or scratch
    // allocation, so there is nothing to undo on return.
    EXPECT_TRUE(recording_converter::TakeCalls().empty());
    EXPECT_TRUE(dst.bytes == untouched.bytes);
  }
}

// For each of the eight formats: a legal frame comes back byte for byte, an
// illegal one comes back as the limiter makes it from the converted pixels.
class RenderRowsFormatTest : public ::testing::TestWithParam<RenderPixelFormat> {};

TEST_P(RenderRowsFormatTest, LegalFramesPassAndIllegalFramesAreLimited) {
  const uint32_t code = GetParam().code;
  const int32_t pixelBytes = GetParam().bytesPerPixel;
  constexpr int32_t kWidth = 37;
  const LimiterSettings settings = DefaultLimiterSettings();

  const auto legal =
      render_test::FromWorking(render_test::LegalPixels(kWidth, 11), code, pixelBytes);
  std::vector<unsigned char> out(legal.size(), 0);
  // The frame is a single packed row, so its size in bytes also serves as the stride.
  VideoLimiterFilterRenderer().RenderRows(legal.data(), static_cast<int32_t>(legal.size()), code,
                                          out.data(), static_cast<int32_t>(out.size()), code,
                                          kWidth, 1, &settings);
  EXPECT_TRUE(out == render_test::LimitedReference(legal, code, pixelBytes, settings));
  if (code == kPixelFormatBgra32f || code == kPixelFormatVuya709f32) {
    // Float RGB and Rec. 709 pass through another matrix and back, which
    // keeps a legal pixel only to float rounding.
    std::vector<float> before(legal.size() / 4);
    std::vector<float> after(out.size() / 4);
    // The bytes are copied into float vectors instead of being read through a cast pointer, which
    // would break the aliasing rules.
    std::memcpy(before.data(), legal.data(), legal.size());
    std::memcpy(after.data(), out.data(), out.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-6f) << i;
  } else {
    // In the other formats the way through the working pixels and back must restore a legal pixel
    // exactly, with no tolerance.
    EXPECT_TRUE(out == legal);
  }

  const auto illegal =
      render_test::FromWorking(render_test::IllegalPixels(kWidth, 12), code, pixelBytes);
  // Renders into the same buffer, which still holds the legal row, so a call that wrote nothing
  // would not match the limited illegal row.
  VideoLimiterFilterRenderer().RenderRows(illegal.data(), static_cast<int32_t>(illegal.size()),
                                          code, out.data(), static_cast<int32_t>(out.size()), code,
                                          kWidth, 1, &settings);
  EXPECT_TRUE(out == render_test::LimitedReference(illegal, code, pixelBytes, settings));
  EXPECT_FALSE(out == illegal);
}

// Test names may hold only letters, digits and underscores and must be unique, so the format's
// position in the table is used: Format0, Format1 and so on.
INSTANTIATE_TEST_SUITE_P(EveryFormat, RenderRowsFormatTest,
                         ::testing::ValuesIn(kRenderPixelFormats),
                         [](const auto& info) { return "Format" + std::to_string(info.index); });

}  // namespace
