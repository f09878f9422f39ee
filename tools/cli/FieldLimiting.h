// Interlaced pictures whose chroma is sited by field, limited field by field:
// each field is a progressive picture of its own (tools/frame/FieldViews.h),
// so the planar limiter's shared-chroma rule holds within each field.
#pragma once

#include <cstdint>

#include "tools/effect/EffectSession.h"
#include "tools/frame/PlanarPicture.h"
#include "tools/planar/PlanarLimiter.h"

namespace vltool {

// As LimitPictureInPlace, one field after the other; the picture must
// PairsByField. Returns the pixels changed in both.
uint64_t LimitFieldsInPlace(EffectSession& session, const PictureBytes& picture,
                            LimitScratch& scratch);

// As LimitPicture (`out` may be `in`), field by field.
uint64_t LimitFields(EffectSession& session, const PlanarPicture& in, PlanarPicture& out,
                     LimitScratch& scratch);

}  // namespace vltool
