// Interlaced pictures with vertically subsampled chroma (4:2:0 from DV,
// interlaced MPEG-2 and the like) site their chroma by field: chroma row n
// belongs to field n % 2 and covers that field's own luma rows. Each field is
// then a progressive picture of its own, which a view of the frame's samples
// shows without a copy: every other row, from row 0 (the top field) or row 1
// (the bottom field).
#pragma once

#include <cstdint>

#include "tools/frame/PlanarPicture.h"

namespace vltool {

// Which field a picture's first moment shows; both interlaced orders pair
// rows alike (the order only says which field was taken first).
enum class FieldOrder { kProgressive, kTopFirst, kBottomFirst };

inline bool IsInterlaced(FieldOrder order) {
  return order != FieldOrder::kProgressive;
}

// Whether an interlaced picture of this shape pairs its rows by field: Y'CbCr
// with chroma subsampled vertically, and a height that gives each field whole
// chroma rows of its own (a multiple of 4 for 4:2:0, of 8 for 4:1:0); chroma
// as tall as luma pairs the same either way.
inline bool PairsByField(const PictureShape& shape) {
  return shape.family == SampleFamily::kYCbCr && shape.hasChroma && shape.chromaShiftY > 0 &&
         shape.height % (2 << shape.chromaShiftY) == 0;
}

// The frame row of the chroma sample that covers luma row `y` when chroma
// is sited by field: the field's own chroma row, counted in the frame.
inline int32_t FieldChromaRow(int32_t y, int chromaShiftY) {
  return (((y >> 1) >> chromaShiftY) << 1) | (y & 1);
}

// Field `field` (0 top, 1 bottom) of `frame` as a picture: the planes from
// their row `field`, every row step doubled, height halved (rounded up for the
// top field, down for the bottom one; the chroma planes likewise, which
// PairsByField makes the shape's own chroma height).
inline PictureBytes FieldOf(const PictureBytes& frame, int field) {
  PictureBytes view = frame;
  view.shape.height = (frame.shape.height + (field == 0 ? 1 : 0)) / 2;
  for (int p = 0; p < 4; ++p) {
    if (view.planes[p] != nullptr) {
      view.planes[p] += static_cast<size_t>(field) * frame.rowBytes[p];
      view.rowBytes[p] = 2 * frame.rowBytes[p];
    }
  }
  return view;
}

}  // namespace vltool
