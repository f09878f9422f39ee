/*
 * Settles how a video is to be encoded: which encoder, in which pixel format and time base, and
 * with which options. ChooseEncoder takes the user's codec, or one guessed from the output, or the
 * input's own, and checks it against the container. EncoderOptions fills a dictionary and the
 * codec context in a fixed order: the user's options, defaults for what these leave open, and,
 * when input and output share a codec, what CarryCodingOver takes from the input. That last step
 * may remove defaults again, and it reads the context's pixel format, size and frame rate, so
 * these must be set before.
 */
#include "tools/media/EncoderChoice.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <iterator>
#include <limits>
#include <string_view>
#include <vector>

#include "tools/frame/ToolError.h"
#include "tools/media/AvcIntraClass.h"

namespace vltool {

namespace {

// Encoders a user is likely to want, named when the input's codec has none.
constexpr const char* kWellKnownEncoders[] = {"libx264", "libx265", "prores_ks", "dnxhd",
                                               "ffv1",    "mpeg2video", "libsvtav1", "libvpx-vp9"};

// Near visually lossless constant quality.
constexpr const char* kX264Quality = "10";
// Each encoder family has its own CRF scale, so these numbers cannot be compared with x264's:
// AV1's runs to 63, x264's to 51 for 8-bit video.
constexpr const char* kX265Quality = "12";
constexpr const char* kAv1Quality = "12";
// libaom's own default (cpu-used 1) codes 720p at a few seconds a picture;
// 6 with row threads runs at some frames a second, as SVT-AV1's preset 8 does.
constexpr const char* kAomSpeed = "6";
constexpr const char* kSvtAv1Preset = "8";
// MPEG-style encoders: quantiser 2 of 31.
constexpr int kMpegQuantiser = 2;

std::string AvailableEncoders() {
  std::string names;
  for (const char* name : kWellKnownEncoders) {
    if (avcodec_find_encoder_by_name(name) != nullptr) {
      names += (names.empty() ? "" : ", ") + std::string(name);
    }
  }
  return names;
}

// Compares whole keys and ignores the values, so each caller has to list every spelling that would
// settle the matter, as with q and qscale.
bool UserSet(const EncoderRequest& request, std::initializer_list<std::string_view> keys) {
  return std::any_of(request.options.begin(), request.options.end(), [&](const auto& option) {
    return std::find(keys.begin(), keys.end(), option.first) != keys.end();
  });
}

bool IsMpegStyle(std::string_view name) {
  return name == "mpeg1video" || name == "mpeg2video" || name == "mpeg4";
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    text += (text.empty() ? "" : ", ") + part;
  }
  return text;
}

// Whether the user chose libx264's rate control, in its options or its own
// parameters.
bool X264RateGiven(const EncoderRequest& request) {
  if (UserSet(request, {"crf", "qp", "b", "q", "qscale", "global_quality", "maxrate", "minrate",
                        "bufsize", "nal-hrd", "crf_max"})) {
    return true;
  }
  return std::any_of(request.options.begin(), request.options.end(), [](const auto& option) {
    if (option.first != "x264-params" && option.first != "x264opts") {
      return false;
    }
    // A plain substring search: vbv covers vbv-maxrate and vbv-bufsize alike, and qp also matches
    // qpmin, so in doubt the user's settings win and no rate is carried over.
    for (const char* key : {"crf", "qp", "bitrate", "vbv", "nal-hrd"}) {
      if (option.second.find(key) != std::string::npos) {
        return true;
      }
    }
    return false;
  });
}

// x264 counts rates and buffers in whole kbit; a header's value, which the
// HRD's scales may have rounded down to their step, is taken up to the next.
int64_t WholeKbit(int64_t bits) {
  // Adding 999 before the division rounds up: 49999872 becomes 50000000, while a whole multiple of
  // 1000 stays as it is.
  constexpr int64_t kKbit = 1000;
  return (bits + kKbit - 1) / kKbit * kKbit;
}

// An H.264 input's HRD for libx264: a constant rate (bit rate at the maximum,
// filler data where the input's cbr_flag says so) in place of the quality
// default, or a quality capped at the input's maximum rate and buffer.
std::string CarryX264Rate(const InputCoding& coding, AVCodecContext& context,
                          AVDictionary** options) {
  const std::string buffer = ", VBV " + std::to_string(coding.bufferSize) + " bits";
  context.rc_max_rate = WholeKbit(coding.maxRate);
  context.rc_buffer_size = static_cast<int>(
      std::min<int64_t>(WholeKbit(coding.bufferSize), std::numeric_limits<int>::max()));
  if (coding.ConstantRate()) {
    // A null value deletes the entry. The crf here is EncoderOptions' default, since X264RateGiven
    // has ruled out the user's own; left in place, it would make libx264 code for quality and not
    // for the rate.
    av_dict_set(options, "crf", nullptr, 0);
    context.bit_rate = context.rc_max_rate;
    av_dict_set(options, "nal-hrd", coding.paddedRate ? "cbr" : "vbr", 0);
    return "constant rate " + std::to_string(coding.bitRate) + " b/s" + buffer +
           (coding.paddedRate ? ", filler data" : "");
  }
  // The crf default stays in force here, and the two rc fields above only cap it. The HRD is still
  // signalled, but without filler data.
  av_dict_set(options, "nal-hrd", "vbr", 0);
  return "maximum rate " + std::to_string(coding.maxRate) + " b/s" + buffer;
}

// Whether the user's value of any of `keys` mentions `word`.
bool UserMentions(const EncoderRequest& request, std::initializer_list<std::string_view> keys,
                  std::string_view word) {
  return std::any_of(request.options.begin(), request.options.end(), [&](const auto& option) {
    return std::find(keys.begin(), keys.end(), option.first) != keys.end() &&
           option.second.find(word) != std::string::npos;
  });
}

// Closed groups for MPEG-1/2 (the encoder's default leaves all but the first
// open), open groups for libx264 (its default closes them); what was set.
std::string CarryGroupClosing(const EncoderRequest& request, std::string_view name,
                              const InputCoding& coding, AVCodecContext& context,
                              AVDictionary** options) {
  // An unset `closedGroups` means that nothing is known about the input's groups, so the encoder's
  // default stands; an intra-only stream has nothing to close.
  if (coding.intraOnly || !coding.closedGroups) {
    return "";
  }
  if (*coding.closedGroups && (name == "mpeg1video" || name == "mpeg2video") &&
      !UserMentions(request, {"flags"}, "cgop")) {
    context.flags |= AV_CODEC_FLAG_CLOSED_GOP;
    return "closed GOP";
  }
  if (!*coding.closedGroups && name == "libx264" &&
      !UserMentions(request, {"x264-params", "x264opts"}, "open-gop") &&
      !UserMentions(request, {"flags"}, "cgop")) {
    const AVDictionaryEntry* given = av_dict_get(*options, "x264-params", nullptr, 0);
    // Setting a key replaces its value, so the list given so far is copied in front: ref=4 becomes
    // ref=4:open-gop=1.
    const std::string params =
        (given != nullptr && given->value[0] != '\0' ? std::string(given->value) + ":" : "") +
        "open-gop=1";
    av_dict_set(options, "x264-params", params.c_str(), 0);
    return "open GOP";
  }
  return "";
}

// An intra-only stream of an H.264 Intra profile for libx264: its AVC-Intra
// class where it is coded as one, else its rate (the container's, or its
// first picture's size at the frame rate) in place of the quality default.
std::string CarryAvcIntra(const InputCoding& coding, const AVCodecParameters& input,
                          AVCodecContext& context, AVDictionary** options) {
  const AVRational rate = context.framerate;
  const int avcIntra = AvcIntraClass(*coding.avcHeader, context.width, context.height, rate.num,
                                     rate.den, coding.firstPictureBits);
  if (avcIntra > 0) {
    av_dict_set(options, "crf", nullptr, 0);
    av_dict_set_int(options, "avcintra-class", avcIntra, 0);
    return "AVC-Intra class " + std::to_string(avcIntra);
  }
  int64_t bitRate = input.bit_rate;
  if (bitRate <= 0 && rate.num > 0 && rate.den > 0) {
    // Multiplying before dividing keeps the precision of rates such as 30000/1001. At 25/1, a
    // first picture of 4000000 bits gives 100000000 b/s.
    bitRate = coding.firstPictureBits * rate.num / rate.den;
  }
  if (bitRate <= 0) {
    return "";
  }
  av_dict_set(options, "crf", nullptr, 0);
  context.bit_rate = bitRate;
  return "rate " + std::to_string(bitRate) + " b/s";
}

// The input's group of pictures, profile, level and constant rate, where the
// user left them open; what was kept, in words.
std::string CarryCodingOver(const EncoderRequest& request, const AVCodec& encoder,
                            const AVCodecParameters& input, const InputCoding& coding,
                            AVCodecContext& context, AVDictionary** options) {
  std::vector<std::string> kept;
  const std::string_view name = encoder.name;
  const AVCodecDescriptor* kind = avcodec_descriptor_get(encoder.id);
  // Codecs that libavcodec describes as intra-only, such as ProRes, have no groups, so GOP length
  // and B-frames are not carried over for them.
  const bool groups = kind != nullptr && (kind->props & AV_CODEC_PROP_INTRA_ONLY) == 0;
  if (groups && coding.gopLength > 0 && !UserSet(request, {"g"})) {
    context.gop_size = coding.gopLength;
    if (coding.intraOnly) {
      kept.push_back("intra-only");
    } else {
      kept.push_back("GOP " + std::to_string(coding.gopLength) + " (" + coding.firstGop + ")");
    }
    // A fixed group: no key picture where the scene changes.
    if (IsMpegStyle(name) && !UserSet(request, {"sc_threshold"})) {
      av_dict_set(options, "sc_threshold", "1000000000", 0);
    }
    const std::string closing = CarryGroupClosing(request, name, coding, context, options);
    if (!closing.empty()) {
      kept.push_back(closing);
    }
  }
  // Zero is a real answer here, a stream without B-frames, and is carried over; a negative count
  // leaves the encoder's default.
  if (groups && coding.bFrames >= 0 && !UserSet(request, {"bf"})) {
    context.max_b_frames = coding.bFrames;
  }
  const bool takesLevels = name == "libx264" || name == "libx265" || IsMpegStyle(name);
  // A profile is bound to chroma format and bit depth: High, kept for a picture converted to
  // 4:2:2, could not hold it. `context.pix_fmt` must therefore already be the encoder's format.
  const bool sameFormat = context.pix_fmt == input.format;
  // x264 and x265 refuse coding tools beyond the profile (lossless beyond
  // High): the input's is kept only where the user leaves the coding alone.
  const bool codingGiven =
      (name == "libx264" || name == "libx265") &&
      UserSet(request, {"crf", "qp", "q", "qscale", "global_quality", "x264-params",
                        "x265-params", "x264opts", "preset", "tune"});
  if (takesLevels && sameFormat && !codingGiven && input.profile >= 0 &&
      !UserSet(request, {"profile"})) {
    context.profile = input.profile;
    kept.push_back(std::string("profile ") +
                   (avcodec_profile_name(input.codec_id, input.profile) != nullptr
                        ? avcodec_profile_name(input.codec_id, input.profile)
                        : std::to_string(input.profile).c_str()));
  }
  // Unlike the profile, the level is kept even when the user sets a quality or preset, as
  // `codingGiven` is not asked.
  if (takesLevels && sameFormat && input.level > 0 && !UserSet(request, {"level"})) {
    context.level = input.level;
    kept.push_back(name == "libx264" || name == "libx265"
                       ? "level " + std::to_string(input.level / 10) + "." +
                             std::to_string(input.level % 10)
                       : "level " + std::to_string(input.level));
  }
  if (IsMpegStyle(name) && coding.ConstantRate() &&
      !UserSet(request, {"crf", "qp", "b", "q", "qscale", "global_quality", "maxrate", "minrate",
                         "bufsize"})) {
    // EncoderOptions has already switched on the fixed quantiser for these encoders; unless it is
    // taken back, the rates set below would not govern the coding. Equal minimum, target and
    // maximum rates with the VBV buffer make the rate constant.
    context.flags &= ~AV_CODEC_FLAG_QSCALE;
    context.global_quality = 0;
    context.bit_rate = coding.bitRate;
    context.rc_min_rate = coding.bitRate;
    context.rc_max_rate = coding.bitRate;
    context.rc_buffer_size = static_cast<int>(coding.bufferSize);
    kept.push_back("constant rate " + std::to_string(coding.bitRate) + " b/s, VBV " +
                   std::to_string(coding.bufferSize) + " bits");
  }
  const bool intraProfile = coding.intraOnly && coding.avcHeader && coding.avcHeader->constraintSet3;
  // The input's intra rate goes before its HRD. If CarryAvcIntra finds none, the HRD is not tried
  // either, and the quality default stands.
  if (name == "libx264" && intraProfile && sameFormat && !X264RateGiven(request) &&
      !UserSet(request, {"avcintra-class"})) {
    const std::string rate = CarryAvcIntra(coding, input, context, options);
    if (!rate.empty()) {
      kept.push_back(rate);
    }
  } else if (name == "libx264" && coding.maxRate > 0 && coding.bufferSize > 0 &&
             !X264RateGiven(request)) {
    kept.push_back(CarryX264Rate(coding, context, options));
  }
  return Joined(kept);
}

}  // namespace

// These containers take a series of pictures rather than a stream coded like the input, so
// ChooseEncoder picks the codec by the output and EncoderTimeBase counts frames.
bool HoldsPicturesOneByOne(const AVOutputFormat& container) {
  const std::string_view name = container.name;
  return name == "image2" || name == "yuv4mpegpipe";
}

bool ContainerHolds(const AVOutputFormat& container, AVCodecID codec, AVMediaType type) {
  // The query answers 1 for yes, 0 for no and a negative value when the muxer cannot tell; the
  // last counts as yes, which leaves the verdict to the muxer.
  if (avformat_query_codec(&container, codec, FF_COMPLIANCE_NORMAL) != 0) {
    return true;
  }
  if (std::string_view(container.name) != "matroska") {
    return false;
  }
  // For Matroska a no is overruled for video, audio and attachments; subtitles and data are still
  // refused.
  return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO ||
         type == AVMEDIA_TYPE_ATTACHMENT;
}

const AVCodec* ChooseEncoder(const EncoderRequest& request, AVCodecID inputCodec,
                             bool inputIsSequence, const AVOutputFormat& container,
                             const std::string& outputName) {
  const AVCodec* encoder = nullptr;
  if (!request.codec.empty()) {
    encoder = avcodec_find_encoder_by_name(request.codec.c_str());
    if (encoder == nullptr || encoder->type != AVMEDIA_TYPE_VIDEO) {
      throw UsageError("--codec " + request.codec + ": no such video encoder (available: " +
                       AvailableEncoders() + ", ...)");
    }
  } else if (HoldsPicturesOneByOne(container) || inputIsSequence ||
             inputCodec == AV_CODEC_ID_RAWVIDEO || inputCodec == AV_CODEC_ID_WRAPPED_AVFRAME) {
    // The file name matters for image sequences, where the extension decides: out.png gives the
    // PNG encoder.
    const AVCodecID id = av_guess_codec(&container, nullptr, outputName.c_str(), nullptr,
                                        AVMEDIA_TYPE_VIDEO);
    encoder = avcodec_find_encoder(id);
    if (encoder == nullptr) {
      throw UsageError(outputName + ": no encoder for its kind of picture; choose one with --codec");
    }
  } else {
    // libavcodec has several ProRes encoders, and a search by codec yields the first one
    // registered; prores_ks is the one whose profile and vendor options EncoderOptions sets.
    encoder = inputCodec == AV_CODEC_ID_PRORES ? avcodec_find_encoder_by_name("prores_ks")
                                               : avcodec_find_encoder(inputCodec);
    if (encoder == nullptr) {
      throw ToolError("no encoder for the input's " + std::string(avcodec_get_name(inputCodec)) +
                      " video; choose one with --codec (available: " + AvailableEncoders() +
                      ", ...)");
    }
  }
  // All three routes pass this check, and each has thrown before it if it found no encoder, so
  // `encoder` is not null here.
  if (!ContainerHolds(container, encoder->id, AVMEDIA_TYPE_VIDEO)) {
    throw UsageError(outputName + ": the " + container.name + " container cannot hold " +
                     avcodec_get_name(encoder->id) +
                     " video; choose another container or an encoder with --codec");
  }
  return encoder;
}

AVPixelFormat ChooseEncoderFormat(const EncoderRequest& request, const AVCodec& encoder,
                                  AVPixelFormat input) {
  // A list ended by AV_PIX_FMT_NONE; a null pointer means that the encoder declares none, and then
  // each format is accepted.
  const AVPixelFormat* accepted = encoder.pix_fmts;
  auto takes = [&](AVPixelFormat format) {
    if (accepted == nullptr) {
      return true;
    }
    for (const AVPixelFormat* f = accepted; *f != AV_PIX_FMT_NONE; ++f) {
      if (*f == format) {
        return true;
      }
    }
    return false;
  };
  auto acceptedList = [&] {
    std::string names;
    for (const AVPixelFormat* f = accepted; f != nullptr && *f != AV_PIX_FMT_NONE; ++f) {
      names += (names.empty() ? "" : " ") + PixelFormatName(*f);
    }
    return names;
  };
  if (!request.pixelFormat.empty()) {
    const AVPixelFormat wanted = av_get_pix_fmt(request.pixelFormat.c_str());
    if (wanted == AV_PIX_FMT_NONE) {
      throw UsageError("--pix-fmt " + request.pixelFormat + ": no such pixel format");
    }
    if (!takes(wanted)) {
      throw UsageError("--pix-fmt " + request.pixelFormat + ": " + encoder.name +
                       " does not take it (it takes " + acceptedList() + ")");
    }
    return wanted;
  }
  if (takes(input)) {
    return input;
  }
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(input);
  // Tells libavcodec whether the input has an alpha channel, so that dropping it counts as a loss
  // when the candidates are ranked. `accepted` cannot be null here, since `takes` would have
  // returned true.
  const int alpha = desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0 ? 1 : 0;
  int loss = 0;
  return avcodec_find_best_pix_fmt_of_list(accepted, input, alpha, &loss);
}

AVRational EncoderTimeBase(const AVCodec& encoder, const AVOutputFormat& container,
                           AVRational input, AVRational rate) {
  if (rate.num <= 0 || rate.den <= 0) {
    return input;
  }
  const std::string_view kind = container.name;
  const bool containerCountsFrames = HoldsPicturesOneByOne(container) || kind == "mxf" ||
                                     kind == "mxf_d10" || kind == "mxf_opatom" || kind == "gxf" ||
                                     kind == "dv";
  constexpr AVCodecID kFrameClocked[] = {AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO,
                                         AV_CODEC_ID_DVVIDEO,    AV_CODEC_ID_H261,
                                         AV_CODEC_ID_H263,       AV_CODEC_ID_H263P};
  // MPEG-4's clock has 16 bits: a time base of 1/90000 goes beyond 65535 and gives way to the
  // frame clock, while 1/25000 is kept.
  constexpr AVCodecID kSixteenBitClock[] = {AV_CODEC_ID_MPEG4, AV_CODEC_ID_MSMPEG4V3,
                                            AV_CODEC_ID_FLV1};
  const bool codecCountsFrames =
      std::find(std::begin(kFrameClocked), std::end(kFrameClocked), encoder.id) !=
          std::end(kFrameClocked) ||
      (input.den > (1 << 16) - 1 &&
       std::find(std::begin(kSixteenBitClock), std::end(kSixteenBitClock), encoder.id) !=
           std::end(kSixteenBitClock));
  return containerCountsFrames || codecCountsFrames ? av_inv_q(rate) : input;
}

// The caller owns the returned dictionary and must free what the encoder leaves in it. `carried`
// may be null and is written only when input and encoder share a codec.
AVDictionary* EncoderOptions(const EncoderRequest& request, const AVCodec& encoder,
                             const AVCodecParameters& input, AVCodecContext& context,
                             const InputCoding& coding, std::string* carried) {
  AVDictionary* options = nullptr;
  for (const auto& [key, value] : request.options) {
    av_dict_set(&options, key.c_str(), value.c_str(), 0);
  }
  const std::string_view name = encoder.name;
  const bool sameCodec = input.codec_id == encoder.id;
  // Narrower than X264RateGiven: with libx264 a user's maxrate alone still gets the default crf,
  // which it then caps.
  const bool qualityGiven = UserSet(request, {"crf", "qp", "b", "q", "qscale", "global_quality"});
  if (name == "libx264" || name == "libx264rgb") {
    if (!qualityGiven) {
      av_dict_set(&options, "crf", kX264Quality, 0);
    }
  } else if (name == "libx265") {
    if (!qualityGiven) {
      av_dict_set(&options, "crf", kX265Quality, 0);
    }
    if (!UserSet(request, {"x265-params"})) {
      av_dict_set(&options, "x265-params", "log-level=error", 0);  // no banner on our stderr
    }
  } else if (name == "libaom-av1") {
    if (!qualityGiven) {
      av_dict_set(&options, "crf", kAv1Quality, 0);
      // With a bit rate set, libaom would code for quality only within that rate; zero leaves crf
      // alone in charge.
      context.bit_rate = 0;
    }
    if (!UserSet(request, {"cpu-used"})) {
      av_dict_set(&options, "cpu-used", kAomSpeed, 0);
    }
    if (!UserSet(request, {"row-mt"})) {
      av_dict_set(&options, "row-mt", "1", 0);
    }
  } else if (name == "libsvtav1") {
    if (!qualityGiven) {
      av_dict_set(&options, "crf", kAv1Quality, 0);
    }
    if (!UserSet(request, {"preset"})) {
      av_dict_set(&options, "preset", kSvtAv1Preset, 0);
    }
  } else if (name == "prores_ks" || name == "prores_aw") {
    // Profile numbers belong to one codec, so they are copied only from input of the same one.
    // prores_ks reads its own option, hence the second setting.
    if (sameCodec && input.profile >= 0 && !UserSet(request, {"profile"})) {
      context.profile = input.profile;
      if (name == "prores_ks") {
        av_dict_set_int(&options, "profile", input.profile, 0);
      }
    }
    if (name == "prores_ks" && !UserSet(request, {"vendor"})) {
      av_dict_set(&options, "vendor", "apl0", 0);
    }
  } else if (name == "dnxhd") {
    if (sameCodec && !UserSet(request, {"profile"})) {
      av_dict_set_int(&options, "profile", std::max(input.profile, 0), 0);
    }
    if (sameCodec && !qualityGiven) {
      // DNxHD has fixed rates for each picture size, and the encoder looks up its coding by the
      // rate, so the input's is needed to find the same one.
      context.bit_rate = input.bit_rate;
    }
  } else if (name == "mpeg1video" || name == "mpeg2video" || name == "mpeg4" || name == "mjpeg" ||
             name == "h263" || name == "h263p" || name == "flv" || name == "msmpeg4") {
    if (!qualityGiven) {
      context.flags |= AV_CODEC_FLAG_QSCALE;
      // The context takes quality in lambda units, 118 to a quantiser step, so quantiser 2 becomes
      // 236; the flag makes it constant.
      context.global_quality = FF_QP2LAMBDA * kMpegQuantiser;
    }
  } else if (sameCodec && !qualityGiven && input.bit_rate > 0) {
    context.bit_rate = input.bit_rate;
  }
  // Comparing ids and not names makes H.264 input coded by libx264 count as the same codec. This
  // step comes last because it may take back the crf or quantiser set above.
  if (sameCodec) {
    const std::string kept = CarryCodingOver(request, encoder, input, coding, context, &options);
    if (carried != nullptr) {
      *carried = kept;
    }
  }
  return options;
}

}  // namespace vltool
