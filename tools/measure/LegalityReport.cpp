/*
 * Counts the pixels that differ between two buffers, comparing 4, 8 and 16 byte pixels as whole
 * integer words and other sizes with memcmp.
 */
#include "tools/measure/LegalityReport.h"

#include <cstring>

namespace vltool {

namespace {

template <typename Word, size_t kWords>
uint64_t CountChangedWords(const unsigned char* a, const unsigned char* b, size_t pixelCount) {
  uint64_t changed = 0;
  for (size_t i = 0; i < pixelCount; ++i) {
    Word x[kWords];
    Word y[kWords];
    // The copy lets the buffers have any alignment, which reading through a Word pointer would
    // not.
    std::memcpy(x, a + i * sizeof x, sizeof x);
    std::memcpy(y, b + i * sizeof y, sizeof y);
    bool same = true;
    for (size_t w = 0; w < kWords; ++w) {
      // Integer words compare bits, so float samples 0.0 and -0.0 would differ while identical
      // NaNs match.
      same = same && x[w] == y[w];
    }
    changed += same ? 0 : 1;
  }
  return changed;
}

}  // namespace

uint64_t CountChangedPixels(const unsigned char* a, const unsigned char* b, size_t pixelCount,
                            size_t bytesPerPixel) {
  switch (bytesPerPixel) {
    case 4:
      return CountChangedWords<uint32_t, 1>(a, b, pixelCount);
    case 8:
      return CountChangedWords<uint64_t, 1>(a, b, pixelCount);
    case 16:
      // Two 8-byte words form one pixel, counted once even if both differ.
      return CountChangedWords<uint64_t, 2>(a, b, pixelCount);
    default:
      break;
  }
  uint64_t changed = 0;
  for (size_t i = 0; i < pixelCount; ++i) {
    if (std::memcmp(a + i * bytesPerPixel, b + i * bytesPerPixel, bytesPerPixel) != 0) {
      ++changed;
    }
  }
  return changed;
}

}  // namespace vltool
