// The encoder chosen for a video file, and what the user is told when the
// input's codec has none.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <string>

#include "tools/frame/ToolError.h"
#include "tools/media/EncoderChoice.h"

namespace vltool {
namespace {

const AVOutputFormat& Container(const char* outputName) {
  const AVOutputFormat* format = av_guess_format(nullptr, outputName, nullptr);
  EXPECT_NE(format, nullptr) << outputName;
  return *format;
}

TEST(EncoderChoice, TheInputsCodecByDefaultAndProResThroughItsFullEncoder) {
  EXPECT_EQ(ChooseEncoder({}, AV_CODEC_ID_FFV1, false, Container("out.mkv"), "out.mkv")->id,
            AV_CODEC_ID_FFV1);
  EXPECT_STREQ(
      ChooseEncoder({}, AV_CODEC_ID_PRORES, false, Container("out.mov"), "out.mov")->name,
      "prores_ks");
}

// VP6 (and Indeo 3) can be decoded but not encoded: one line that names
// --codec and encoders there are, and the program's ordinary failure code.
TEST(EncoderChoice, AnInputCodecWithoutEncoderNamesCodecAndSomeThatExist) {
  for (const AVCodecID decodedOnly : {AV_CODEC_ID_VP6, AV_CODEC_ID_INDEO3}) {
    ASSERT_EQ(avcodec_find_encoder(decodedOnly), nullptr);
    try {
      ChooseEncoder({}, decodedOnly, false, Container("out.mkv"), "out.mkv");
      ADD_FAILURE() << "no error for " << avcodec_get_name(decodedOnly);
    } catch (const ToolError& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      EXPECT_NE(message.find(avcodec_get_name(decodedOnly)), std::string::npos) << message;
      EXPECT_NE(message.find("--codec"), std::string::npos) << message;
      EXPECT_NE(message.find("ffv1"), std::string::npos) << message;  // always built in
      EXPECT_EQ(error.exitCode(), kExitFailure);
    }
  }
  // With --codec it goes ahead.
  EncoderRequest request;
  request.codec = "ffv1";
  EXPECT_EQ(ChooseEncoder(request, AV_CODEC_ID_VP6, false, Container("out.mkv"), "out.mkv")->id,
            AV_CODEC_ID_FFV1);
}

// The AV1 encoders' own defaults code 720p at seconds a picture: by default
// they get a speed setting and near-lossless quality; what the user sets stands.
TEST(EncoderChoice, AnAv1EncoderGetsASpeedUnlessTheUserSetsOne) {
  struct Case {
    const char* encoder;
    const char* speedKey;
    const char* speed;
  };
  for (const Case& c : {Case{"libaom-av1", "cpu-used", "6"}, Case{"libsvtav1", "preset", "8"}}) {
    const AVCodec* codec = avcodec_find_encoder_by_name(c.encoder);
    if (codec == nullptr) {
      continue;  // not in this FFmpeg
    }
    for (const bool userSets : {false, true}) {
      EncoderRequest request;
      if (userSets) {
        request.options.emplace_back(c.speedKey, "3");
      }
      AVCodecParameters input{};
      input.codec_id = AV_CODEC_ID_AV1;
      input.profile = -1;
      CodecContextPtr context(avcodec_alloc_context3(codec));
      AVDictionary* options = EncoderOptions(request, *codec, input, *context, InputCoding{}, nullptr);
      const AVDictionaryEntry* speed = av_dict_get(options, c.speedKey, nullptr, 0);
      ASSERT_NE(speed, nullptr) << c.encoder;
      EXPECT_STREQ(speed->value, userSets ? "3" : c.speed) << c.encoder;
      const AVDictionaryEntry* crf = av_dict_get(options, "crf", nullptr, 0);
      ASSERT_NE(crf, nullptr) << c.encoder;
      EXPECT_STREQ(crf->value, "12");
      av_dict_free(&options);
    }
  }
}

}  // namespace
}  // namespace vltool
