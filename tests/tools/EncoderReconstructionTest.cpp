// The file libx264 writes its reconstruction into, written here as the
// encoder writes it (each picture at its number times the picture's size,
// Y', Cb, Cr one after the other): what is offered, the pictures read back
// plane by plane, and the memory the file keeps however long the stream.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/frame/ToolError.h"
#include "tools/media/EncoderReconstruction.h"

namespace vltool {
namespace {

// The file the options name, as the encoder finds it in x264-params.
std::string FileNamed(const AVDictionary* options) {
  const AVDictionaryEntry* params = av_dict_get(options, "x264-params", nullptr, 0);
  if (params == nullptr) {
    return "";
  }
  const std::string value = params->value;
  const size_t at = value.find("dump-yuv=");
  return at == std::string::npos ? "" : value.substr(at + 9);
}

uint8_t SampleOf(int64_t picture, size_t at) {
  return static_cast<uint8_t>(picture * 7 + static_cast<int64_t>(at) * 13);
}

TEST(EncoderReconstruction, OfferedToLibx264AloneBesideTheUsersOwnSettings) {
  const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
  const AVCodec* ffv1 = avcodec_find_encoder_by_name("ffv1");
  if (x264 == nullptr || ffv1 == nullptr) {
    GTEST_SKIP() << "libavcodec without libx264 or FFV1";
  }
  AVDictionary* options = nullptr;
  av_dict_set(&options, "x264-params", "keyint=5", 0);
  auto offered = EncoderReconstruction::Offer(*x264, AV_PIX_FMT_YUV420P, 64, 48, &options);
  ASSERT_NE(offered, nullptr);
  const std::string value = av_dict_get(options, "x264-params", nullptr, 0)->value;
  EXPECT_EQ(value.rfind("keyint=5:dump-yuv=/proc/self/fd/", 0), 0u) << value;
  av_dict_free(&options);
  // Not to another encoder, for a layout the file does not hold, nor beside
  // a file of the user's own.
  EXPECT_EQ(EncoderReconstruction::Offer(*ffv1, AV_PIX_FMT_YUV420P, 64, 48, &options), nullptr);
  EXPECT_EQ(EncoderReconstruction::Offer(*x264, AV_PIX_FMT_NV12, 64, 48, &options), nullptr);
  av_dict_set(&options, "x264opts", "dump-yuv=/tmp/mine.yuv", 0);
  EXPECT_EQ(EncoderReconstruction::Offer(*x264, AV_PIX_FMT_YUV420P, 64, 48, &options), nullptr);
  av_dict_free(&options);
}

// Pictures of a size that is no whole number of pages, written in coding
// order (a P picture before the two B pictures it follows), read back in
// display order or dropped in coding order: each comes back whole, and the
// file keeps at most the pictures not given back and a page beside them.
TEST(EncoderReconstruction, PicturesComeBackWholeAndTheirRoomGoes) {
  const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
  if (x264 == nullptr) {
    GTEST_SKIP() << "libavcodec without libx264";
  }
  constexpr int kWidth = 66;
  constexpr int kHeight = 34;  // 4:2:0, 10 bits: 6732 bytes a picture
  constexpr size_t kLuma = size_t{kWidth} * kHeight * 2;
  constexpr size_t kChroma = size_t{kWidth / 2} * (kHeight / 2) * 2;
  constexpr size_t kPicture = kLuma + 2 * kChroma;
  const std::vector<int64_t> coding = {0, 3, 1, 2, 6, 4, 5, 9, 7, 8};
  for (const bool reading : {true, false}) {
    AVDictionary* options = nullptr;
    auto file =
        EncoderReconstruction::Offer(*x264, AV_PIX_FMT_YUV420P10LE, kWidth, kHeight, &options);
    ASSERT_NE(file, nullptr);
    const std::string name = FileNamed(options);
    av_dict_free(&options);
    int64_t next = 0;  // the next picture in display order
    std::vector<bool> written(64, false);
    for (int round = 0; round < 60; ++round) {
      for (int64_t code : coding) {
        const int64_t picture = round * 10 + code;
        std::vector<uint8_t> bytes(kPicture);
        for (size_t i = 0; i < kPicture; ++i) {
          bytes[i] = SampleOf(picture, i);
        }
        std::FILE* f = std::fopen(name.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(
            std::fseek(f, static_cast<long>(picture * static_cast<int64_t>(kPicture)), SEEK_SET),
            0);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, kPicture, f), kPicture);
        std::fclose(f);
        written[static_cast<size_t>(picture % 64)] = true;
        if (!reading) {
          file->Drop(picture);
          continue;
        }
        while (written[static_cast<size_t>(next % 64)]) {
          written[static_cast<size_t>(next % 64)] = false;
          FramePtr frame = file->Take(next);
          ASSERT_EQ(frame->width, kWidth);
          ASSERT_EQ(frame->linesize[0], kWidth * 2);
          ASSERT_EQ(frame->linesize[1], kWidth);
          const uint8_t* planes[3] = {frame->data[0], frame->data[1], frame->data[2]};
          const size_t starts[3] = {0, kLuma, kLuma + kChroma};
          const size_t sizes[3] = {kLuma, kChroma, kChroma};
          for (int p = 0; p < 3; ++p) {
            for (size_t i = 0; i < sizes[p]; i += 97) {
              ASSERT_EQ(planes[p][i], SampleOf(next, starts[p] + i))
                  << "picture " << next << ", plane " << p << ", byte " << i;
            }
          }
          ++next;
        }
      }
      // Every picture of the round given back: no more than a page or two
      // remain, however many rounds went before.
      EXPECT_LE(file->HeldBytes(), size_t{2} * 4096)
          << (reading ? "read" : "dropped") << ", round " << round;
    }
    if (reading) {
      EXPECT_EQ(next, 600);
      EXPECT_THROW(file->Take(600), ToolError);  // never written
    }
  }
}

}  // namespace
}  // namespace vltool
