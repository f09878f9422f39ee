/*
 * Limits a picture as its two fields, one after the other, and returns the sum of the changed
 * pixels.
 */
#include "tools/cli/FieldLimiting.h"

#include "tools/frame/FieldViews.h"

namespace vltool {

uint64_t LimitFieldsInPlace(EffectSession& session, const PictureBytes& picture,
                            LimitScratch& scratch) {
  return LimitPictureInPlace(session, FieldOf(picture, 0), scratch) +
         LimitPictureInPlace(session, FieldOf(picture, 1), scratch);
}

uint64_t LimitFields(EffectSession& session, const PlanarPicture& in, PlanarPicture& out,
                     LimitScratch& scratch) {
  // Limiting works on the copy, so `in` stays untouched unless the caller passes one picture as
  // both.
  if (&out != &in) {
    out = in;  // the vectors keep their room from picture to picture
  }
  return LimitFieldsInPlace(session, BytesOf(out), scratch);
}

}  // namespace vltool
