// What an H.264 stream's sequence parameter set declares that the decoder
// does not export: the hypothetical reference decoder's rate and buffer (its
// NAL HRD, as x264 writes with nal-hrd) besides the profile and picture size.
// Plain bytes in, plain values out; no library records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vltool {

struct AvcHrd {
  int64_t bitRate = 0;   // bits per second of the first CPB
  int64_t bufferSize = 0;  // its coded picture buffer, in bits
  bool constantRate = false;  // cbr_flag: the encoder pads with filler data
};

struct AvcSequenceHeader {
  int profileIdc = 0;
  bool constraintSet3 = false;  // with High 10/4:2:2/4:4:4: the Intra profiles
  int levelIdc = 0;
  int chromaFormatIdc = 1;
  int bitDepthLuma = 8;
  int width = 0;   // in luma samples, before cropping
  int height = 0;  // frame height, before cropping
  std::optional<AvcHrd> nalHrd;
};

// The first sequence parameter set of `data`: an avcC record (the extradata
// of MP4, MOV and Matroska) or an Annex B byte stream (start codes, as in a
// transport stream's extradata or packets). Nothing when there is none or it
// is cut short.
std::optional<AvcSequenceHeader> ReadAvcSequenceHeader(const uint8_t* data, size_t size);

// The NAL unit types of a packet, in order: Annex B (`lengthSize` 0) or
// each unit after a big-endian length of `lengthSize` bytes (the avcC
// record's, as MP4, MOV and Matroska store them).
std::vector<int> AvcNalTypes(const uint8_t* data, size_t size, int lengthSize);

}  // namespace vltool
