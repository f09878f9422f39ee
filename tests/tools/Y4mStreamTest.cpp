#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tools/effect/ToolError.h"
#include "tools/media/Y4mStream.h"

namespace vltool {
namespace {

TEST(Y4mHeader, AcceptsFourFourFourAtEightToSixteenBits) {
  const struct {
    const char* header;
    int bitDepth;
  } cases[] = {
      {"YUV4MPEG2 W32 H18 F25:1 Ip A1:1 C444 XYSCSS=444 XCOLORRANGE=LIMITED", 8},
      {"YUV4MPEG2 W32 H18 C444p10 XYSCSS=444P10", 10},
      {"YUV4MPEG2 C444p12 W3 H1", 12},
      {"YUV4MPEG2 W1 H1 C444p16", 16},
  };
  for (const auto& c : cases) {
    const Y4mStreamInfo info = ParseY4mHeader(c.header);
    EXPECT_EQ(info.bitDepth, c.bitDepth) << c.header;
    EXPECT_EQ(info.headerLine, c.header);
  }
  const Y4mStreamInfo info = ParseY4mHeader("YUV4MPEG2 W32 H18 C444p10");
  EXPECT_EQ(info.width, 32);
  EXPECT_EQ(info.height, 18);
  EXPECT_EQ(info.frameBytes(), 32u * 18u * 3u * 2u);
}

TEST(Y4mHeader, RefusesOtherStreamsWithTheConversionToUse) {
  const struct {
    std::string header;
    const char* says;
  } cases[] = {
      {"YUV4MPEG2 W32 H18 C420jpeg", "-pix_fmt yuv444p"},
      {"YUV4MPEG2 W32 H18", "-pix_fmt yuv444p"},  // no C tag means 4:2:0
      {"YUV4MPEG2 W32 H18 C422", "-pix_fmt yuv444p"},
      {"YUV4MPEG2 W32 H18 Cmono", "-pix_fmt yuv444p"},
      {"YUV4MPEG2 W32 H18 C444p20", "-pix_fmt yuv444p"},
      {"YUV4MPEG2 W32 H18 C444 XCOLORRANGE=FULL", "out_range=limited"},
      {"YUV4MPEG2 H18 C444", "width or height"},
      {"YUV4MPEG2 W-4 H18 C444", "width"},
      {"YUV4MPEG2 W100000 H100000 C444", "too large"},
      {"P6 32 18 255", "not a YUV4MPEG2 stream"},
  };
  for (const auto& c : cases) {
    try {
      ParseY4mHeader(c.header);
      ADD_FAILURE() << "accepted " << c.header;
    } catch (const ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// A header is taken only when every tag is well formed; the message names the
// tag as it stands, whole and printable, whatever bytes it holds.
TEST(Y4mHeader, RefusesMalformedTagsNamingThem) {
  const struct {
    std::string header;
    const char* says;
  } cases[] = {
      {"YUV4MPEG2W16 H2 C444", "\"YUV4MPEG2W16\""},
      {"YUV4MPEG2 W16 H2 C444 Ix", "\"Ix\""},
      {"YUV4MPEG2 W16 H2 C444 Ipt", "\"Ipt\""},
      {"YUV4MPEG2 W0x10 H2 C444", "width \"W0x10\""},
      {"YUV4MPEG2 W+16 H2 C444", "width \"W+16\""},
      {"YUV4MPEG2 W 16 H2 C444", "width \"W\""},
      {std::string("YUV4MPEG2 W16\0 H2 C444", 22), "\"YUV4MPEG2 W16\\x00 H2 C444\""},
      {"YUV4MPEG2 W16\tH2 C444", "position 14"},
      {"YUV4MPEG2 W1 H1 C444p16 W134217728 H3", "too large (at most 268435456 pixels)"},
  };
  for (const auto& c : cases) {
    try {
      ParseY4mHeader(c.header);
      ADD_FAILURE() << "accepted " << c.says;
    } catch (const ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find('\0'), std::string::npos);
    }
  }
  for (const char* header : {"YUV4MPEG2 W2 H2 C444 It", "YUV4MPEG2 W2  H2 C444 I? Ib Im Ip",
                             "YUV4MPEG2 W2 H2 C444 F30000:1001 A0:0 XYSCSS=444 Q7"}) {
    EXPECT_NO_THROW(ParseY4mHeader(header)) << header;
  }
}

// Samples of every depth, limited range, come back unchanged through the
// host layout the stream renders in, and the layout is the expected one.
TEST(Y4mPlanes, RoundTripEveryDepthAndMatrixExactly) {
  std::mt19937 random(7);
  for (int depth : {8, 10, 12, 16}) {
    for (YCbCrMatrix matrix : {YCbCrMatrix::kRec601, YCbCrMatrix::kRec709}) {
      Y4mStreamInfo info = ParseY4mHeader(
          "YUV4MPEG2 W7 H3 C" + std::string(depth == 8 ? "444" : "444p" + std::to_string(depth)));
      std::vector<unsigned char> planes(info.frameBytes());
      const unsigned maximum = (1u << depth) - 1;
      for (size_t i = 0; i < planes.size(); i += info.sampleBytes()) {
        const unsigned sample = random() % (maximum + 1);
        planes[i] = static_cast<unsigned char>(sample & 0xFF);
        if (depth > 8) planes[i + 1] = static_cast<unsigned char>(sample >> 8);
      }
      const Frame frame = Y4mPlanesToFrame(info, matrix, planes);
      EXPECT_EQ(frame.format, HostFormatForY4m(info, matrix));
      EXPECT_EQ(FrameToY4mPlanes(info, frame), planes) << depth;
    }
  }
  EXPECT_EQ(HostFormatForY4m(ParseY4mHeader("YUV4MPEG2 W1 H1 C444"), YCbCrMatrix::kRec601),
            static_cast<uint32_t>(kPixelFormatVuya8));
  EXPECT_EQ(HostFormatForY4m(ParseY4mHeader("YUV4MPEG2 W1 H1 C444"), YCbCrMatrix::kRec709),
            static_cast<uint32_t>(kPixelFormatVuya709u8));
  EXPECT_EQ(HostFormatForY4m(ParseY4mHeader("YUV4MPEG2 W1 H1 C444p10"), YCbCrMatrix::kRec709),
            static_cast<uint32_t>(kPixelFormatVuya709f32));
}

// 10-bit limited range: Y 64..940 is 0..1, Cb/Cr 512 is 0 and 960 is +0.5;
// floats beyond the sample range clamp instead of wrapping.
TEST(Y4mPlanes, TenBitScaleAndClamping) {
  const Y4mStreamInfo info = ParseY4mHeader("YUV4MPEG2 W3 H1 C444p10");
  auto sample = [](const std::vector<unsigned char>& p, size_t i) {
    return p[2 * i] | (p[2 * i + 1] << 8);
  };
  std::vector<unsigned char> planes(info.frameBytes());
  const unsigned values[9] = {64, 940, 502, 512, 960, 64, 512, 64, 960};  // Y, Cb, Cr planes
  for (size_t i = 0; i < 9; ++i) {
    planes[2 * i] = static_cast<unsigned char>(values[i] & 0xFF);
    planes[2 * i + 1] = static_cast<unsigned char>(values[i] >> 8);
  }
  Frame frame = Y4mPlanesToFrame(info, YCbCrMatrix::kRec601, planes);
  auto* pixels = reinterpret_cast<WorkingPixel*>(frame.pixels.data());
  EXPECT_EQ(pixels[0].y, 0.0f);
  EXPECT_EQ(pixels[1].y, 1.0f);
  EXPECT_EQ(pixels[0].u, 0.0f);
  EXPECT_EQ(pixels[1].u, 0.5f);
  EXPECT_EQ(pixels[2].u, -0.5f);
  EXPECT_EQ(pixels[2].v, 0.5f);
  EXPECT_EQ(pixels[0].a, 1.0f);

  pixels[0].y = -1.0f;          // below code 0
  pixels[1].y = 2.0f;           // above code 1023
  pixels[2].y = std::nanf("");  // no number at all
  const std::vector<unsigned char> back = FrameToY4mPlanes(info, frame);
  EXPECT_EQ(sample(back, 0), 0);
  EXPECT_EQ(sample(back, 1), 1023);
  EXPECT_EQ(sample(back, 2), 0);
}

// A sample means one thing in a stream and in the host's layouts: every
// 10-bit code reads as the float the image-conversion library gives for the
// same level in "Vuya" (the code times 64), and floats go back to codes by the
// library's rule, halves up.
TEST(Y4mPlanes, TenBitSamplesMeanWhatTheConverterMeans) {
  constexpr int kCodes = 1024;
  const Y4mStreamInfo info = ParseY4mHeader("YUV4MPEG2 W1024 H1 C444p10");
  std::vector<unsigned char> planes(info.frameBytes());
  Frame sixteenBit = MakeFrame(kPixelFormatVuya16, kCodes, 1);
  auto* levels = reinterpret_cast<uint16_t*>(sixteenBit.pixels.data());
  for (int code = 0; code < kCodes; ++code) {
    for (int plane = 0; plane < 3; ++plane) {
      // Each plane runs through every code, the planes out of step.
      const int value = (code + 341 * plane) % kCodes;
      const size_t at = 2 * (static_cast<size_t>(plane) * kCodes + static_cast<size_t>(code));
      planes[at] = static_cast<unsigned char>(value & 0xFF);
      planes[at + 1] = static_cast<unsigned char>(value >> 8);
      levels[4 * code + 2 - plane] = static_cast<uint16_t>(value << 6);  // V, U, Y, A
    }
    levels[4 * code + 3] = 65535;
  }
  const Frame fromStream = Y4mPlanesToFrame(info, YCbCrMatrix::kRec601, planes);
  const Frame fromConverter = ConvertFrame(sixteenBit, kPixelFormatVuya32f);
  EXPECT_EQ(fromStream.pixels, fromConverter.pixels);  // the same floats, bit for bit
  EXPECT_EQ(FrameToY4mPlanes(info, fromConverter), planes);
  EXPECT_EQ(ConvertFrame(fromStream, kPixelFormatVuya16).pixels, sixteenBit.pixels);

  // Floats exactly halfway between two codes: 10-bit luma 64 + 876 y and
  // chroma 512 + 896 c, 16-bit chroma 32768 + 57344 c. Rounding half to even
  // would give 392, 830, 522 and 32778.
  const struct {
    int depth;
    int plane;
    float value;
    int code;
  } ties[] = {
      {10, 0, 1.0f / 8.0f, 174},       {10, 0, 3.0f / 8.0f, 393},
      {10, 0, 7.0f / 8.0f, 831},       {10, 1, 3.0f / 256.0f, 523},
      {10, 2, -3.0f / 256.0f, 502},    {16, 1, 3.0f / 16384.0f, 32779},
      {16, 2, 1.0f / 16384.0f, 32772},
  };
  for (const auto& tie : ties) {
    const Y4mStreamInfo one = ParseY4mHeader("YUV4MPEG2 W1 H1 C444p" + std::to_string(tie.depth));
    Frame frame = MakeFrame(kPixelFormatVuya32f, 1, 1);
    auto* pixel = reinterpret_cast<WorkingPixel*>(frame.pixels.data());
    *pixel = {0.0f, 0.0f, 0.5f, 1.0f};
    (tie.plane == 0 ? pixel->y : tie.plane == 1 ? pixel->u : pixel->v) = tie.value;
    const std::vector<unsigned char> back = FrameToY4mPlanes(one, frame);
    EXPECT_EQ(back[2 * tie.plane] | (back[2 * tie.plane + 1] << 8), tie.code)
        << tie.depth << " bits, plane " << tie.plane << ", " << tie.value;
    if (tie.depth == 16) {
      const Frame converted = ConvertFrame(frame, kPixelFormatVuya16);
      EXPECT_EQ(reinterpret_cast<const uint16_t*>(converted.pixels.data())[2 - tie.plane],
                tie.code);
    }
  }
}

// A stream in memory, read as the program reads stdin.
std::FILE* StreamOf(const std::string& bytes) {
  std::FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  return file;
}

TEST(Y4mReader, ReadsFramesWithTheirParametersAndEndsCleanly) {
  const std::string header = "YUV4MPEG2 W2 H1 C444\n";
  std::FILE* file = StreamOf(header + "FRAME\nabcdef" + "FRAME Ixyz\nABCDEF");
  Y4mReader reader(file, "in.y4m");
  std::string parameters;
  std::vector<unsigned char> planes;
  ASSERT_TRUE(reader.ReadFrame(parameters, planes));
  EXPECT_EQ(parameters, "");
  EXPECT_EQ(std::string(planes.begin(), planes.end()), "abcdef");
  ASSERT_TRUE(reader.ReadFrame(parameters, planes));
  EXPECT_EQ(parameters, " Ixyz");
  EXPECT_FALSE(reader.ReadFrame(parameters, planes));
  std::fclose(file);
}

TEST(Y4mReader, TruncatedStreamsAreErrorsNamingTheFrame) {
  const std::string header = "YUV4MPEG2 W2 H1 C444\n";
  const struct {
    std::string bytes;
    const char* says;
  } cases[] = {
      {header + "FRAME\nabcdef" + "FRAME\nabc", "truncated in frame 2"},
      {header + "FRAME\nabcdef" + "FRA", "frame 2"},
      {header + "FRAME\nabcdef" + "JUNK\nabcdef", "does not start with \"FRAME\""},
      {header + "FRAME\nabcdef" + "FRAMEjunk\nabcdef", "frame 2 starts with \"FRAMEjunk\""},
      {header + "FRAME\nabcdef" + "FRAME\tI\nabcdef", "\"FRAME\\x09I\""},
      {"YUV4MPEG2 W2 H1 C444 " + std::string(5000, 'X') + "\n", "longer than 4096 bytes"},
      {"YUV4MPEG2 W2 H1 C4", "cut short"},
      {"", "is empty"},
  };
  for (const auto& c : cases) {
    std::FILE* file = StreamOf(c.bytes);
    try {
      Y4mReader reader(file, "in.y4m");
      std::string parameters;
      std::vector<unsigned char> planes;
      while (reader.ReadFrame(parameters, planes)) {
      }
      ADD_FAILURE() << "no error for " << c.says;
    } catch (const ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("in.y4m"), std::string::npos) << e.what();
    }
    std::fclose(file);
  }
}

// A header may promise a frame of up to 2^28 pixels; the bytes that arrive, not
// the promise, decide what is read and kept, in a file as in a pipe.
TEST(Y4mReader, AShortInputFailsWithoutHoldingTheFrameItPromises) {
  const std::string stream = "YUV4MPEG2 W134217727 H2 C444p16\nFRAME\n" + std::string(1000, 'y');
  std::FILE* file = StreamOf(stream);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
  ::close(ends[1]);
  std::FILE* pipe = ::fdopen(ends[0], "rb");
  for (std::FILE* input : {file, pipe}) {
    Y4mReader reader(input, "in.y4m");
    std::string parameters;
    std::vector<unsigned char> planes;
    try {
      reader.ReadFrame(parameters, planes);
      ADD_FAILURE() << "a cut frame was accepted";
    } catch (const ToolError& e) {
      EXPECT_NE(std::string(e.what()).find("truncated in frame 1 (1000 of 1610612724 bytes)"),
                std::string::npos)
          << e.what();
    }
    EXPECT_LT(planes.capacity(), size_t{64} << 20);
    std::fclose(input);
  }
}

}  // namespace
}  // namespace vltool
