/*
 * Fills the caller's lookup tables for the picture's depth and family, or returns them untouched
 * when both already match.
 */
#include "tools/planar/SampleTables.h"

#include <cstdint>

#include "tools/planar/WorkingSamples.h"

namespace vltool::detail {

const SampleTables& TablesFor(const PictureShape& picture, SampleTables& tables) {
  if (tables.depth == picture.bitDepth && tables.family == picture.family) {
    return tables;
  }
  const DepthScale scale = ScaleOf(picture.bitDepth);
  tables.luma.resize(65536);
  tables.chroma.resize(65536);
  for (uint32_t code = 0; code < 65536; ++code) {
    const auto c = static_cast<uint16_t>(code);
    if (picture.family == SampleFamily::kRgb) {
      tables.luma[code] = static_cast<float>(c) / scale.codes.fullRange;
      tables.chroma[code] = tables.luma[code];
    } else {
      // One code in all three places gives both entries; Cb and Cr convert alike, so v serves for
      // either.
      const WorkingPixel w = YCbCrToWorking({c, c, c}, scale);
      tables.luma[code] = w.y;
      tables.chroma[code] = w.v;
    }
  }
  // Set after the fill, so a resize that throws leaves the old key.
  tables.depth = picture.bitDepth;
  tables.family = picture.family;
  return tables;
}

}  // namespace vltool::detail
