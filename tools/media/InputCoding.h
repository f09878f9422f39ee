// How the input's video stream is coded beyond its codec: the group of
// pictures (read from the first pictures) and the rate control its headers
// declare, for an encoder of the same codec to follow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "tools/media/AvcSequenceHeader.h"

namespace vltool {

struct InputCoding {
  bool intraOnly = false;  // every picture a key picture
  int gopLength = 0;       // pictures from one key picture to the next; 0: not known
  int bFrames = -1;        // the longest run of B pictures; -1: not known
  std::string firstGop;    // picture types of the first group, in display order ("IBBP...")
  // Whether the second group is closed (the first always is): its group
  // header's flag (MPEG-1/2) or an IDR key picture (H.264); nothing: not known.
  std::optional<bool> closedGroups;
  // Declared by the stream's headers (0: none): constant rate when the
  // decoder reports a bit rate at the maximum rate with a buffer, or an
  // H.264 sequence header's HRD does.
  int64_t bitRate = 0;
  int64_t maxRate = 0;
  int64_t bufferSize = 0;
  bool paddedRate = false;  // the HRD's cbr_flag: filler data holds the rate
  std::optional<AvcSequenceHeader> avcHeader;  // an H.264 stream's first SPS
  int64_t firstPictureBits = 0;  // the coded size of the first key picture; 0: not read
  bool ConstantRate() const {
    return bitRate > 0 && maxRate > 0 && bufferSize > 0 && bitRate >= maxRate;
  }
};

// Reads the video stream `streamIndex` of `container` again from the start in a
// reader of its own (the caller's stays where it is) and decodes its pictures
// up to the second group's key picture, at most `kMostPictures`. A stream
// that cannot be read again (a pipe) gives only what its headers say.
InputCoding ProbeInputCoding(const AVFormatContext& container, int streamIndex);

}  // namespace vltool
