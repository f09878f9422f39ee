// What LimitScratch keeps behind its pointer: the frames one band goes to the
// module and comes back in, the sample tables and the row buffers. The
// library's own; callers hold it only through LimitScratch.
#pragma once

#include <cstdint>
#include <vector>

#include "limiter/LimiterSettings.h"
#include "tools/frame/Frame.h"
#include "tools/frame/PlanarPicture.h"

namespace vltool::detail {

// The limited chroma one chroma row's shared samples take, a sample each:
// the smallest candidate so far as the two halves of its key (the bits of its
// composite amplitude squared, in code units; its Cr and Cb samples, 16 bits
// each), and whether some pixel of the group changed, and some did not.
struct ChoiceRow {
  std::vector<uint32_t> magnitude;
  std::vector<uint32_t> pair;
  std::vector<uint8_t> changedPixel;
  std::vector<uint8_t> keptPixel;
};

// The float of every 16-bit code for one depth and family.
struct SampleTables {
  int depth = 0;  // none yet
  SampleFamily family = SampleFamily::kYCbCr;
  std::vector<float> luma;    // Y'CbCr: Y'; RGB: every component
  std::vector<float> chroma;  // Y'CbCr: Cb and Cr
};

struct BandState {
  Frame input;   // one band as the module receives it
  Frame output;  // as it rendered it
  SampleTables tables;
  std::vector<uint16_t> row;           // one rendered row's samples
  std::vector<uint8_t> changed;        // which of its pixels the module changed
  std::vector<uint8_t> moved;          // which samples took a new value: a chroma
                                       // group's luma rows, then its chroma row
  ChoiceRow chroma;                    // one chroma row's choices
  std::vector<unsigned char> neutral;  // mono: a row of neutral chroma samples
};

}  // namespace vltool::detail
