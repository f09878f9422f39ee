// What HDR material tells a display beside its pictures: the colour volume of
// the display it was mastered on and the content's light levels. Read from
// the input (its stream's side data, else its first picture's, as HEVC and
// AV1 carry them in the bitstream) and written into the output twice: as the
// stream's side data, which the containers write, and as the encoder's own
// options, for the SEI or metadata it writes into the bitstream.
#pragma once

#include <optional>
#include <string>
#include <string_view>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mastering_display_metadata.h>
}

namespace vltool {

struct HdrMetadata {
  std::optional<AVMasteringDisplayMetadata> mastering;  // with primaries and luminance
  std::optional<AVContentLightMetadata> lightLevel;
  bool empty() const { return !mastering && !lightLevel; }
};

// `stream` of the file at `path`: its side data, and for what it lacks, the
// side data of its first picture (the file is opened again for it; nothing
// when it cannot be decoded).
HdrMetadata ReadHdrMetadata(const std::string& path, const AVStream& stream);

// Adds to `stream` the side data it does not hold yet.
void AddHdrSideData(const HdrMetadata& metadata, AVStream& stream);

// The options of `encoder` that hold the metadata ("x265-params" for
// libx265, "x264-params" for libx264, "svtav1-params" for libsvtav1); empty
// for an encoder that has none.
std::string_view HdrParamsKey(std::string_view encoder);

// The entries of that option that write `metadata`, joined by ':', leaving out
// any the user's own value `given` sets; e.g. for libx265
// "hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=1000,400".
std::string HdrParams(const HdrMetadata& metadata, std::string_view encoder, std::string_view given);

// The same added to the encoder's options.
void AddHdrEncoderOptions(const HdrMetadata& metadata, std::string_view encoder,
                          AVDictionary** options);

}  // namespace vltool
