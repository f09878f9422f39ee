// A rendered band back into the picture's samples: the pixels the module
// changed take their results, rounded once to the picture's depth; a pixel it
// left alone keeps its samples as they are. Shared chroma takes the chroma
// choice's (ChromaChoice.h).
#pragma once

#include <cstdint>

#include "tools/frame/PlanarPicture.h"
#include "tools/planar/BandKernels.h"
#include "tools/planar/BandState.h"

namespace vltool::detail {

// Rows first .. first + rows - 1 (whole chroma rows) of `picture`, which
// holds the input's samples, take the band's results (state.input as it went,
// state.output as it came back). `quickBytes`: 8-bit Y'CbCr whose samples
// fit a byte comes back the quick way (ReadBand8.h). Returns the pixels whose
// luma or covering chroma now differ.
uint64_t ReadBand(const PictureBytes& picture, int32_t first, int32_t rows, bool quickBytes,
                  const BandKernels& kernels, BandState& state);

}  // namespace vltool::detail
