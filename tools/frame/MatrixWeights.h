// The luma weights and the name of each Y'CbCr matrix the program knows: the
// one table the measure, the scopes and the reports take them from.
#pragma once

#include <string_view>

#include "convert/ColourMatrices.h"
#include "tools/frame/PlanarPicture.h"

namespace vltool {

inline const vl::converter::LumaWeights& WeightsOf(YCbCrMatrix matrix) {
  switch (matrix) {
    case YCbCrMatrix::kRec709:
      return vl::converter::kRec709;
    case YCbCrMatrix::kRec2020:
      return vl::converter::kRec2020;
    case YCbCrMatrix::kRec601:
      break;
  }
  return vl::converter::kRec601;
}

// "601", "709", "2020": as --matrix takes it and the reports give it.
inline std::string_view MatrixName(YCbCrMatrix matrix) {
  switch (matrix) {
    case YCbCrMatrix::kRec709:
      return "709";
    case YCbCrMatrix::kRec2020:
      return "2020";
    case YCbCrMatrix::kRec601:
      break;
  }
  return "601";
}

}  // namespace vltool
