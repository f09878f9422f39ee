// The whole limiter on vector lanes: LimitPixelAs, written once against a
// lanes type (isa/Sse2Lanes.h, Avx2Lanes.h, Avx512Lanes.h) and built once per
// instruction set in a file of its own.
//
// Every lane goes through the same single-precision operations, in the same
// order and with the same operands, as LimitPixelAs; each branch of the
// scalar code becomes a comparison mask and a select, taken in the order in
// which the scalar code tests, so NaN, infinities, subnormals and signed zeros
// come out bit for bit as there. Both sides of a branch are computed; a
// division by 0 that the scalar code avoids only fills a lane that is then
// not selected. What the lanes cannot decide exactly (a hue within rounding
// of a sector bound) and the pixels after the last full group of lanes are
// handed to LimitRowScalar.
//
// Include this only in the kernel files: it must not be used from code built
// without the kernel's instruction set, and its functions call no inline
// function of the scalar limiter (which the linker could otherwise take from
// a file built for a wider set).
#pragma once

#include <cstdint>
#include <type_traits>

#include "limiter/HueSectorLanes.h"
#include "limiter/LimitPixel.h"  // for kLimiterNanBits only
#include "limiter/LimitRowKernelTable.h"
#include "limiter/LimitRowKernels.h"
#include "limiter/LimiterSettings.h"
#include "limiter/ReductionChoices.h"
#include "limiter/SignalMeasures.h"

namespace limiter_lanes {

// Streaming stores are only ever given whole lines of this size.
constexpr uintptr_t kCacheLineBytes = 64;
constexpr uintptr_t kPageBytes = 4096;

// A group whose every pixel lies clearly inside the peaks' window is known
// to be without its square root. With P, Q the window's top and bottom,
// lp the luma percent and s = cv cv + cu cu as the measure computes them,
// and e = 2^-24: room = min(fl(P - lp), fl(lp - Q)) is within a factor
// (1 + e) of the exact distance D to the nearer end (it is a normal number
// here), and the test is s <= fl(w w) with w = fl(room k). So
// s <= D^2 k^2 (1 + e)^5, and the chroma the measure would compute,
// fl(fl(sqrt(s)) 100), is at most 100 k (1 + e)^4.5 D <= D for
// k = kClearScale < 0.01 (1 + e)^-4.5: lp + chroma <= P and
// lp - chroma >= Q exactly, so the rounded peaks cannot leave the window
// either. kClearFloor keeps room, w and w w normal numbers (and room of the
// right sign), kClearSpan them finite; a NaN anywhere fails the test. A
// group that fails it is measured as before.
inline constexpr float kClearScale = 0.0099999f;
inline constexpr float kClearFloor = 1e-3f;
inline constexpr float kClearSpan = 1e6f;

// The row's constants, broadcast once.
template <class L>
struct RowConstants {
  using F = typename L::F;
  F zero, one, hundred;
  F lumaMin, lumaMax, lumaMinTarget, lumaMaxTarget;
  F peakMin, peakMax;  // chromaMin/chromaMax, or signalMin/signalMax on Smart Limit
  F highlightLower, highlightThreshold, highlightSoftness;
  F shadowThreshold, shadowUpper, shadowSoftness;
  bool highlightStep;  // highlightSoftness == 0
  F tonalDivisor;
  bool clearTest;  // the peaks' window is finite and not wider than kClearSpan
  F clearScale, clearFloor;

  RowConstants(const LimiterSettings& s, bool smart, float divisor) noexcept
      : zero(L::Set(0.0f)),
        one(L::Set(1.0f)),
        hundred(L::Set(100.0f)),
        lumaMin(L::Set(s.lumaMin)),
        lumaMax(L::Set(s.lumaMax)),
        lumaMinTarget(L::Set(s.lumaMin / 100.0f)),
        lumaMaxTarget(L::Set(s.lumaMax / 100.0f)),
        peakMin(L::Set(smart ? s.signalMin : s.chromaMin)),
        peakMax(L::Set(smart ? s.signalMax : s.chromaMax)),
        highlightLower(L::Set(s.highlightThreshold - s.highlightSoftness)),
        highlightThreshold(L::Set(s.highlightThreshold)),
        highlightSoftness(L::Set(s.highlightSoftness)),
        shadowThreshold(L::Set(s.shadowThreshold)),
        shadowUpper(L::Set(s.shadowThreshold + s.shadowSoftness)),
        shadowSoftness(L::Set(s.shadowSoftness)),
        highlightStep(s.highlightSoftness == 0.0f),
        tonalDivisor(L::Set(divisor)),
        clearTest((smart ? s.signalMax - s.signalMin : s.chromaMax - s.chromaMin) <= kClearSpan),
        clearScale(L::Set(kClearScale)),
        clearFloor(L::Set(kClearFloor)) {}
};

// HighlightWeight and ShadowWeight: the scalar tests, last one first, so the
// first test that holds decides.
template <class L>
[[gnu::always_inline]] inline typename L::F HighlightWeightLanes(
    typename L::F y, const RowConstants<L>& c) noexcept {
  typename L::F w =
      c.highlightStep ? c.one : L::Div(L::Sub(y, c.highlightLower), c.highlightSoftness);
  w = L::Select(L::Gt(y, c.highlightThreshold), c.one, w);
  return L::Select(L::Lt(y, c.highlightLower), c.zero, w);
}

template <class L>
[[gnu::always_inline]] inline typename L::F ShadowWeightLanes(typename L::F y,
                                                              const RowConstants<L>& c) noexcept {
  typename L::F w = L::Div(L::Sub(c.shadowUpper, y), c.shadowSoftness);
  w = L::Select(L::Ge(y, c.shadowUpper), c.zero, w);
  return L::Select(L::Le(y, c.shadowThreshold), c.one, w);
}

// The tonal weights a method reads; the others are not computed.
template <class L>
struct MethodWeights {
  typename L::F weight;     // weighted methods (highlight + shadow for both)
  typename L::F highlight;  // highlights and shadows
  typename L::F shadow;     // highlights and shadows
};

template <class L, ReductionMethod kMethod>
[[gnu::always_inline]] inline MethodWeights<L> WeightsLanes(typename L::F y,
                                                            const RowConstants<L>& c) noexcept {
  MethodWeights<L> w{c.one, c.zero, c.zero};
  if constexpr (kMethod == ReductionMethod::kHighlights) {
    w.weight = L::Div(HighlightWeightLanes<L>(y, c), c.tonalDivisor);
  } else if constexpr (kMethod == ReductionMethod::kMidtones) {
    const typename L::F h = HighlightWeightLanes<L>(y, c);
    const typename L::F s = ShadowWeightLanes<L>(y, c);
    w.weight = L::Div(L::Sub(L::Sub(c.tonalDivisor, s), h), c.tonalDivisor);
  } else if constexpr (kMethod == ReductionMethod::kShadows) {
    w.weight = L::Div(ShadowWeightLanes<L>(y, c), c.tonalDivisor);
  } else if constexpr (kMethod == ReductionMethod::kHighlightsAndShadows) {
    w.highlight = L::Div(HighlightWeightLanes<L>(y, c), c.tonalDivisor);
    w.shadow = L::Div(ShadowWeightLanes<L>(y, c), c.tonalDivisor);
    w.weight = L::Add(w.highlight, w.shadow);
  }
  return w;
}

// U and V moved toward f times themselves by the method's weight.
template <class L, ReductionMethod kMethod>
[[gnu::always_inline]] inline void ScaleChromaLanes(typename L::F f, const MethodWeights<L>& w,
                                                    typename L::F& u, typename L::F& v) noexcept {
  if constexpr (kMethod == ReductionMethod::kAll) {
    u = L::Mul(f, u);
    v = L::Mul(f, v);
  } else if constexpr (kMethod == ReductionMethod::kHighlightsAndShadows) {
    u = L::Sub(u, L::Mul(L::Sub(u, L::Mul(f, u)), w.highlight));
    v = L::Sub(v, L::Mul(L::Sub(v, L::Mul(f, v)), w.highlight));
    u = L::Sub(u, L::Mul(L::Sub(u, L::Mul(f, u)), w.shadow));
    v = L::Sub(v, L::Mul(L::Sub(v, L::Mul(f, v)), w.shadow));
  } else {
    u = L::Sub(u, L::Mul(L::Sub(u, L::Mul(f, u)), w.weight));
    v = L::Sub(v, L::Mul(L::Sub(v, L::Mul(f, v)), w.weight));
  }
}

// ChromaFactor.
template <class L>
[[gnu::always_inline]] inline typename L::F ChromaFactorLanes(typename L::F excess,
                                                              typename L::F chroma,
                                                              const RowConstants<L>& c) noexcept {
  const typename L::F f = L::Sub(c.one, L::Div(excess, chroma));
  return L::Select(L::Lt(f, c.zero), c.zero, f);
}

// One group of L::kLanes pixels. Returns the lanes whose pixel the scalar
// limiter must do (a hue the lanes cannot place).
template <class L, ReductionAxis kAxis, ReductionMethod kMethod>
[[gnu::always_inline]] inline uint32_t LimitLanes(typename L::F& v, typename L::F& u,
                                                  typename L::F& y, typename L::F lumaPercent,
                                                  typename L::F chroma, typename L::F high,
                                                  typename L::F low,
                                                  const RowConstants<L>& c) noexcept {
  using F = typename L::F;
  using M = typename L::M;
  const MethodWeights<L> w = WeightsLanes<L, kMethod>(y, c);
  uint32_t scalarLanes = 0;
  // Which components a step moved: only their NaNs are the limiter's own.
  M lumaMoved = L::NoLanes();
  M chromaMoved = L::NoLanes();
  // The arriving components, hidden from the optimiser: it may rewrite
  // "moved ? y - t : y" as "y - (moved ? t : 0)", which quiets a signalling
  // NaN in a lane no step moved. Those lanes are taken from these at the end.
  F v0 = v;
  F u0 = u;
  F y0 = y;
  __asm__("" : "+x"(v0), "+x"(u0), "+x"(y0));

  if constexpr (kAxis == ReductionAxis::kLuma || kAxis == ReductionAxis::kChromaAndLuma) {
    const M above = L::Gt(lumaPercent, c.lumaMax);
    const M below = L::Lt(lumaPercent, c.lumaMin);
    const F excess = L::Sub(y, c.lumaMaxTarget);
    const F deficit = L::Sub(c.lumaMinTarget, y);
    F lowered, raised;
    if constexpr (kMethod == ReductionMethod::kAll) {
      lowered = c.lumaMaxTarget;
      raised = c.lumaMinTarget;
    } else if constexpr (kMethod == ReductionMethod::kHighlightsAndShadows) {
      lowered = L::Sub(L::Sub(y, L::Mul(excess, w.highlight)), L::Mul(excess, w.shadow));
      raised = L::Add(L::Add(y, L::Mul(deficit, w.highlight)), L::Mul(deficit, w.shadow));
    } else {
      lowered = L::Sub(y, L::Mul(excess, w.weight));
      raised = L::Add(y, L::Mul(deficit, w.weight));
    }
    y = L::Select(above, lowered, L::Select(below, raised, y));
    lumaMoved = L::Or(above, below);
  }

  if constexpr (kAxis == ReductionAxis::kChroma || kAxis == ReductionAxis::kChromaAndLuma) {
    const M hasChroma = L::Ne(chroma, c.zero);
    const M above = L::And(hasChroma, L::Gt(high, c.peakMax));
    F su = u;
    F sv = v;
    ScaleChromaLanes<L, kMethod>(ChromaFactorLanes<L>(L::Sub(high, c.peakMax), chroma, c), w, su,
                                 sv);
    u = L::Select(above, su, u);
    v = L::Select(above, sv, v);
    const M below = L::And(hasChroma, L::Lt(low, c.peakMin));
    su = u;
    sv = v;
    ScaleChromaLanes<L, kMethod>(ChromaFactorLanes<L>(L::Sub(c.peakMin, low), chroma, c), w, su,
                                 sv);
    u = L::Select(below, su, u);
    v = L::Select(below, sv, v);
    chromaMoved = L::Or(above, below);
  }

  if constexpr (kAxis == ReductionAxis::kSmartLimit) {
    const M outside = L::Or(L::Gt(high, c.peakMax), L::Lt(low, c.peakMin));
    lumaMoved = outside;
    chromaMoved = outside;
    // SmartLimit.
    const F overshoot = L::Select(L::Gt(high, c.peakMax), L::Sub(high, c.peakMax), c.zero);
    const F undershoot = L::Select(L::Gt(c.peakMin, low), L::Sub(c.peakMin, low), c.zero);
    const M over = L::Gt(overshoot, c.zero);
    const M under = L::Gt(undershoot, c.zero);
    const M corrects = L::Or(over, under);
    const YellowDecision<L> hue = DecideYellow<L>(u, v);
    const F lumaShare =
        L::Select(hue.yellow, L::Set(kYellowShares.lumaShare), L::Set(kOtherShares.lumaShare));
    const F chromaShare =
        L::Select(hue.yellow, L::Set(kYellowShares.chromaShare), L::Set(kOtherShares.chromaShare));
    // SplitExcess: the undershoot's correction replaces the overshoot's.
    const F excess = L::Select(under, undershoot, overshoot);
    const M noChroma = L::Eq(chroma, c.zero);
    const F r = L::Sub(c.one, L::Div(L::Mul(excess, chromaShare), chroma));
    F move = L::Select(L::Lt(r, L::Set(0.99f)), L::Mul(excess, lumaShare), excess);
    F scale = L::Select(L::Lt(r, c.zero), c.zero, r);
    move = L::Select(noChroma, excess, move);
    scale = L::Select(noChroma, c.one, scale);
    const F shift = L::Div(move, c.hundred);
    F ly = L::Select(under, L::Add(y, shift), L::Sub(y, shift));
    F lu = L::Mul(scale, u);
    F lv = L::Mul(scale, v);
    ly = L::Select(corrects, ly, y);
    lu = L::Select(corrects, lu, u);
    lv = L::Select(corrects, lv, v);
    // The shares matter only where an excess is split with some chroma.
    scalarLanes =
        L::Bits(L::And(L::And(outside, corrects), L::And(L::Not(noChroma), hue.undecided)));
    if constexpr (kMethod == ReductionMethod::kAll) {
      y = L::Select(outside, ly, y);
      u = L::Select(outside, lu, u);
      v = L::Select(outside, lv, v);
    } else {
      y = L::Select(outside, L::Add(y, L::Mul(L::Sub(ly, y), w.weight)), y);
      u = L::Select(outside, L::Add(u, L::Mul(L::Sub(lu, u), w.weight)), u);
      v = L::Select(outside, L::Add(v, L::Mul(L::Sub(lv, v), w.weight)), v);
    }
  }

  // What no step moved comes back bit for bit, a NaN that arrived included.
  constexpr float kNan = __builtin_bit_cast(float, kLimiterNanBits);
  const F nan = L::Set(kNan);
  y = L::Select(lumaMoved, L::Select(L::Ne(y, y), nan, y), y0);
  u = L::Select(chromaMoved, L::Select(L::Ne(u, u), nan, u), u0);
  v = L::Select(chromaMoved, L::Select(L::Ne(v, v), nan, v), v0);
  return scalarLanes;
}

// The group of L::kLanes pixels at in[i] into out[i] as it is.
template <class L, bool kStream>
[[gnu::always_inline]] inline void CopyGroup(const WorkingPixel* in, WorkingPixel* out,
                                             int32_t i) noexcept {
  if constexpr (kStream) {
    L::StreamCopyPixels(&in[i].v, &out[i].v);
  } else if (in != out) {
    L::CopyPixels(&in[i].v, &out[i].v);
  }
}

// One group of L::kLanes pixels from in[i] into out[i]: pixels inside every
// window the axis watches are copied as they are (the limiter changes
// nothing in them), the others limited. Returns whether the whole group was
// inside; `tryClear` asks for the test that can tell so without the square
// roots (worth it where the group before was inside, a waste on footage
// mostly outside).
template <class L, ReductionAxis kAxis, ReductionMethod kMethod, bool kStream>
[[gnu::always_inline]] inline bool LimitGroup(const WorkingPixel* in, WorkingPixel* out,
                                              int32_t i, const LimiterSettings& settings,
                                              const RowConstants<L>& c, bool tryClear) noexcept {
  using F = typename L::F;
  using M = typename L::M;
  F v, u, y, a;
  L::LoadPixels(&in[i].v, v, u, y, a);
  // MeasureSignal and the peaks.
  const F lumaPercent = L::Mul(y, c.hundred);
  F chroma = c.zero;
  F high = c.zero;
  F low = c.zero;
  M outside = L::NoLanes();
  if constexpr (kAxis == ReductionAxis::kLuma || kAxis == ReductionAxis::kChromaAndLuma) {
    outside = L::Or(L::Gt(lumaPercent, c.lumaMax), L::Lt(lumaPercent, c.lumaMin));
  }
  if constexpr (kAxis != ReductionAxis::kLuma) {
    const F cv = L::Mul(v, L::Set(kCompositeV));
    const F cu = L::Mul(u, L::Set(kCompositeU));
    const F power = L::Add(L::Mul(cv, cv), L::Mul(cu, cu));
    if (tryClear && c.clearTest && L::Bits(outside) == 0) {
      const F room = L::Min(L::Sub(c.peakMax, lumaPercent), L::Sub(lumaPercent, c.peakMin));
      const F w = L::Mul(room, c.clearScale);
      const M clear = L::And(L::Ge(room, c.clearFloor), L::Le(power, L::Mul(w, w)));
      if (L::Bits(clear) == (uint32_t{1} << L::kLanes) - 1) {
        CopyGroup<L, kStream>(in, out, i);
        return true;
      }
    }
    chroma = L::Mul(L::Sqrt(power), c.hundred);
    high = L::Add(chroma, lumaPercent);
    low = L::Sub(lumaPercent, chroma);
    outside = L::Or(outside, L::Or(L::Gt(high, c.peakMax), L::Lt(low, c.peakMin)));
  }
  if (L::Bits(outside) == 0) {
    CopyGroup<L, kStream>(in, out, i);
    return true;
  }

  const uint32_t scalarLanes =
      LimitLanes<L, kAxis, kMethod>(v, u, y, lumaPercent, chroma, high, low, c);
  if (scalarLanes == 0) {
    if constexpr (kStream) {
      L::StreamPixels(&out[i].v, v, u, y, a);
    } else {
      L::StorePixels(&out[i].v, v, u, y, a);
    }
    return false;
  }
  // The group is put together aside and stored whole, the same way as the
  // others: the scalar pixels read the arriving ones (`out` may be `in`),
  // and a line written past the caches gets no ordinary store.
  WorkingPixel group[L::kLanes];
  L::StorePixels(&group[0].v, v, u, y, a);
  for (int32_t lane = 0; lane < L::kLanes; ++lane) {
    if ((scalarLanes >> lane) & 1u) {
      const int32_t p = L::PixelOfLane(lane);
      LimitRowScalar(in + i + p, group + p, 1, settings);
    }
  }
  if constexpr (kStream) {
    L::StreamCopyPixels(&group[0].v, &out[i].v);
  } else {
    L::CopyPixels(&group[0].v, &out[i].v);
  }
  return false;
}

// A row a group at a time: `group(at, stream)` takes the group at pixel `at`
// (`stream` a std::bool_constant: whether to write it with streaming
// stores), `pixels(at, n)` the n odd pixels at either end.
template <class L, class Group, class Pixels>
[[gnu::always_inline]] inline void WalkRow(const WorkingPixel* in, WorkingPixel* out,
                                           int32_t count, RowStores stores, Group&& group,
                                           Pixels&& pixels) noexcept {
  constexpr int32_t kLanes = L::kLanes;
  constexpr uintptr_t kGroupBytes = kLanes * sizeof(WorkingPixel);
  int32_t first = 0;
  const auto outAddress = reinterpret_cast<uintptr_t>(out);
  // A load waits long on a streaming store shortly before it to the same
  // offset in a page (the processor tells them apart by that offset alone).
  // Where the output lies a little ahead of the input in its page, the next
  // groups' pixels lie at the offsets just streamed to: such a row is
  // written the ordinary way.
  const uintptr_t ahead = (outAddress - reinterpret_cast<uintptr_t>(in)) % kPageBytes;
  const bool stream = stores == RowStores::kStreaming && outAddress % sizeof(WorkingPixel) == 0 &&
                      (ahead == 0 || ahead > 2 * kGroupBytes + kCacheLineBytes);
  if (stream && outAddress % kCacheLineBytes != 0) {
    // The pixels before the first whole cache line: streaming stores write
    // whole lines only, and the line they share with whatever lies before
    // the row is written the ordinary way.
    const auto head = static_cast<int32_t>(
        (kCacheLineBytes - outAddress % kCacheLineBytes) / sizeof(WorkingPixel));
    first = head < count ? head : count;
    pixels(0, first);
  }
  const int32_t groups = (count - first) / kLanes;
  const int32_t end = first + groups * kLanes;
  if (stream) {
    // A frame this large comes from memory: each group's input is asked for
    // a page ahead. The row is walked in order, as one stream: walked as its
    // two halves side by side (more input on its way at once), a 1080p frame
    // where every group is limited took twice as long on AMD's Zen 5, whose
    // own prefetch follows one stream well, and one mostly legal a third
    // longer.
    for (int32_t at = first; at < end; at += kLanes) {
      const uintptr_t next = reinterpret_cast<uintptr_t>(in + at) + kPageBytes;
      for (uintptr_t line = 0; line < kGroupBytes; line += kCacheLineBytes) {
        __builtin_prefetch(reinterpret_cast<const void*>(next + line));
      }
      group(at, std::true_type{});
    }
    L::FenceStreams();
  } else {
    for (int32_t at = first; at < end; at += kLanes) {
      group(at, std::false_type{});
    }
  }
  if (end < count) {
    pixels(end, count - end);
  }
}

// The row kernel on lanes.
template <class L, ReductionAxis kAxis, ReductionMethod kMethod>
void LimitRowLanes(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                   const LimiterSettings& settings, float tonalDivisor, RowStores stores) noexcept {
  const RowConstants<L> c(settings, kAxis == ReductionAxis::kSmartLimit, tonalDivisor);
  bool lastInside = true;
  WalkRow<L>(
      in, out, count, stores,
      // Inlined into both loops: called, the group would reload the row's
      // constants and realign the stack every time.
      [&](int32_t at, auto stream) __attribute__((always_inline)) {
        lastInside = LimitGroup<L, kAxis, kMethod, decltype(stream)::value>(in, out, at, settings,
                                                                            c, lastInside);
      },
      [&](int32_t at, int32_t n) { LimitRowScalar(in + at, out + at, n, settings); });
}

// A row passed through as it is (`out` may be `in`).
template <class L>
void CopyRowLanes(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                  RowStores stores) noexcept {
  if (in == out) {
    return;
  }
  WalkRow<L>(
      in, out, count, stores,
      [&](int32_t at, auto stream) {
        if constexpr (decltype(stream)::value) {
          L::StreamCopyPixels(&in[at].v, &out[at].v);
        } else {
          L::CopyPixels(&in[at].v, &out[at].v);
        }
      },
      [&](int32_t at, int32_t n) {
        for (int32_t i = at; i < at + n; ++i) {
          out[i] = in[i];
        }
      });
}

// The kernel of one instruction set for the settings' axis and method, from
// that set's table; an axis or method the limiter does not know passes the
// row through.
template <class L>
[[gnu::always_inline]] inline void LimitRowWith(const LimitRowKernelTable& kernels,
                                                const WorkingPixel* in, WorkingPixel* out,
                                                int32_t count, const LimiterSettings& settings,
                                                float tonalDivisor, RowStores stores) noexcept {
  const auto axis = static_cast<uint32_t>(settings.reductionAxis) - 1u;
  const auto method = static_cast<uint32_t>(settings.reductionMethod) - 1u;
  if (axis >= static_cast<uint32_t>(kReductionAxisCount) ||
      method >= static_cast<uint32_t>(kReductionMethodCount)) {
    CopyRowLanes<L>(in, out, count, stores);
    return;
  }
  kernels.kernels[axis][method](in, out, count, settings, tonalDivisor, stores);
}

}  // namespace limiter_lanes
