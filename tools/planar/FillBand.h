// A band of the picture's rows into the frame the module renders: each pixel
// with the chroma samples that cover it (neutral chroma for a mono picture),
// alpha opaque, at the frame's own depth.
#pragma once

#include <cstdint>

#include "tools/frame/PlanarPicture.h"
#include "tools/planar/BandKernels.h"
#include "tools/planar/BandState.h"

namespace vltool::detail {

// Rows first .. first + rows - 1 of the picture into state.input, which has
// the frame's layout (RenderFormatOf) and at least `rows` rows.
void FillBand(const PictureBytes& picture, int32_t first, int32_t rows, const BandKernels& kernels,
              BandState& state);

}  // namespace vltool::detail
