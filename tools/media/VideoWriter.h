// The output video file: the container the output name asks for, the limited
// video encoded into it, every other stream of the input copied packet for
// packet with its timestamps, and the input's frame rate, time base, field
// order, aspect ratio, colour tags, metadata and chapters carried over.
//
// The encoder and the muxer work on a thread of the writer's own, so that the
// caller's thread goes on decoding while the encoder takes a picture: a
// picture or packet handed over waits in a short queue and is written in the
// order it came. The written pictures are read back (when asked) on a third
// thread as the encoder's packets come: from the encoder's reconstruction, or
// by decoding the written stream again. A failure on either comes back from
// the next call.
//
// Where the written pictures are judged (HoldUntilJudged), the packets wait
// in the writer, group by group, until each picture of their group is
// judged, and a group that fails may be encoded again and stand in for the
// first packets; what the muxer is handed, and in what order, stays as
// without it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/media/AudioTranscoder.h"
#include "tools/media/EncoderChoice.h"
#include "tools/media/EncoderReconstruction.h"
#include "tools/media/HdrMetadata.h"
#include "tools/media/LibavHandles.h"
#include "tools/media/OrderedThread.h"
#include "tools/media/PlanarFrames.h"

namespace vltool {

class VideoReader;

class VideoWriter {
 public:
  // Sets up the container for `outputName` (its name picks the kind; the bytes
  // go to `writePath`) and the encoder for pictures like `first` (the input's
  // first decoded picture). `copyingSome`: some of the input's video packets
  // are to be copied beside the encoded ones, so an encoder that allows it
  // (see MayCopyVideoPackets) works without frame threads, which would delay
  // its packets. `readBack`: the written pictures may be asked for (see
  // DecodeWrittenPictures), so an encoder that can hands back its own
  // reconstruction of them. `segment`: a stretch of a run to be joined to
  // others by stream copy (see SegmentJoin.h): the video alone, its groups of
  // pictures closed. `longestGroup` (0: any): the written pictures are to be
  // judged, so the groups of pictures that wait are kept at most that long,
  // unless the user's options set the encoder's own. Throws ToolError, or a
  // usage error for a choice that cannot work (see ChooseEncoder).
  VideoWriter(const VideoReader& input, const std::string& outputName, const std::string& writePath,
              const EncoderRequest& request, const AVFrame& first, bool copyingSome = false,
              bool readBack = false, bool segment = false, int longestGroup = 0);
  // Segments joined: the video stream's packets come, already coded like
  // `joinedVideo`, through CopyJoinedPacket; the input's other streams, its
  // metadata and chapters as above. `request` says only how to treat sound
  // the container cannot hold.
  VideoWriter(const VideoReader& input, const std::string& outputName, const std::string& writePath,
              const EncoderRequest& request, const AVStream& joinedVideo);
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // How the pictures handed to WriteFrame are coded.
  const PictureCoding& coding() const { return coding_; }
  const AVCodec& encoder() const { return *encoder_->codec; }
  // What the encoder keeps of how the input is coded ("intra-only, level
  // 4.1"); empty for none.
  const std::string& carried() const { return carried_; }
  // Whether original packets of the input's video may stand beside encoded
  // ones: asked for, the same intra-only codec, format and size, no
  // stream-wide header, an encoder that gives each packet back at once.
  bool MayCopyVideoPackets() const { return mayCopyVideo_; }

  // A packet of the input as read (its stream's numbering and time base):
  // of another stream, or of the video when MayCopyVideoPackets(). The
  // writer takes the packet's data; `packet` is left empty.
  void CopyPacket(AVPacket& packet);

  // A packet of the joined video, its times in `timeBase` (the second
  // constructor's only). The writer takes its data; `packet` is left empty.
  void CopyJoinedPacket(AVPacket& packet, AVRational timeBase);

  // Encodes one picture; its pts is in the input video stream's time base.
  // The writer takes the picture's buffers; `frame` is left empty. Waits
  // while the queue is full.
  void WriteFrame(AVFrame& frame);

  // Writes what is queued, drains the encoder, writes the trailer and closes
  // the file. Throws ToolError when the bytes could not all be written.
  void Finish();

  // Hands every picture as a decoder reads it back from the written stream to
  // `observer`, in display order (for checking what a lossy codec kept), on
  // a thread of the writer's own: the encoder's reconstruction where it gave
  // one out (the same samples), else the stream decoded again. Call before
  // the first picture.
  void DecodeWrittenPictures(std::function<void(const AVFrame&)> observer);

  // A picture as the encoder took it: numbered from 0 in the order handed to
  // WriteFrame, with its pts in the encoder's time base.
  struct EncodedPicture {
    int64_t number = 0;
    int64_t pts = 0;
  };
  // Given a group of pictures (a key picture and those coded up to the next
  // one, in display order), each judged: the packets to stand in for the
  // group's (as EncodeAgain gives them, one a picture), or none to keep them.
  using GroupSettler = std::function<std::vector<PacketPtr>(const std::vector<EncodedPicture>&)>;
  // From now on each packet waits, with everything muxed after it, until
  // every picture of its group is judged (see Judged), and `settle` (on the
  // writer's thread, group by group in order) has said what stands in the
  // file. Call before the first picture.
  void HoldUntilJudged(GroupSettler settle);
  // Picture `number` is judged. From any thread.
  void Judged(int64_t number);
  // Nothing more will be judged (a failure elsewhere): Finish stops waiting.
  void StopJudging();

  // A group encoded again: its packets in coding order (times in the
  // encoder's time base), and its pictures as a decoder reads them back from
  // those packets, in display order.
  struct Remade {
    std::vector<PacketPtr> packets;
    std::vector<FramePtr> pictures;
  };
  // `pictures` (in the encoder's format, pts in its time base, in display
  // order) encoded by an encoder of their own with the same settings as the
  // written stream's, and decoded again.
  Remade EncodeAgain(std::vector<FramePtr>& pictures) const;

 private:
  // A picture to encode or a packet to copy.
  struct Task {
    FramePtr frame;
    PacketPtr packet;
    bool joined = false;  // a packet of the joined video, in the output's numbering
  };
  // For the check: a written packet to decode again, or the number of a
  // picture whose reconstruction came; neither at the end.
  struct Written {
    PacketPtr packet;
    int64_t picture = -1;
    int64_t pts = 0;
  };
  // The constructor's steps, in order.
  void OpenContainer();
  const AVCodec& ChooseCoding(const EncoderRequest& request, const AVFrame& first);
  void AddStreams(const EncoderRequest& request, bool videoOnly = false);
  void DescribeJoinedVideo(const AVStream& joined);
  void StartWriting();
  void SetUpCopiedStream(unsigned index, const AVStream& source, AVStream& stream,
                         const EncoderRequest& request);
  void SetUpEncodedSound(const AVStream& source, AVStream& stream, const EncoderRequest& request);
  void SetUpEncoder(const AVCodec& codec, const AVFrame& first);
  void CarryHdrMetadata();
  void AllowCopiedPackets(const AVCodec& codec, AVPixelFormat inputFormat, bool copyingSome);
  void OpenEncoder(const AVCodec& codec, const EncoderRequest& request, bool readBack);
  void DescribeVideoStream();
  void WriteHeader();
  void Encode(AVFrame& frame);
  void Copy(AVPacket& packet);
  void WriteEncodedSound(int out, const AVPacket* packet);
  void WriteEncodedPackets();
  void Mux(AVPacket& packet);
  void ReDecode(const AVPacket* packet);
  void TakeReconstructed(const Written& written);
  // Judged pictures: the packets that wait, their groups, settling them.
  void MuxOrHold(AVPacket& packet);
  void HoldVideo(AVPacket& packet, int64_t number, int64_t encoderPts);
  void SettleGroups(bool waiting);
  void ReplaceGroup(int64_t group, std::vector<PacketPtr> packets);
  void ReleaseSettled();

  // The muxer and its file, closed and freed on every way out, a failing
  // constructor's included.
  struct Container {
    AVFormatContext* context = nullptr;
    bool fileOpen = false;
    Container() = default;
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;
    ~Container();
  };

  const VideoReader& input_;
  std::string outputName_;
  std::string writePath_;
  Container output_;
  // Before the encoder, which writes into its file until it is closed.
  std::unique_ptr<EncoderReconstruction> reconstruction_;
  CodecContextPtr encoder_;
  // The encoder's settings before it opened, for encoding a group again.
  struct Options {
    AVDictionary* entries = nullptr;
    Options() = default;
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    ~Options() { av_dict_free(&entries); }
  };
  CodecContextPtr encoderSettings_;
  Options encoderOptions_;
  PacketPtr packet_;
  int codecThreads_ = 0;  // --threads: the most each decoder and encoder runs; 0: no bound
  std::vector<int> streamMap_;  // input stream -> output stream, -1 for none
  std::vector<int64_t> copyShift_;  // added to a copied packet's times, by output stream
  // By output stream: the sound encoded again (--audio-codec), else none.
  std::vector<std::unique_ptr<AudioTranscoder>> transcoders_;
  int videoOut_ = -1;
  PictureCoding coding_;
  bool mayCopyVideo_ = false;
  std::string carried_;
  HdrMetadata hdr_;  // of PQ or HLG material, for the stream and the encoder
  int64_t ptsOrigin_ = AV_NOPTS_VALUE;  // the first picture's pts, in the input's time base
  int64_t lastPts_ = AV_NOPTS_VALUE;
  int64_t frameTicks_ = 1;  // one frame's duration in the stream's time base
  // Video packets muxed, each a picture (the check of the written file counts them).
  int64_t videoPacketsWritten_ = 0;
  std::function<void(const AVFrame&)> observer_;
  CodecContextPtr checkDecoder_;
  FramePtr checkFrame_;
  // The encoder's reconstruction (above), where it gives one out: the number
  // of each picture by its pts (on the encoding thread), and those come but
  // not yet handed on, by number (on the checking thread).
  std::unordered_map<int64_t, int64_t> pictureOfPts_;
  int64_t picturesEncoded_ = 0;
  std::map<int64_t, int64_t> reconstructed_;  // number -> pts
  int64_t nextReconstructed_ = 0;
  int64_t picturesObserved_ = 0;  // handed to the observer (on the checking thread)

  // Judged pictures (HoldUntilJudged): what waits to be muxed, in order (a
  // packet of a group's, or of anything else: group -1), the groups not yet
  // settled (the last one open until the next key packet), on the encoding
  // thread; and the pictures judged since, under judgedMutex_.
  struct Held {
    PacketPtr packet;
    int64_t group = -1;
  };
  struct Group {
    int64_t id = 0;
    std::vector<EncodedPicture> pictures;
    bool complete = false;
  };
  GroupSettler settle_;
  int longestGroup_ = 0;
  std::deque<Held> held_;
  std::deque<Group> groups_;
  int64_t nextGroup_ = 0;
  int64_t settledBelow_ = 0;  // every group below this id is settled
  std::mutex judgedMutex_;
  std::condition_variable judgedCame_;
  std::set<int64_t> judged_;
  bool judgingStopped_ = false;

  // Last, so that they stop before anything they use goes: the decoder of
  // the written packets, and the encoder and muxer (which feed it).
  std::unique_ptr<OrderedThread<Written>> checkThread_;
  std::unique_ptr<OrderedThread<Task>> writeThread_;
};

}  // namespace vltool
