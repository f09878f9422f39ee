// The quick way back for 8-bit Y'CbCr whose samples all fit a byte. The frame
// holds those samples exactly, so a pixel the module left alone comes back
// with its own: each luma sample is its pixel's result, each shared chroma
// sample the smallest (by the chroma choice's order) of its group's pixels'
// results, found by rank. It gives what the general way (ReadBand.h) gives.
#pragma once

#include <cstdint>

#include "tools/frame/PlanarPicture.h"
#include "tools/planar/BandKernels.h"
#include "tools/planar/BandState.h"

namespace vltool::detail {

// Whether every luma and chroma sample of rows first .. first + rows - 1 is
// below 256, as an 8-bit picture's are unless a sample carries stray bits.
bool SamplesFitAByte(const PictureBytes& picture, int32_t first, int32_t rows,
                     const BandKernels& kernels);

// ReadBand for such rows of an 8-bit Y'CbCr picture.
uint64_t ReadBand8(const PictureBytes& picture, int32_t first, int32_t rows,
                   const BandKernels& kernels, BandState& state);

}  // namespace vltool::detail
