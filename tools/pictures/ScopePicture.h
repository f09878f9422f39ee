// The scopes a colourist reads at a glance, one titled panel per side (input,
// output): the luma waveform with the composite peaks on a percent scale, the
// windows and a legend; below it the vectorscope with the 75 % and 100 %
// targets of the primaries and secondaries, the skin-tone line and the chroma
// amplitude the chroma window allows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/measure/PictureLegality.h"
#include "tools/pictures/PictureCanvas.h"

namespace vltool {

// The traces of one picture.
class ScopeTraces {
 public:
  ScopeTraces();
  void Add(const PictureSamples& picture);

  const std::vector<uint32_t>& luma() const { return luma_; }
  const std::vector<uint32_t>& peaks() const { return peaks_; }
  const std::vector<uint32_t>& vectors() const { return vectors_; }

 private:
  std::vector<uint32_t> luma_;     // waveform density of luma
  std::vector<uint32_t> peaks_;    // waveform density of the composite peaks
  std::vector<uint32_t> vectors_;  // vectorscope density
};

struct ScopePanel {
  std::string title;
  const ScopeTraces* traces;
};

// One panel per entry, side by side, each kScopePanelWidth x kScopePanelHeight
// with kScopeGap around them.
inline constexpr int kScopePanelWidth = 580;
inline constexpr int kScopePanelHeight = 760;
inline constexpr int kScopeGap = 8;
PictureCanvas DrawScopes(const std::vector<ScopePanel>& panels, const QualitySettings& settings);

}  // namespace vltool
