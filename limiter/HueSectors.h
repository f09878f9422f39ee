// The hue of a (U, V) pair and the share of a signal excess that luma and
// chroma take at that hue.
#pragma once

#include <array>
#include <cmath>

// The fractions of an excess that the luma shift and the chroma reduction
// take; they add up to 1.
struct HueShares {
  float lumaShare;
  float chromaShare;
};

// True when low <= x < high; false for a NaN x.
inline bool InHueRange(float low, float high, float x) noexcept {
  return low <= x && x < high;
}

// (U, V) turned so that the direction of a saturated Rec. 601 red becomes the
// positive x axis.
struct HuePlanePoint {
  float x;
  float y;
};

// The unit vector of the red in (U, V) is (-kRedU, kRedV).
inline constexpr float kRedV = 0x1.e51ec2p-1f;  // 0.9475003
inline constexpr float kRedU = 0x1.476dd2p-2f;  // 0.31975487

inline HuePlanePoint TurnToRed(float u, float v) noexcept {
  return {(-kRedU * u) + (kRedV * v), (-kRedV * u) - (kRedU * v)};
}

// The direction of (U, V) as a fraction of a turn, 0 to 1, measured from a
// saturated Rec. 601 red and growing toward yellow.
inline float HueFraction(float u, float v) noexcept {
  constexpr float kTwoPi = 0x1.921fb6p+2f;  // 6.2831855
  const HuePlanePoint p = TurnToRed(u, v);
  // atan2f of glibc and of the Windows runtime differ by one ulp on about a
  // sixth of all inputs; the double arc tangent rounded to single agrees on
  // both, so the Linux and Windows modules put every hue in the same sector.
  float angle = static_cast<float>(std::atan2(static_cast<double>(p.y), static_cast<double>(p.x)));
  if (angle < 0.0f) {
    angle += kTwoPi;
  }
  return angle / kTwoPi;
}

// One 60 degree sector around a primary or secondary colour. Each range holds
// its lower bound and excludes its upper bound; every bound is an exact single.
struct HueSector {
  float low;
  float high;
  HueShares shares;
};

inline constexpr HueShares kYellowShares{0.5f, 0.5f};
inline constexpr HueShares kOtherShares{0.2f, 0.8f};

// Tested in this order; the first sector that holds the hue wins, so yellow
// wins where it overlaps green. The small gaps between sectors and a NaN hue
// fall through to kOtherShares.
inline constexpr std::array<HueSector, 7> kHueSectors{{
    {0x1.d559b4p-1f, 0x1.028f5cp+0f, kOtherShares},   // red, 0.9167 to 1.01 (a hue of 1 stays red)
    {0.0f, 0x1.553262p-4f, kOtherShares},             // red, 0 to 0.0833
    {0x1.56d5cep-4f, 0x1.004ea4p-2f, kYellowShares},  // yellow, 0.083699994 to 0.2503
    {0x1.ff62b8p-3f, 0x1.aa4a8cp-2f, kOtherShares},   // green, 0.24970001 to 0.4163
    {0x1.aab368p-2f, 0x1.2aa64cp-1f, kOtherShares},   // cyan, 0.4167 to 0.5833
    {0x1.2adabap-1f, 0x1.802752p-1f, kOtherShares},   // blue, 0.5837 to 0.7503
    {0x1.7fd8aep-1f, 0x1.d52546p-1f, kOtherShares},   // magenta, 0.7497 to 0.9163
}};

// The shares of the first sector that holds `hue`.
inline HueShares SharesForHue(float hue) noexcept {
  for (const HueSector& sector : kHueSectors) {
    if (InHueRange(sector.low, sector.high, hue)) {
      return sector.shares;
    }
  }
  return kOtherShares;
}

// Only the yellow sector has shares of its own, and most hues lie far from
// its bounds (about 30 and 90.1 degrees from red). Those are told apart by
// comparing y with x scaled by a tangent: each comparison holds exactly as it
// would for real numbers, and the margins (0.05 degree at the least) dwarf
// any rounding of the arc tangent (below 0.00001 degree). Only directions near a
// bound, and infinite or NaN ones, pay for HueFraction; either way the shares
// are those of SharesForHue(HueFraction(u, v)).
inline HueShares HueSectorShares(float u, float v) noexcept {
  const HuePlanePoint p = TurnToRed(u, v);
  if (std::isfinite(p.x) && std::isfinite(p.y)) {
    if (p.y <= 0.0f) {
      return kOtherShares;  // hue 0 or from 0.5 to 1
    }
    if (p.x > 0.0f) {
      if (p.y < 0.5f * p.x) {
        return kOtherShares;  // below 26.6 degrees
      }
      if (p.y > 0.7f * p.x) {
        return kYellowShares;  // 35.0 to 90 degrees
      }
    } else {
      if (-p.x < 0.001f * p.y) {
        return kYellowShares;  // 90 to 90.06 degrees
      }
      if (-p.x > 0.01f * p.y) {
        return kOtherShares;  // 90.57 to 180 degrees
      }
    }
  }
  return SharesForHue(HueFraction(u, v));
}
