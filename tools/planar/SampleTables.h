// Every 16-bit code's float in the frame the module renders, for one depth
// and family, so that filling a frame by lookup gives the bits of the
// straightforward conversion without a division per sample.
#pragma once

#include "tools/frame/PlanarPicture.h"
#include "tools/planar/BandState.h"

namespace vltool::detail {

// `tables`, made anew when the picture's depth or family is not the one they
// hold. Codes beyond the depth (stray high bits) have entries too.
const SampleTables& TablesFor(const PictureShape& picture, SampleTables& tables);

}  // namespace vltool::detail
