// Where a long-GOP stretch may start decoding, and how --threads bounds the
// codec libraries' threads: the pure pieces, without a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/media/CodecThreads.h"
#include "tools/media/SeekPoint.h"

namespace vltool {
namespace {

// Packets in file order from display times: a key picture is marked by a
// trailing 'k' ("0k 3 1 2 4k ..."); each packet's dts is its place.
std::vector<PacketTiming> Packets(const std::vector<std::string>& shown) {
  std::vector<PacketTiming> packets;
  for (size_t i = 0; i < shown.size(); ++i) {
    const bool key = shown[i].back() == 'k';
    packets.push_back({std::stoll(shown[i]), static_cast<int64_t>(i) - 2, key});
  }
  return packets;
}

struct SeekCase {
  const char* name;
  std::vector<std::string> shown;
  int64_t frame;
  bool complete;
  int64_t start;
};

TEST(SeekPacketFor, StartsAtTheLastClosedKeyPictureAtOrBeforeTheFrame) {
  // Closed groups of 4 with B pictures: I P B B in file order.
  const std::vector<std::string> closed = {"0k", "3", "1", "2", "4k", "7", "5", "6",
                                           "8k", "11", "9", "10", "12k", "15", "13", "14"};
  // An open group: the B pictures after the second key picture show before it.
  const std::vector<std::string> open = {"0k", "3", "1", "2", "6k", "4", "5",
                                         "9", "7", "8", "12k", "10", "11", "13", "14"};
  const std::vector<SeekCase> cases = {
      {"the key picture itself", closed, 8, true, 8},
      {"inside a group: its key picture", closed, 10, true, 8},
      {"the last frame", closed, 15, true, 12},
      {"within the first group: the start", closed, 3, true, 0},
      {"a key picture near the end of a partial scan is not taken", closed, 12, false, 0},
      {"open groups: no key picture but the first will do", open, 13, true, 0},
  };
  for (const SeekCase& c : cases) {
    EXPECT_EQ(SeekPacketFor(Packets(c.shown), c.frame, c.complete), c.start) << c.name;
  }
  // A partial scan long enough past the key picture takes it.
  std::vector<std::string> longer = closed;
  for (int i = 16; i < 16 + kReorderReach + 4; ++i) longer.push_back(std::to_string(i));
  EXPECT_EQ(SeekPacketFor(Packets(longer), 13, false), 12);
}

TEST(SeekPacketFor, TimesThatCannotTellStartAtTheBeginning) {
  std::vector<PacketTiming> packets =
      Packets({"0k", "3", "1", "2", "4k", "7", "5", "6", "8k", "9", "10", "11"});
  ASSERT_EQ(SeekPacketFor(packets, 9, true), 8);
  std::vector<PacketTiming> noPts = packets;
  noPts[5].pts = AV_NOPTS_VALUE;
  EXPECT_EQ(SeekPacketFor(noPts, 9, true), 0);
  std::vector<PacketTiming> stillDts = packets;
  stillDts[6].dts = stillDts[5].dts;
  EXPECT_EQ(SeekPacketFor(stillDts, 9, true), 0);
  // Two pictures shown at one time: neither is known to be the frame it seems.
  std::vector<PacketTiming> twice = packets;
  twice[9].pts = 8;
  EXPECT_EQ(SeekPacketFor(twice, 9, true), 4);
  EXPECT_EQ(SeekPacketFor({}, 9, true), 0);
}

TEST(CodecThreads, TheBoundTakesTheLibrarysOwnChoiceDownToIt) {
  struct Case {
    int wanted, most, count;
  };
  for (const Case& c : std::vector<Case>{{0, 0, 0}, {4, 0, 4}, {1, 0, 1}, {0, 2, 2},
                                         {4, 2, 2}, {4, 8, 4}, {1, 8, 1}}) {
    EXPECT_EQ(BoundedThreadCount(c.wanted, c.most), c.count) << c.wanted << " under " << c.most;
  }
}

// The options an encoder of `name` opens with after BoundEncoderThreads.
std::string Bounded(const char* name, int most, const char* key, const char* given,
                    int* threadCount = nullptr) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (codec == nullptr) return "(no " + std::string(name) + ")";
  CodecContextPtr context(avcodec_alloc_context3(codec));
  context->thread_count = 0;
  AVDictionary* options = nullptr;
  if (given != nullptr) av_dict_set(&options, key, given, 0);
  BoundEncoderThreads(*codec, most, *context, &options);
  const AVDictionaryEntry* entry = av_dict_get(options, key, nullptr, 0);
  const std::string value = entry != nullptr ? entry->value : "(none)";
  av_dict_free(&options);
  if (threadCount != nullptr) *threadCount = context->thread_count;
  return value;
}

TEST(CodecThreads, PoolsOfTheirOwnAreBoundUnlessTheUserSetsThem) {
  int count = -1;
  EXPECT_EQ(Bounded("libx264", 2, "x264-params", nullptr, &count), "(none)");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Bounded("libx265", 3, "x265-params", "log-level=error", &count),
            "log-level=error:pools=3");
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Bounded("libx265", 3, "x265-params", nullptr), "pools=3");
  EXPECT_EQ(Bounded("libx265", 3, "x265-params", "pools=8:log-level=error"),
            "pools=8:log-level=error");
  EXPECT_EQ(Bounded("libx265", 3, "x265-params", "log-level=error:numa-pools=8"),
            "log-level=error:numa-pools=8");
  EXPECT_EQ(Bounded("libsvtav1", 2, "svtav1-params", nullptr), "lp=2");
  EXPECT_EQ(Bounded("libsvtav1", 2, "svtav1-params", "tune=0:lp=6"), "tune=0:lp=6");
  // Without --threads nothing changes.
  EXPECT_EQ(Bounded("libx265", 0, "x265-params", "log-level=error", &count), "log-level=error");
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Bounded("prores_ks", 2, "x265-params", nullptr, &count), "(none)");
  EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace vltool
