// The element inside a GstHarness: buffers whose rows GStreamer pads (an odd
// width), and properties changed between buffers while the element plays,
// each buffer coming out as the planar limiter makes it with the settings
// of that moment.
#include <gst/check/gstharness.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tools/cli/ParameterAssignments.h"
#include "tools/effect/EffectSession.h"
#include "tools/planar/PlanarLimiter.h"

namespace vltool {
namespace {

namespace fs = std::filesystem;

class GstHarnessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registry_ = fs::temp_directory_path() / ("vl-gst-harness-" + std::to_string(getpid()) + ".bin");
    setenv("GST_PLUGIN_PATH", VL_ELEMENT_DIR, 1);
    setenv("GST_REGISTRY", registry_.c_str(), 1);
    // The element is loaded in this process, not in GStreamer's scanner:
    // under a sanitizer only this process has the sanitizer's runtime.
    setenv("GST_REGISTRY_FORK", "no", 1);
    gst_init(nullptr, nullptr);
  }
  static void TearDownTestSuite() { fs::remove(registry_); }

  // `in` limited by the library with the settings ("NAME=VALUE") given.
  PlanarPicture Reference(const PlanarPicture& in, const std::vector<std::string>& settings) {
    EffectSession session(VL_MODULE_PATH);
    const std::vector<SettableParameter> parameters = SettableParameters(session.definitions());
    for (const std::string& s : settings) {
      const ParameterAssignment a = ParseAssignment(s, parameters);
      ApplyAssignment(a, session.parameter(a.index));
    }
    session.UpdateParameterUi();
    PlanarPicture out;
    LimitScratch scratch;
    LimitPicture(session, in, out, scratch);
    return out;
  }

  static inline fs::path registry_;
};

// The picture's samples into a buffer of `info`'s layout (rows padded as
// GStreamer pads them) and back.
GstBuffer* BufferOf(const PlanarPicture& picture, const GstVideoInfo& info) {
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  GstVideoFrame frame;
  EXPECT_TRUE(gst_video_frame_map(&frame, &info, buffer, GST_MAP_WRITE));
  for (int p = 0; p < 3; ++p) {
    for (int32_t y = 0; y < picture.planeHeight(p); ++y) {
      auto* row = reinterpret_cast<uint16_t*>(
          static_cast<unsigned char*>(GST_VIDEO_FRAME_COMP_DATA(&frame, p)) +
          y * GST_VIDEO_FRAME_COMP_STRIDE(&frame, p));
      std::memcpy(row, &picture.planes[p][static_cast<size_t>(y * picture.planeWidth(p))],
                  static_cast<size_t>(picture.planeWidth(p)) * 2);
    }
  }
  gst_video_frame_unmap(&frame);
  return buffer;
}

PlanarPicture PictureOf(GstBuffer* buffer, const GstVideoInfo& info, const PictureShape& shape) {
  PlanarPicture picture;
  static_cast<PictureShape&>(picture) = shape;
  picture.Allocate();
  GstVideoFrame frame;
  EXPECT_TRUE(gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ));
  for (int p = 0; p < 3; ++p) {
    for (int32_t y = 0; y < picture.planeHeight(p); ++y) {
      const auto* row = static_cast<const unsigned char*>(GST_VIDEO_FRAME_COMP_DATA(&frame, p)) +
                        y * GST_VIDEO_FRAME_COMP_STRIDE(&frame, p);
      std::memcpy(&picture.planes[p][static_cast<size_t>(y * picture.planeWidth(p))], row,
                  static_cast<size_t>(picture.planeWidth(p)) * 2);
    }
  }
  gst_video_frame_unmap(&frame);
  return picture;
}

TEST_F(GstHarnessTest, PropertiesChangedWhilePlayingReachTheNextBuffer) {
  // 4:2:2 at 10 bits, 65 x 9: chroma rows of 33 samples, padded to 4 bytes.
  PictureShape shape;
  shape.width = 65;
  shape.height = 9;
  shape.bitDepth = 10;
  shape.chromaShiftX = 1;
  PlanarPicture in;
  static_cast<PictureShape&>(in) = shape;
  in.Allocate();
  std::mt19937 random(27);
  for (auto& plane : in.planes) {
    for (uint16_t& sample : plane) sample = static_cast<uint16_t>(random() % 1024);
  }
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I422_10LE, 65, 9);
  ASSERT_NE(GST_VIDEO_INFO_PLANE_STRIDE(&info, 1), 33 * 2) << "rows not padded";

  GstHarness* harness = gst_harness_new("videolimiter");
  ASSERT_NE(harness, nullptr);
  GstCaps* caps = gst_video_info_to_caps(&info);
  gst_harness_set_caps(harness, caps, gst_caps_ref(caps));
  gst_caps_unref(caps);

  const std::vector<std::vector<std::string>> steps{
      {}, {"Reduction Axis=Luma", "Luma Max=90"}, {"Reduction Axis=Chroma", "Chroma Max=95"}};
  std::vector<PlanarPicture> outputs;
  for (size_t k = 0; k < steps.size(); ++k) {
    if (k == 1) {
      gst_util_set_object_arg(G_OBJECT(harness->element), "reduction-axis", "luma");
      g_object_set(harness->element, "luma-max", 90.0, nullptr);
    } else if (k == 2) {
      gst_util_set_object_arg(G_OBJECT(harness->element), "reduction-axis", "chroma");
      g_object_set(harness->element, "luma-max", 100.0, "chroma-max", 95.0, nullptr);
    }
    GstBuffer* out = gst_harness_push_and_pull(harness, BufferOf(in, info));
    ASSERT_NE(out, nullptr);
    outputs.push_back(PictureOf(out, info, shape));
    gst_buffer_unref(out);
    const PlanarPicture expected = Reference(in, steps[k]);
    for (int p = 0; p < 3; ++p) {
      EXPECT_TRUE(outputs.back().planes[p] == expected.planes[p]) << "step " << k << " plane " << p;
    }
  }
  EXPECT_NE(outputs[0].planes, outputs[1].planes);
  EXPECT_NE(outputs[1].planes, outputs[2].planes);
  gst_harness_teardown(harness);
}

// A value outside its range set while playing stops the stream at the next
// buffer, with an error naming it, and no buffer claims to be limited.
TEST_F(GstHarnessTest, ValueOutOfRangeWhilePlayingStopsTheStreamNamingIt) {
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, 16, 8);
  GstHarness* harness = gst_harness_new("videolimiter");
  ASSERT_NE(harness, nullptr);
  GstCaps* caps = gst_video_info_to_caps(&info);
  gst_harness_set_caps(harness, caps, gst_caps_ref(caps));
  gst_caps_unref(caps);
  GstBus* bus = gst_bus_new();
  gst_element_set_bus(harness->element, bus);
  auto blank = [&] {
    return gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  };
  ASSERT_EQ(gst_harness_push(harness, blank()), GST_FLOW_OK);
  gst_buffer_unref(gst_harness_pull(harness));

  g_object_set(harness->element, "signal-max", 131.0, nullptr);
  EXPECT_EQ(gst_harness_push(harness, blank()), GST_FLOW_ERROR);
  EXPECT_EQ(gst_harness_buffers_in_queue(harness), 0u);
  GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  ASSERT_NE(message, nullptr);
  GError* error = nullptr;
  gst_message_parse_error(message, &error, nullptr);
  EXPECT_NE(std::string(error->message).find("signal-max=131"), std::string::npos)
      << error->message;
  g_error_free(error);
  gst_message_unref(message);
  gst_element_set_bus(harness->element, nullptr);
  gst_object_unref(bus);
  gst_harness_teardown(harness);
}

}  // namespace
}  // namespace vltool
