// The pictures libx264 reconstructs as it codes them: sample for sample what
// a decoder of the written stream gives, since the encoder predicts from the
// very pictures a decoder rebuilds. The encoder writes each one, in full,
// into a file of ours held in memory, and the pictures are read back from
// there: checking what a lossy encoder kept then costs a copy of each
// picture rather than a second decoding of the whole stream.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/dict.h>
}

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "tools/media/LibavHandles.h"

namespace vltool {

class EncoderReconstruction {
 public:
  // For `encoder` about to code pictures of `format`, `width` x `height`:
  // adds to `options` (the encoder's, before it opens) what has it write its
  // reconstruction into our file. Null where it cannot: another encoder or
  // pixel format, options that already name such a file, no file in memory.
  static std::unique_ptr<EncoderReconstruction> Offer(const AVCodec& encoder, AVPixelFormat format,
                                                      int width, int height,
                                                      AVDictionary** options);
  ~EncoderReconstruction();
  EncoderReconstruction(const EncoderReconstruction&) = delete;
  EncoderReconstruction& operator=(const EncoderReconstruction&) = delete;

  // Picture `index` (counted from 0 in the order the encoder was given them),
  // once the encoder has handed back its packet: a frame of its own, with the
  // encoder's format and size (the caller adds the colour tags). Its room in
  // the file is given back. Throws ToolError when the encoder left it out.
  FramePtr Take(int64_t index);
  // Picture `index` is no longer wanted (Take gives it up itself): the file
  // gives back every whole page below the first picture still wanted (one
  // picture's last page is the next one's first).
  void Drop(int64_t index);
  // The memory the file holds now: the pictures written and not yet given
  // back, and at most a page beside them.
  size_t HeldBytes() const;

 private:
  EncoderReconstruction(int file, AVPixelFormat format, int width, int height,
                        std::array<size_t, 3> planeBytes, std::array<int, 3> rowBytes);
  int64_t OffsetOf(int64_t index) const;

  int file_;
  AVPixelFormat format_;
  int width_;
  int height_;
  std::array<size_t, 3> planeBytes_;  // Y', Cb, Cr one after the other
  std::array<int, 3> rowBytes_;
  size_t pictureBytes_;
  int64_t pageBytes_;
  AVBufferPool* buffers_ = nullptr;
  // Pictures given back: all below released_, and those in releasedAbove_;
  // the file's pages below punched_ are gone. Taken or dropped by one thread
  // at a time.
  int64_t released_ = 0;
  std::set<int64_t> releasedAbove_;
  int64_t punched_ = 0;
};

}  // namespace vltool
