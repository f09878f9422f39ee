// HDR metadata as each encoder's own options write it, and the transfers
// that make material HDR.
#include <gtest/gtest.h>

#include <string>

#include "tools/media/HdrMetadata.h"
#include "tools/media/HdrTransfer.h"

namespace vltool {
namespace {

// The usual HDR10 grade: a P3 display of 1000 cd/m2 in BT.2020 terms,
// as FFmpeg's decoders give it (chromaticities over 50000, luminance over 10000).
HdrMetadata Hdr10() {
  // The braces zero every field, so the has_primaries and has_luminance flags below must be set
  // for FFmpeg's convention to count the values as present. The first index picks the primary, the
  // second x or y: 34000/50000 is x = 0.68 for red.
  AVMasteringDisplayMetadata mastering{};
  mastering.display_primaries[0][0] = {34000, 50000};  // R
  mastering.display_primaries[0][1] = {16000, 50000};
  mastering.display_primaries[1][0] = {13250, 50000};  // G
  mastering.display_primaries[1][1] = {34500, 50000};
  mastering.display_primaries[2][0] = {7500, 50000};  // B
  mastering.display_primaries[2][1] = {3000, 50000};
  mastering.white_point[0] = {15635, 50000};
  mastering.white_point[1] = {16450, 50000};
  // 10000000/10000 is 1000 cd/m2, and the minimum 50/10000 is 0.005 cd/m2.
  mastering.max_luminance = {10000000, 10000};
  mastering.min_luminance = {50, 10000};
  mastering.has_primaries = 1;
  mastering.has_luminance = 1;
  AVContentLightMetadata light{};
  light.MaxCLL = 1000;
  light.MaxFALL = 400;
  return {mastering, light};
}

// The numerators of Hdr10() unchanged, since its denominators are already these units. The order
// differs from the array's: green, blue, red, then white, and the maximum luminance before the
// minimum.
constexpr char kX26xDisplay[] =
    "G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50)";

TEST(HdrMetadataTest, EachEncoderGetsTheMetadataInItsOwnUnitsAndNames) {
  struct Case {
    const char* encoder;
    const char* key;
    std::string params;
  };
  // SVT-AV1 takes decimals where x265 and x264 take integers: green's x is 13250/50000 = 0.2650,
  // and the minimum luminance 50/10000 = 0.0050.
  const Case cases[] = {
      {"libx265", "x265-params",
       std::string("hdr10=1:master-display=") + kX26xDisplay + ":max-cll=1000,400"},
      {"libx264", "x264-params", std::string("mastering-display=") + kX26xDisplay + ":cll=1000,400"},
      {"libsvtav1", "svtav1-params",
       "mastering-display=G(0.2650,0.6900)B(0.1500,0.0600)R(0.6800,0.3200)WP(0.3127,0.3290)"
       "L(1000.0000,0.0050):content-light=1000,400"},
      {"prores_ks", "", ""},  // the container's side data holds it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HdrParamsKey(c.encoder), c.key) << c.encoder;
    EXPECT_EQ(HdrParams(Hdr10(), c.encoder, ""), c.params) << c.encoder;
  }
}

TEST(HdrMetadataTest, TheUsersOwnValuesStandAndMissingRecordsAreLeftOut) {
  // The user's max-cll drops the generated one though the values differ, while log-level, which
  // matches no generated key, drops nothing.
  EXPECT_EQ(HdrParams(Hdr10(), "libx265", "log-level=error:max-cll=4000,1000"),
            std::string("hdr10=1:master-display=") + kX26xDisplay);
  HdrMetadata lightOnly = Hdr10();
  lightOnly.mastering.reset();
  EXPECT_EQ(HdrParams(lightOnly, "libx264", ""), "cll=1000,400");
  // With neither record present, even hdr10=1 is left out.
  EXPECT_EQ(HdrParams(HdrMetadata{}, "libx265", ""), "");

  // The generated parameters must join the user's existing entry after a colon, not replace it.
  // Light level alone still brings hdr10=1.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "x265-params", "log-level=error", 0);
  AddHdrEncoderOptions(lightOnly, "libx265", &options);
  EXPECT_STREQ(av_dict_get(options, "x265-params", nullptr, 0)->value,
               "log-level=error:hdr10=1:max-cll=1000,400");
  av_dict_free(&options);
}

TEST(HdrMetadataTest, OnlyPqAndHlgAreHdr) {
  EXPECT_EQ(TransferKindOf(AVCOL_TRC_SMPTE2084), TransferKind::kPq);
  EXPECT_EQ(TransferKindOf(AVCOL_TRC_ARIB_STD_B67), TransferKind::kHlg);
  // BT.2020's own 10-bit curve is SDR, as is an untagged transfer: wide gamut alone does not make
  // HDR.
  for (const auto sdr : {AVCOL_TRC_BT709, AVCOL_TRC_UNSPECIFIED, AVCOL_TRC_BT2020_10,
                         AVCOL_TRC_LINEAR, AVCOL_TRC_IEC61966_2_1}) {
    EXPECT_EQ(TransferKindOf(sdr), TransferKind::kSdr) << sdr;
  }
  EXPECT_EQ(ParseTransferKind("hlg"), TransferKind::kHlg);
  EXPECT_EQ(ParseTransferKind("sdr"), TransferKind::kSdr);
  // Names match by exact case, and an empty one gives no kind instead of falling back to SDR.
  EXPECT_EQ(ParseTransferKind("PQ"), std::nullopt);
  EXPECT_EQ(ParseTransferKind(""), std::nullopt);
}

}  // namespace
}  // namespace vltool
