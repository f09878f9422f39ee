// A picture for people who would rather look than read: the luma waveform
// (with the composite peaks) and the vectorscope of the input on the left and
// of the output on the right, the windows drawn across the waveforms.
#pragma once

#include <cstdint>
#include <vector>

#include "limiter/LimiterSettings.h"
#include "tools/measure/LegalityReport.h"

namespace vltool {

// The traces of one side, gathered over every frame.
class ScopeTraces {
 public:
  ScopeTraces();
  void Add(const WorkingPixel* pixels, int32_t width, int32_t height);
  void Merge(const ScopeTraces& other);

  const std::vector<uint32_t>& luma() const { return luma_; }
  const std::vector<uint32_t>& peaks() const { return peaks_; }
  const std::vector<uint32_t>& vectors() const { return vectors_; }

 private:
  std::vector<uint32_t> luma_;     // waveform density of luma
  std::vector<uint32_t> peaks_;    // waveform density of the composite peaks
  std::vector<uint32_t> vectors_;  // vectorscope density
};

struct ScopeImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;  // 3 bytes a pixel, rows packed
};

// Waveform: 512 x 300, -40 % at the bottom to 140 % at the top. Vectorscope:
// 300 x 300, the composite chroma amplitude as the distance from the centre
// (the ring at 50 %, the rim at 80 %).
ScopeImage DrawScopes(const ScopeTraces& input, const ScopeTraces& output,
                      const LimitWindows& windows);

}  // namespace vltool
