// The gamut stage's row kernels one pixel at a time: the reference the
// vector builds must match bit for bit.
#include "tools/gamut/GamutPixel.h"
#include "tools/gamut/GamutRows.h"

namespace vltool {

namespace {

template <typename Code>
bool FlagRowScalar(const GamutRowLimits& l, const GamutRowOf<Code>& row, uint64_t* outside) {
  bool any = false;
  // Cleared before the loop, which only ORs bits in. 80 padded pixels take (80 + 63) / 64 = 2
  // words.
  for (size_t w = 0; w < (row.padded + 63) / 64; ++w) {
    outside[w] = 0;
  }
  for (size_t x = 0; x < row.padded; ++x) {
    // With pairs, pixels 6 and 7 both read sample 3.
    const size_t c = row.pairs ? x / 2 : x;
    const GamutChromaMeasure chroma{row.amplitude[c], row.red[c], row.blue[c]};
    if (GamutPixelOutside(l, GamutLumaUnit(l, static_cast<float>(row.codes[x])), chroma)) {
      // Pixel 70 sets bit 6 of word 1.
      outside[x / 64] |= uint64_t{1} << (x % 64);
      any = true;
    }
  }
  return any;
}

// Measures each chroma sample once and without luma, so that the flag kernel can use the results
// again for every luma row the sample covers.
template <typename Code>
void ChromaRowScalar(const GamutChromaConstants& c, const Code* cb, const Code* cr, size_t count,
                     float* amplitude, float* red, float* blue) {
  for (size_t x = 0; x < count; ++x) {
    const GamutChromaMeasure m =
        MeasureGamutChroma(c, static_cast<float>(cb[x]), static_cast<float>(cr[x]));
    amplitude[x] = m.amplitude;
    red[x] = m.red;
    blue[x] = m.blue;
  }
}

}  // namespace

GamutRowKernels GamutRowsScalar() {
  return {FlagRowScalar<uint16_t>, FlagRowScalar<uint8_t>, ChromaRowScalar<uint16_t>,
          ChromaRowScalar<uint8_t>};
}

}  // namespace vltool
