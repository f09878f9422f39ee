// ConvertImage: validates once, picks the row function for the pair of
// layouts once, then converts row by row.
#include <cstddef>
#include <cstdint>

#include "convert/LibraryCalls.h"
#include "convert/PixelFormatTraits.h"
#include "convert/RowConversion.h"
#include "convert/RowConversionKernels.h"
#include "host/HostImageConverter.h"
#include "isa/InstructionSet.h"

namespace vl::converter {
namespace {

ConvertRowFunction ConvertRowByPixelsFor(std::size_t src, std::size_t dst) noexcept {
  return kConvertRowByPixelsFunctions[src][dst];
}

ConvertRowFunction ConvertRowSse2For(std::size_t src, std::size_t dst) noexcept {
  return kConvertRowFunctions[src][dst];
}

using ConvertRowFinder = ConvertRowFunction (*)(std::size_t src, std::size_t dst) noexcept;
constexpr KernelsBySet<ConvertRowFinder> kRowFunctionsBySet{
    ConvertRowByPixelsFor, ConvertRowSse2For, ConvertRowAvx2For, ConvertRowAvx512For};

// The conversion between two layouts on the processor's widest instruction
// set (or the one VIDEOLIMITER_ISA names): every one gives the same bytes.
// Asked for on every call: the host's interface carries no set, and the
// library keeps nothing between calls.
ConvertRowFunction RowFunctionFor(std::size_t src, std::size_t dst) noexcept {
  if (src == dst) {
    return kConvertRowFunctions[src][dst];  // a byte copy
  }
  return kRowFunctionsBySet.For(InstructionSetFromEnvironment())(src, dst);
}

}  // namespace

WideRowFunction ConvertRowAvx512For(std::size_t src, std::size_t dst) noexcept {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx512bw")) {
    if (const WideRowFunction convert = ConvertRowAvx512BwFor(src, dst)) {
      return convert;
    }
  }
#endif
  return ConvertRowAvx512FFor(src, dst);
}

int32_t ConvertRows(const void* src, int32_t srcRowBytes, int32_t srcFormat, void* dst,
                    int32_t dstRowBytes, int32_t dstFormat, int32_t pixelCount, int32_t rowCount,
                    int32_t mode) noexcept {
  const auto srcIndex = FindFormatByNumber(srcFormat);
  const auto dstIndex = FindFormatByNumber(dstFormat);
  if (!srcIndex || !dstIndex || mode != kConvertModeWithAlpha || pixelCount < 0 || rowCount < 0) {
    return kHostErrBadInput;
  }
  if (pixelCount == 0 || rowCount == 0) {
    return 0;
  }
  if (src == nullptr || dst == nullptr) {
    return kHostErrBadInput;
  }

  // Sizes and offsets in 64 bits: a row's start is never a 32-bit product.
  const auto count = static_cast<std::size_t>(pixelCount);
  const std::ptrdiff_t srcStride =
      srcRowBytes != 0
          ? srcRowBytes
          : static_cast<std::ptrdiff_t>(count * kPixelFormats[*srcIndex].bytesPerPixel);
  const std::ptrdiff_t dstStride =
      dstRowBytes != 0
          ? dstRowBytes
          : static_cast<std::ptrdiff_t>(count * kPixelFormats[*dstIndex].bytesPerPixel);

  const ConvertRowFunction convertRow = RowFunctionFor(*srcIndex, *dstIndex);
  const auto* srcRow = static_cast<const unsigned char*>(src);
  auto* dstRow = static_cast<unsigned char*>(dst);
  for (int32_t row = 0; row < rowCount; ++row) {
    convertRow(srcRow, dstRow, count);
    if (row + 1 < rowCount) {
      srcRow += srcStride;
      dstRow += dstStride;
    }
  }
  return 0;
}

}  // namespace vl::converter
