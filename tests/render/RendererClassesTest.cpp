// The renderer classes: the base and derived virtual operations, and how
// RenderImage hands its images to the pipeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "render/VideoLimiterFilterRenderer.h"
#include "tests/render/RecordingConverter.h"
#include "tests/render/RenderTestSupport.h"

namespace {

// Checks the renderer classes through virtual calls on the base type, then runs RenderImage on
// images held in memory. MakeImages pairs an illegal source with a marker-filled destination, so a
// pixel that still holds the marker after a render was not written. Expected pixels come from
// running LimitRow on a copy of each source row, so the tests pin down which area is written and
// that its bytes match the row kernel, not the limiter's arithmetic itself.
TEST(FilterRendererTest, BaseAndDerivedAnswerThroughTheBaseTable) {
  VXFilter::FilterRenderer base;
  const uint32_t* codes = nullptr;
  ASSERT_EQ(base.GetSupportedPixelFormats(&codes), 1);
  EXPECT_EQ(codes[0], kPixelFormatBgra8);
  EXPECT_EQ(base.GetFlag(), 0);

  std::unique_ptr<VXFilter::FilterRenderer> derived =
      std::make_unique<VideoLimiterFilterRenderer>();
  derived->HookA();
  derived->HookB();
  ASSERT_EQ(derived->GetSupportedPixelFormats(&codes), 8);
  EXPECT_EQ(std::vector<uint32_t>(codes, codes + 8),
            (std::vector<uint32_t>{kPixelFormatBgra32f, kPixelFormatBgra16, kPixelFormatBgra8,
                                   kPixelFormatVuya32f, kPixelFormatVuya709f32, kPixelFormatVuya16,
                                   kPixelFormatVuya8, kPixelFormatVuya709u8}));
  EXPECT_EQ(derived->GetFlag(), 1);
}

// The buffers point into the vectors' storage, so the vectors must not be resized while the
// buffers are in use. A copy of this struct would still have buffers pointing at the original's
// pixels.
struct Images {
  std::vector<WorkingPixel> src;
  std::vector<WorkingPixel> dst;
  ImageBuffer srcBuffer;
  ImageBuffer dstBuffer;
};

// Working-layout images: `srcW` x `srcH` of illegal pixels and a `dstW` x
// `dstH` destination filled with a marker value.
Images MakeImages(int32_t srcW, int32_t srcH, int32_t dstW, int32_t dstH) {
  Images images;
  images.src = render_test::IllegalPixels(static_cast<size_t>(srcW) * srcH, 21);
  images.dst.assign(static_cast<size_t>(dstW) * dstH, WorkingPixel{7.0f, 7.0f, 7.0f, 7.0f});
  // Rows are packed at 16 bytes a pixel, four floats each, so a 6-pixel row has a stride of 96.
  images.srcBuffer = {srcW * 16, srcW, srcH, images.src.data(), kPixelFormatVuya32f};
  images.dstBuffer = {dstW * 16, dstW, dstH, images.dst.data(), kPixelFormatVuya32f};
  return images;
}

// Exact comparison works because the marker is stored and never computed, and 7 lies far above the
// source's luma limit of 1.25.
bool IsMarker(const WorkingPixel& p) {
  return p.v == 7.0f && p.u == 7.0f && p.y == 7.0f && p.a == 7.0f;
}

TEST(RenderImageTest, AbsentSettingsLeaveTheDestinationAlone) {
  Images images = MakeImages(4, 3, 4, 3);
  recording_converter::Reset();
  VideoLimiterFilterRenderer().RenderImage(&images.srcBuffer, &images.dstBuffer, nullptr);
  for (const WorkingPixel& p : images.dst) EXPECT_TRUE(IsMarker(p));
  EXPECT_TRUE(recording_converter::TakeCalls().empty());
}

// Only the area both images have is written: the source's size inside a
// larger destination, the destination's own inside a smaller one.
TEST(RenderImageTest, WritesOnlyTheAreaBothImagesHave) {
  struct Case {
    int32_t srcW, srcH, dstW, dstH;
  };
  const LimiterSettings settings = DefaultLimiterSettings();
  // The common area is 4x3 each time: the destination is larger both ways, then smaller both ways,
  // then narrower but taller.
  for (const Case c : {Case{4, 3, 6, 5}, Case{6, 5, 4, 3}, Case{6, 3, 4, 5}}) {
    SCOPED_TRACE(testing::Message()
                 << c.srcW << "x" << c.srcH << " into " << c.dstW << "x" << c.dstH);
    Images images = MakeImages(c.srcW, c.srcH, c.dstW, c.dstH);
    VideoLimiterFilterRenderer().RenderImage(&images.srcBuffer, &images.dstBuffer, &settings);
    const int32_t w = std::min(c.srcW, c.dstW);
    const int32_t h = std::min(c.srcH, c.dstH);
    for (int32_t y = 0; y < c.dstH; ++y) {
      // Rows below the source stay zeroed here and are never compared, because y < h fails for
      // them.
      std::vector<WorkingPixel> expected(c.srcW);
      if (y < c.srcH) {
        std::copy_n(images.src.begin() + y * c.srcW, c.srcW, expected.begin());
        LimitRow(expected.data(), expected.data(), c.srcW, settings);
      }
      for (int32_t x = 0; x < c.dstW; ++x) {
        const WorkingPixel& p = images.dst[static_cast<size_t>(y) * c.dstW + x];
        if (x < w && y < h) {
          EXPECT_EQ(std::memcmp(&p, &expected[x], sizeof p), 0) << x << "," << y;
        } else {
          EXPECT_TRUE(IsMarker(p)) << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
