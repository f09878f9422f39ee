// The hue sector of many pixels at once, without an arc tangent.
//
// Only the yellow sector has shares of its own: the shares are yellow's
// exactly when L <= HueFraction(u, v) < H, with L = 0x1.56d5cep-4 (0.083699994)
// and H = 0x1.004ea4p-2 (0.2503), and the other ones for every other hue, NaN
// included. The lanes below decide that from the signs of two cross products,
// and leave undecided only the directions that lie so close to a bound that
// the rounding of HueFraction could put them on either side; those (and any
// infinite, NaN, zero or extreme (U, V)) go to the scalar limiter, so every
// pixel gets the shares that HueSectorShares gives it.
//
// Why the decision is the scalar one. Let (x, y) = TurnToRed(u, v), computed
// with the same single-precision operations as HueFraction computes it, let
// r = |(x, y)| and theta the exact angle of (x, y), and let eps = 2^-24.
//
// 1. HueFraction's error. It returns fl(fl(atan2(y, x)) / K), K = 6.2831855f =
//    2 pi (1 + d), d = 2.7828e-8. The double arc tangent is within one double
//    ulp (relative 2^-52), the rounding to single and the division each add a
//    relative eps, and no 2 pi is added for the angles near yellow (they are
//    positive). So the computed hue is theta / (2 pi) times a factor within
//    rho = 1 - (1 - 2^-52)(1 - eps)^2 / (1 + d) < 1.4711e-7 of 1.
//    Hence the computed hue is >= L when theta >= tL (1 + rho / (1 - rho)) and
//    < L when theta < tL / (1 + rho), with tL = 2 pi L = 0.5259026 rad; the
//    same for H with tH = 2 pi H = 1.5726812 rad. A direction more than
//    aL = tL rho / (1 - rho) < 7.74e-8 rad from tL, or more than
//    aH = tH rho / (1 - rho) < 2.314e-7 rad from tH, is on a known side.
// 2. The cross products. cL = cos(tL) y - sin(tL) x equals r sin(theta - tL)
//    for the exact cosine and sine; computed as fl(fl(cosL y) - fl(sinL x))
//    with the two constants rounded to single (relative eps each), every
//    product and the difference rounded (eps each), it is within
//    (2 eps + 4 eps^2)(|cos(tL) y| + |sin(tL) x|) + eps r + 2^-149
//    <= (3 eps + 4 eps^2) r + 2^-149 < 1.789e-7 r + 2^-149 of
//    r sin(theta - tL), as |cos(tL) y| + |sin(tL) x| <= r (the 2^-149 covers
//    products that fall below the normal range). The same holds for cH.
// 3. The threshold T = fl(kHueMargin fl(|x| + |y|)) is at least
//    kHueMargin r (1 - eps)^2, since |x| + |y| >= r. With kHueMargin = 5e-7
//    and |x| + |y| within [2^-100, 2^100] (so nothing overflows, and
//    r >= 2^-100.5, so 2^-149 < 3e-15 r), a computed cL > T means
//    r sin(theta - tL) > (5e-7 (1 - eps)^2 - 1.789e-7 - 3e-15) r > 3.2e-7 r,
//    more than aH r >= aL r, so
//    theta - tL lies in (aL, pi - aL); a computed cL < -T puts it in
//    (-pi + aL, -aL). Likewise for cH with aH.
// 4. The sector is narrower than a half turn, so theta lies in [tL, tH) when
//    it is above tL (within a half turn) and below tH (within a half turn):
//      yellow: cL > T and cH < -T  (theta in (tL + aL, tH - aH));
//      other:  cL < -T (theta within a half turn below tL - aL: hue below L,
//              or, for negative angles, at least 0.58) or cH > T (theta
//              within a half turn above tH + aH: hue above H).
//    Everything else is undecided: a band of about 1e-6 rad (0.00006 degree)
//    around each bound and around the two opposite directions, where one
//    cross product is near 0.
// Tests put hues one ulp either side of each bound, and sweep directions
// across the bands, against SharesForHue(HueFraction(u, v)).
#pragma once

#include <cstdint>

#include "limiter/HueSectors.h"

// Threshold per unit of |x| + |y|, from the bound above (at least 4.11e-7).
inline constexpr float kHueMargin = 5e-7f;

// Unit directions of the yellow sector's bounds in the turned plane, each
// component the single nearest to the cosine or sine of 2 pi times the bound.
inline constexpr float kYellowLowCos = 0x1.bad066p-1f;     // cos(0.5259026)
inline constexpr float kYellowLowSin = 0x1.010556p-1f;     // sin(0.5259026)
inline constexpr float kYellowHighCos = -0x1.ee1d02p-10f;  // cos(1.5726812)
inline constexpr float kYellowHighSin = 0x1.ffffc4p-1f;    // sin(1.5726812)

// Per lane: whether the hue is surely yellow, and whether the lanes cannot
// tell (then only HueSectorShares can).
template <class L>
struct YellowDecision {
  typename L::M yellow;
  typename L::M undecided;
};

template <class L>
[[gnu::always_inline]] inline YellowDecision<L> DecideYellow(typename L::F u,
                                                             typename L::F v) noexcept {
  using F = typename L::F;
  // TurnToRed, operation for operation.
  const F x = L::Add(L::Mul(L::Set(-kRedU), u), L::Mul(L::Set(kRedV), v));
  const F y = L::Sub(L::Mul(L::Set(-kRedV), u), L::Mul(L::Set(kRedU), v));
  const F size = L::Add(L::Abs(x), L::Abs(y));
  const F margin = L::Mul(L::Set(kHueMargin), size);
  const F minusMargin = L::Sub(L::Set(0.0f), margin);
  const F crossLow = L::Sub(L::Mul(L::Set(kYellowLowCos), y), L::Mul(L::Set(kYellowLowSin), x));
  const F crossHigh = L::Sub(L::Mul(L::Set(kYellowHighCos), y), L::Mul(L::Set(kYellowHighSin), x));
  // False for a NaN size and for an infinite one.
  const auto usable = L::And(L::Ge(size, L::Set(0x1p-100f)), L::Le(size, L::Set(0x1p100f)));
  const auto yellow =
      L::And(usable, L::And(L::Gt(crossLow, margin), L::Lt(crossHigh, minusMargin)));
  const auto other = L::And(usable, L::Or(L::Lt(crossLow, minusMargin), L::Gt(crossHigh, margin)));
  return {yellow, L::Not(L::Or(yellow, other))};
}
