// A video file (a movie in any container and codec FFmpeg reads, or a
// numbered image sequence such as in-%04d.dpx) opened for decoding its video
// stream, with every packet of its other streams handed on untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/media/LibavHandles.h"
#include "tools/media/SeekPoint.h"

namespace vltool {

// Pictures the file should hold and does not give: `first` .. `last`
// (0-based numbers, inclusive), and why they are missing.
struct MissingFrames {
  int64_t first = 0;
  int64_t last = 0;
  std::string reason;  // e.g. "the file ends after frame 24, though it says it holds 50 frames"
};

struct VideoReadHooks {
  // Every packet of a stream other than the video stream, in file order.
  std::function<void(AVPacket&)> otherPacket;
  // Each packet of the video stream before it is decoded, with its 0-based
  // number; false: the packet is not decoded. Absent: every packet is.
  std::function<bool(AVPacket&, int64_t)> videoPacket;
  // A packet or picture the decoder refused; `frame` is the 0-based number of
  // the picture that was due. Returns to skip it, throws to stop. Absent: stop.
  std::function<void(int64_t frame, const std::string& reason)> decodeError;
  // Frames the file says it holds (its frame count or duration) that end
  // before they come, or a number missing from a numbered sequence (reading
  // goes on after it). Returns to go on, throws to stop. Absent: stop.
  std::function<void(const MissingFrames& missing)> missingFrames;
};

class VideoReader {
 public:
  // Opens the file and the decoder of its main video stream (the library's
  // own threads on, at most `codecThreads` of them when it is above 0).
  // Throws ToolError naming the file: unreadable, no video stream, no decoder.
  explicit VideoReader(const std::string& path, int codecThreads = 0);
  ~VideoReader();
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  const std::string& path() const { return path_; }
  AVFormatContext* container() const { return container_; }
  int streamIndex() const { return streamIndex_; }
  AVStream* stream() const { return container_->streams[streamIndex_]; }
  const AVCodecContext* decoder() const { return decoder_.get(); }
  // The number of pictures the file says it holds; 0 when it does not tell.
  int64_t expectedFrames() const;
  // The 0-based number of the picture ReadFrame gave last, counting those
  // that could not be decoded and those missing before it.
  int64_t lastFrameNumber() const { return framesOut_ - 1; }
  // The same for ReadVideoPacket: the 0-based number of the packet it gave last.
  int64_t lastPacketNumber() const { return packetsRead_ - 1; }

  // The next picture in display order, its pts taken from the best timestamp
  // the library has for it (in the stream's time base). False at the end.
  bool ReadFrame(AVFrame& frame, const VideoReadHooks& hooks);

  // ReadFrame counts the pictures before `frame` without decoding them,
  // where each packet is a picture of its own (an intra-only codec); does
  // nothing for another codec. Call before reading anything.
  void SkipDecodingBefore(int64_t frame);

  // For pictures from `frame` on alone, of a codec that predicts from other
  // pictures: reading starts by seeking to the key picture at or before
  // `frame` where decoding from there gives the pictures and numbers that
  // decoding from the start gives (see SeekPoint.h; the video's packets up
  // to a little past `frame` are read to find it, not decoded); else, and
  // wherever the seek does not land on that packet or its picture does not
  // come first, at the start. The pictures before `frame` are still given,
  // numbered as ever. Does nothing for an intra-only codec, a numbered
  // sequence or a pipe. Call before reading anything. Returns the frame
  // reading starts at.
  int64_t StartNear(int64_t frame);

  // A numbered sequence's first number (in-0000.dpx: 0); -1 for any other input.
  int64_t sequenceFirst() const { return sequenceFirst_; }

  // Packet by packet, for copying some pictures untouched: the decoder is
  // opened again on slice threads only, so that each packet of an intra-only
  // codec gives its picture back at once. Call before reading anything.
  void DecodeEachPacketAtOnce();
  // The next packet of the video stream (those of the others go to
  // hooks.otherPacket); false at the end.
  bool ReadVideoPacket(AVPacket& packet, const VideoReadHooks& hooks);
  // The picture of one such packet; false when it cannot be decoded and
  // hooks.decodeError let the run go on.
  bool DecodePacket(const AVPacket& packet, AVFrame& frame, const VideoReadHooks& hooks);

 private:
  void OpenDecoder(int threadType);
  bool ReceiveFrame(AVFrame& frame, const VideoReadHooks& hooks);
  void Fail(const VideoReadHooks& hooks, const std::string& reason);
  // At the end of the input: the frames the file says it holds and did not
  // give. True when reading goes on past a sequence's missing number.
  bool CheckWhole(const VideoReadHooks& hooks);
  void Missing(const VideoReadHooks& hooks, const MissingFrames& missing);
  bool ContinueSequenceAfter(int64_t next);
  void NotePacket(const AVPacket& packet);  // how far the video's packets reach
  // StartNear's steps: the video packets' timings from the start (at most
  // `count`; `complete` when they reach the end), reading set at one of them
  // (`number` in file order; false: it is not where the seek lands), and
  // reading set back at the start when a seek does not hold.
  std::vector<PacketTiming> ScanPackets(int64_t count, bool& complete) const;
  bool LandOn(const PacketTiming& target, int64_t number);
  void StartAgainFromTheStart();

  std::string path_;
  AVFormatContext* container_ = nullptr;
  // Where packets come from: the container, or after a number missing from a
  // sequence the same sequence opened again at the next number (the
  // container stays open for those who look at its streams).
  AVFormatContext* reading_ = nullptr;
  AVFormatContext* continuation_ = nullptr;
  int64_t declaredFrames_ = 0;  // what the file says it holds, when it says it exactly
  std::string declaredBy_;      // "its frame count", "its duration"
  double declaredSeconds_ = 0.0;  // the duration the file says it has, when it says
  int64_t sequenceFirst_ = -1;  // a numbered sequence's first number
  int64_t ptsOffset_ = 0;       // added to the pts of a continued sequence
  bool checked_ = false;
  int64_t packetsEnd_ = AV_NOPTS_VALUE;  // the latest end of a video packet, in its time base
  int streamIndex_ = -1;
  int codecThreads_ = 0;  // the most the decoder runs; 0: the library's choice
  CodecContextPtr decoder_;
  PacketPtr packet_;
  int64_t packetsRead_ = 0;
  int64_t framesOut_ = 0;
  int64_t skipBefore_ = 0;  // packets numbered below it are counted, not decoded
  // After a seek (StartNear): the packet it landed on, read but not yet
  // decoded; the first packet's timing, to start again from; and until the
  // first picture comes, the time it must show.
  PacketPtr landed_;
  PacketTiming firstPacket_;
  int64_t unconfirmedPts_ = AV_NOPTS_VALUE;
  bool inputEnded_ = false;
  bool decoderDrained_ = false;
};

}  // namespace vltool
