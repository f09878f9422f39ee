/*
 * Exercises the tool's option parser, raw frame reader and legality counter directly, without
 * starting the built program. The parser and the reader report bad input by throwing ToolError, so
 * the failure checks flag a normal return with ADD_FAILURE and then search the message for a
 * fragment. Inputs are small enough to work out by hand: lists of strings, a temporary file of
 * counted bytes, and four pixels with known percentages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/tools/LegalityTally.h"
#include "tools/cli/CommandLine.h"
#include "tools/frame/ToolError.h"
#include "tools/media/RawFrames.h"

namespace vltool {
namespace {

TEST(CommandLine, ReadsEveryOption) {
  // Both spellings, "--name value" and "--name=value", are mixed on purpose. In "--set=Reduction
  // Axis=Luma" only the first equals sign ends the option name; the second belongs to the value.
  const ToolOptions o = ParseCommandLine({"--set",    "Luma Max=90", "--set=Reduction Axis=Luma",
                                          "--format", "VUya",        "--depth=16",
                                          "--matrix", "709",         "--raw",
                                          "vuya",     "--size",      "64x32",
                                          "--scope",  "s.png",       "--report",
                                          "json",     "--threads",   "3",
                                          "--module", "m.so",        "in.raw",
                                          "out.raw"});
  EXPECT_EQ(o.assignments, (std::vector<std::string>{"Luma Max=90", "Reduction Axis=Luma"}));
  // Letter case is significant in format names: "VUya" gives the 32-bit float format here, while
  // "vuya" below gives the 8-bit one.
  EXPECT_EQ(o.format, static_cast<uint32_t>(kPixelFormatVuya32f));
  EXPECT_EQ(o.depth, SampleDepth::kUint16);
  EXPECT_EQ(o.matrix, YCbCrMatrix::kRec709);
  EXPECT_EQ(o.rawFormat, static_cast<uint32_t>(kPixelFormatVuya8));
  EXPECT_EQ(o.rawWidth, 64);
  EXPECT_EQ(o.rawHeight, 32);
  EXPECT_EQ(o.scopePath, "s.png");
  EXPECT_EQ(o.report, ReportStyle::kJson);
  EXPECT_EQ(o.threads, 3);
  EXPECT_EQ(o.modulePath, "m.so");
  EXPECT_EQ(o.input, "in.raw");
  EXPECT_EQ(o.output, "out.raw");

  const ToolOptions none = ParseCommandLine({});
  EXPECT_TRUE(none.input.empty());
  // Zero stands for "not given": a typed "--threads 0" is refused, so the two cannot be confused.
  EXPECT_EQ(none.threads, 0);
  // A lone dash is a file argument, both by position and as the value of -o, not an unknown
  // option.
  EXPECT_EQ(ParseCommandLine({"-", "-o", "-"}).output, "-");
}

TEST(CommandLine, MistakesAreUsageErrorsSayingWhatIsAccepted) {
  const struct {
    std::vector<std::string> arguments;
    // A fragment that may appear anywhere in the message, so the wording around it can change
    // freely.
    const char* says;
  } cases[] = {
      {{"--format", "RGBA"}, "bgra, Bgra, BGra, vuya, Vuya, VUya, vUYa, VUYA"},
      {{"--raw", "vuya", "in"}, "go together"},
      {{"--size", "64x32", "in"}, "go together"},
      {{"--raw", "vuya", "--size", "64by32", "in"}, "WIDTHxHEIGHT"},
      {{"--raw", "vuya", "--size", "0x32", "in"}, "WIDTHxHEIGHT"},
      {{"--raw", "vuya", "--size", "8x8"}, "needs an input"},
      {{"--threads", "0"}, "1 to 1024"},
      {{"--threads", "many"}, "1 to 1024"},
      {{"--memory", "0"}, "--memory takes megabytes, a number from 1 to 16777216"},
      {{"--memory", "0x10"}, "--memory takes megabytes"},
      {{"--matrix", "2100"}, "601, 709 or 2020"},
      {{"--depth", "12"}, "8, 16, half or float"},
      {{"--report", "xml"}, "text, json, csv or none"},
      {{"--verdict", "strict"}, "windows, r103 or both"},
      {{"--r103-area", "-1"}, "a number from 0 to 100"},
      {{"--target", "ebu"}, "r103, r103-safe or windows"},
      {{"--target", "r103", "--verdict", "both"}, "leave out --verdict"},
      {{"--verdict", "windows", "--target", "windows"}, "leave out --verdict"},
      {{"--r103-range", "3", "--target", "r103-safe"}, "adjust --target r103"},
      {{"--target", "r103-safe", "--r103-area", "0"}, "adjust --target r103"},
      {{"--check", "in.png", "out.png"}, "leave out the output"},
      {{"--set"}, "needs a value"},
      {{"--frobnicate"}, "unknown option"},
      {{"a", "b", "c"}, "too many"},
      {{"a", "b", "-o", "c"}, "named twice"},
  };
  for (const auto& c : cases) {
    try {
      ParseCommandLine(c.arguments);
      // Non-fatal, so the remaining cases still run. It prints the first argument, so each case
      // needs at least one.
      ADD_FAILURE() << "accepted " << c.arguments.front();
    } catch (const ToolError& e) {
      EXPECT_EQ(e.exitCode(), kExitUsage);
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(RawFrames, ReadsWholeFramesAndRefusesAPartialOne) {
  // Two 3 x 2 "bgra" frames and a third cut short.
  std::FILE* file = std::tmpfile();
  // A frame is 3 * 2 * 4 = 24 bytes, so the file holds 2 * 24 + 5 = 53.
  std::vector<unsigned char> bytes(3 * 2 * 4 * 2 + 5);
  // Each byte equals its own offset (0 to 52, no wrap), so a frame's first byte tells where its
  // read began.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  // Writing left the position at the end; C also requires a reposition between writing and reading
  // the same stream.
  std::rewind(file);
  RawFrameReader reader(file, "in.raw", kPixelFormatBgra8, 3, 2);
  Frame frame;
  ASSERT_TRUE(reader.ReadFrame(frame));
  EXPECT_EQ(frame.pixels, std::vector<unsigned char>(bytes.begin(), bytes.begin() + 24));
  ASSERT_TRUE(reader.ReadFrame(frame));
  // The second read must continue at offset 24, even though the same Frame is reused.
  EXPECT_EQ(frame.pixels[0], 24);
  try {
    reader.ReadFrame(frame);
    ADD_FAILURE() << "a partial frame was accepted";
  } catch (const ToolError& e) {
    // After 48 bytes only 5 remain, and the message counts frames from 1.
    EXPECT_NE(std::string(e.what()).find("raw frame 3 is truncated (5 of 24 bytes"),
              std::string::npos)
        << e.what();
  }
  std::fclose(file);

  std::FILE* empty = std::tmpfile();
  RawFrameReader nothing(empty, "empty.raw", kPixelFormatBgra8, 3, 2);
  // An input without a single frame is an error, not a quiet end of file.
  EXPECT_THROW(nothing.ReadFrame(frame), ToolError);
  std::fclose(empty);
}

// The report measures a pixel as the limiter does: the Rec. 601 yellow has
// luma 88.6 %, chroma amplitude 44.733 % and composite peaks 43.867 / 133.333 %.
TEST(LegalityTally, MeasuresLikeTheLimiterAndSkipsNaNForExtremes) {
  // The windows are in percent, while the pixels below hold fractions in the order Cr, Cb, luma,
  // alpha.
  LimitWindows windows;
  windows.luma = {0.0f, 100.0f};
  windows.chroma = {-30.0f, 130.0f};
  windows.signal = {-20.0f, 120.0f};
  const WorkingPixel pixels[] = {
      {0.0813f, -0.5f, 0.886f, 1.0f},     // yellow: peaks outside chroma and signal windows
      {0.0f, 0.0f, -0.05f, 1.0f},         // below black: outside the luma window only
      {0.0f, 0.0f, 1.0f, 1.0f},           // exactly at the limit: inside
      {std::nanf(""), 0.0f, 0.5f, 1.0f},  // NaN chroma
  };
  LegalityTally tally;
  tally.Add(pixels, 4, windows);
  // The NaN pixel still counts towards the total, though it adds to none of the outside counts.
  EXPECT_EQ(tally.pixels, 4u);
  EXPECT_EQ(tally.outsideLuma, 1u);
  EXPECT_EQ(tally.outsideChroma, 1u);
  EXPECT_EQ(tally.outsideSignal, 1u);
  // Yellow sets this: amplitude 100 * hypot(1.23 * 0.0813, 0.87202 * 0.5) is about 44.73, added to
  // luma 88.6.
  EXPECT_NEAR(tally.signalHighMax, 133.333f, 0.01f);
  // Without chroma the composite peaks equal the luma, so the below-black pixel gives -5, still
  // inside the signal window's -20.
  EXPECT_NEAR(tally.signalLowMin, -5.0f, 1e-4f);
  EXPECT_NEAR(tally.lumaMin, -5.0f, 1e-4f);
  EXPECT_NEAR(tally.lumaMax, 100.0f, 1e-4f);

  LegalityTally other;
  other.Add(pixels, 1, windows);
  // Merging adds counts: 4 + 1 pixels, and yellow's signal violation a second time.
  tally.Merge(other);
  EXPECT_EQ(tally.pixels, 5u);
  EXPECT_EQ(tally.outsideSignal, 2u);
}

}  // namespace
}  // namespace vltool
