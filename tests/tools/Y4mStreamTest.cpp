/*
 * Checks YUV4MPEG2 input at three levels: a header line parsed into stream facts, a frame's bytes
 * turned into a picture and back, and frames read one after another from a C file. The parsed info
 * ties them together, since sample size, plane shapes and the byte count of a frame all come from
 * it. Bad input is expected to raise ToolError, and the tests look for a fragment of the message,
 * so the rest of its wording may change. The tests own the files: they open them before building a
 * reader and close them once reading is over.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tools/frame/ToolError.h"
#include "tools/media/Y4mStream.h"

namespace vltool {
namespace {

TEST(Y4mHeader, AcceptsEveryChromaFormatAtItsDepths) {
  // Frame sizes follow from the shifts. With 4:2:0 a 5x3 frame has 15 luma samples and two chroma
  // planes of 3x2, so 15 + 12 = 27 bytes, or 54 at 10 bits, where a sample takes two bytes. With
  // 4:1:1 the width shifts by 2, so 5 becomes 2 and a chroma plane holds 2x3 = 6 samples. Tags may
  // come in another order, as the row with C444p16 before the width shows.
  const struct {
    std::string header;
    int bitDepth;
    int shiftX;
    int shiftY;
    bool chroma;
    bool alpha;
    size_t frameBytes;  // of a 5x3 frame: odd sizes round chroma planes up
  } cases[] = {
      {"YUV4MPEG2 W5 H3 F25:1 Ip A1:1 C444 XYSCSS=444 XCOLORRANGE=LIMITED", 8, 0, 0, true, false,
       45},
      {"YUV4MPEG2 W5 H3", 8, 1, 1, true, false, 15 + 2 * 6},  // no C tag means 4:2:0
      {"YUV4MPEG2 W5 H3 C420jpeg", 8, 1, 1, true, false, 27},
      {"YUV4MPEG2 W5 H3 C420mpeg2 XYSCSS=420MPEG2", 8, 1, 1, true, false, 27},
      {"YUV4MPEG2 W5 H3 C420paldv", 8, 1, 1, true, false, 27},
      {"YUV4MPEG2 W5 H3 C420", 8, 1, 1, true, false, 27},
      {"YUV4MPEG2 W5 H3 C420p10", 10, 1, 1, true, false, 54},
      {"YUV4MPEG2 W5 H3 C422", 8, 1, 0, true, false, 15 + 2 * 9},
      {"YUV4MPEG2 W5 H3 C422p12", 12, 1, 0, true, false, 66},
      {"YUV4MPEG2 W5 H3 C411", 8, 2, 0, true, false, 15 + 2 * 6},
      {"YUV4MPEG2 C444p16 W5 H3", 16, 0, 0, true, false, 90},
      {"YUV4MPEG2 W5 H3 C444alpha", 8, 0, 0, true, true, 60},
      {"YUV4MPEG2 W5 H3 Cmono", 8, 0, 0, false, false, 15},
      {"YUV4MPEG2 W5 H3 Cmono16", 16, 0, 0, false, false, 30},
  };
  for (const auto& c : cases) {
    const Y4mStreamInfo info = ParseY4mHeader(c.header);
    EXPECT_EQ(info.headerLine, c.header);
    EXPECT_EQ(info.width, 5);
    EXPECT_EQ(info.height, 3);
    EXPECT_EQ(info.bitDepth, c.bitDepth) << c.header;
    EXPECT_EQ(info.chromaShiftX, c.shiftX) << c.header;
    EXPECT_EQ(info.chromaShiftY, c.shiftY) << c.header;
    EXPECT_EQ(info.hasChroma, c.chroma) << c.header;
    EXPECT_EQ(info.hasAlpha, c.alpha) << c.header;
    EXPECT_EQ(info.frameBytes(), c.frameBytes) << c.header;
  }
}

TEST(Y4mHeader, RefusesOtherStreamsWithTheConversionToUse) {
  // Each row pairs a header with a fragment its error must hold, in several rows the pixel format
  // to convert to. An 8-bit format carries no depth suffix, so C444p8 is refused although C444 is
  // read. 100000 x 100000 is 10^10 pixels, more than 32 bits can count, so the size check must not
  // wrap.
  const struct {
    std::string header;
    const char* says;
  } cases[] = {
      {"YUV4MPEG2 W32 H18 C444p20", "-pix_fmt yuv444p"},
      {"YUV4MPEG2 W32 H18 C444p8", "C444p8, which the program does not read"},
      {"YUV4MPEG2 W32 H18 C411p10", "-pix_fmt yuv444p"},
      {"YUV4MPEG2 W32 H18 C420jpegp10", "C420jpeg, C420mpeg2"},
      {"YUV4MPEG2 W32 H18 Cmonop10", "-pix_fmt yuv444p"},
      {"YUV4MPEG2 W32 H18 C440", "-pix_fmt yuv444p"},
      {"YUV4MPEG2 W32 H18 C444 XCOLORRANGE=FULL", "out_range=limited"},
      {"YUV4MPEG2 H18 C444", "width or height"},
      {"YUV4MPEG2 W-4 H18 C444", "width"},
      {"YUV4MPEG2 W100000 H100000 C444", "too large"},
      {"P6 32 18 255", "not a YUV4MPEG2 stream"},
  };
  for (const auto& c : cases) {
    try {
      ParseY4mHeader(c.header);
      // Reached only when nothing was thrown; it records a failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << "accepted " << c.header;
    } catch (const ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// A header is taken only when every tag is well formed; the message names the
// tag as it stands, whole and printable, whatever bytes it holds.
TEST(Y4mHeader, RefusesMalformedTagsNamingThem) {
  // The row with a zero byte gives its length, 22, because a string built from the bare literal
  // would stop after W16. The tab is the 14th byte counted from 1, after the 13 of "YUV4MPEG2
  // W16". The last row repeats its size tags: 134217728 x 3 is 402653184 pixels, over the limit,
  // so the later values must be checked too, not just the harmless 1x1.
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
  // Near neighbours of the refused headers that must still pass: a single known letter after I,
  // even in repeated tags, two spaces in a row, and a tag such as Q7.
  for (const char* header : {"YUV4MPEG2 W2 H2 C444 It", "YUV4MPEG2 W2  H2 C444 I? Ib Im Ip",
                             "YUV4MPEG2 W2 H2 C444 F30000:1001 A0:0 XYSCSS=444 Q7"}) {
    EXPECT_NO_THROW(ParseY4mHeader(header)) << header;
  }
}

// Planes Y', Cb, Cr (A) in the stream's order, little-endian above 8 bits, come
// back byte for byte through a picture, each sample in its own place.
TEST(Y4mPlanes, RoundTripEveryChromaFormatThroughAPicture) {
  // The fixed seed gives the same samples on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (const char* colourSpace :
       {"420jpeg", "420p10", "422", "422p16", "411", "444p12", "444alpha", "mono", "mono10"}) {
    const Y4mStreamInfo info = ParseY4mHeader(std::string("YUV4MPEG2 W7 H3 C") + colourSpace);
    std::vector<unsigned char> planes(info.frameBytes());
    for (size_t i = 0; i < planes.size(); i += info.sampleBytes()) {
      // Samples stay below 2 to the bit depth, so a 10-bit one is at most 1023 and its high byte
      // at most 3.
      const unsigned sample = random() % (1u << info.bitDepth);
      planes[i] = static_cast<unsigned char>(sample & 0xFF);
      if (info.bitDepth > 8) planes[i + 1] = static_cast<unsigned char>(sample >> 8);
    }
    PlanarPicture picture = info.Picture();
    Y4mPlanesToPicture(info, planes, picture);
    EXPECT_EQ(picture.bitDepth, info.bitDepth);
    EXPECT_EQ(picture.hasChroma, info.hasChroma);
    EXPECT_EQ(picture.hasAlpha, info.hasAlpha);
    // The last sample of the last plane the stream holds.
    const int last = info.hasAlpha ? 3 : info.hasChroma ? 2 : 0;
    const size_t end = planes.size() - info.sampleBytes();
    // Low byte first: 0x34 then 0x02 is 0x234, or 564.
    const unsigned expected =
        info.bitDepth > 8 ? planes[end] | (planes[end + 1] << 8) : planes[end];
    // The round trip alone would miss a mistake both conversions share, such as swapped planes or
    // bytes; this looks at the picture in between.
    EXPECT_EQ(picture.planes[last].back(), expected) << colourSpace;
    std::vector<unsigned char> back;
    PictureToY4mPlanes(info, picture, back);
    EXPECT_EQ(back, planes) << colourSpace;
  }
  // This frame needs 21 + 2 * 8 = 37 bytes, so five must be refused rather than read past their
  // end.
  const Y4mStreamInfo info = ParseY4mHeader("YUV4MPEG2 W7 H3 C420jpeg");
  PlanarPicture picture;
  EXPECT_THROW(Y4mPlanesToPicture(info, std::vector<unsigned char>(5), picture), ToolError);
}

// A stream in memory, read as the program reads stdin.
std::FILE* StreamOf(const std::string& bytes) {
  // The temporary file vanishes when closed, which is left to the caller. Writing leaves the
  // position at the end, so without the rewind a reader would find nothing.
  std::FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  return file;
}

TEST(Y4mReader, ReadsFramesWithTheirParametersAndEndsCleanly) {
  const std::string header = "YUV4MPEG2 W2 H1 C444\n";
  // Two pixels in three 8-bit planes make six bytes a frame, which is why six letters fill one.
  std::FILE* file = StreamOf(header + "FRAME\nabcdef" + "FRAME Ixyz\nABCDEF");
  Y4mReader reader(file, "in.y4m");
  std::string parameters;
  std::vector<unsigned char> planes;
  ASSERT_TRUE(reader.ReadFrame(parameters, planes));
  EXPECT_EQ(parameters, "");
  EXPECT_EQ(std::string(planes.begin(), planes.end()), "abcdef");
  ASSERT_TRUE(reader.ReadFrame(parameters, planes));
  // The parameters keep their leading space, so "FRAME" followed by them gives the line back.
  EXPECT_EQ(parameters, " Ixyz");
  // An end of input right after a whole frame is a normal end, reported as false and not as an
  // error.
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
      // Header faults, as in the last three rows, are thrown by the constructor, so it has to
      // stand inside the try along with the reads.
      Y4mReader reader(file, "in.y4m");
      std::string parameters;
      std::vector<unsigned char> planes;
      // Reads past the good first frame until the fault throws; a plain false would end the loop
      // and fail the test.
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
  // 134217727 x 2 is two pixels under 2^28, so the header passes. At three planes of two bytes
  // that promises 1610612724 bytes, of which 1000 arrive.
  const std::string stream = "YUV4MPEG2 W134217727 H2 C444p16\nFRAME\n" + std::string(1000, 'y');
  std::FILE* file = StreamOf(stream);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // Nobody reads the pipe yet, so the stream must be small enough for its buffer or this write
  // would block. The writing end is then closed, as the reader would otherwise wait for more
  // instead of meeting the end.
  ASSERT_EQ(::write(ends[1], stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
  ::close(ends[1]);
  // The stream takes over the descriptor, so the fclose in the loop releases it too.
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
    // Capacity counts memory reserved as well as filled, so sizing the buffer for the whole frame
    // up front would break the 64 MiB bound. The vector is declared outside the try to be still
    // there after the throw.
    EXPECT_LT(planes.capacity(), size_t{64} << 20);
    std::fclose(input);
  }
}

}  // namespace
}  // namespace vltool
