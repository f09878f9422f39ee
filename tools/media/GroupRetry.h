// Written pictures made again until each holds what it is judged on: the
// verdict of a written picture, how far a picture made again has its ranges
// pulled in, and the tries of one group of pictures (a picture alone for an
// intra-only codec, a group of pictures from one key picture to the next for
// a long-GOP one). Plain values only: the video job does the making, the
// encoding and the judging.
#pragma once

#include <functional>
#include <vector>

namespace vltool {

// How a written picture stands against what it must hold: by how much it is
// outside each window it is judged on, in the judge's own unit (say percent,
// or code values); 0 or less is inside. The windows are the judge's, one
// entry each, in the same order on every picture (a low and a high bound are
// two windows).
struct WrittenVerdict {
  std::vector<double> beyond;  // empty: nothing judged, passes
  double code = 1.0;           // one code value in that unit
  bool Passes() const;
};

// Tries after the first writing before a picture is named as failing.
constexpr int kMostTries = 3;

// How far each window is pulled in for the picture made again, from how far
// it was pulled in for the picture judged (`before`, empty: not at all) and
// that picture's verdict: each window it left by what the encoder added
// there plus a code value, the others as they were.
std::vector<double> PulledIn(const std::vector<double>& before, const WrittenVerdict& verdict);

// The group made again, try `attempt` (1..kMostTries), each picture i with
// its ranges pulled in by pulls[i] (empty: as first made); returns the
// verdicts of the pictures as written that time, in the same order.
using GroupAttempt =
    std::function<std::vector<WrittenVerdict>(const std::vector<std::vector<double>>& pulls,
                                              int attempt)>;

// What became of a group.
struct GroupSettlement {
  int kept = 0;  // the try whose pictures stand in the file; 0: those first written
  std::vector<bool> passes;  // by picture, as kept
  int Failing() const;
};

// Whether a try with `failing` pictures failing stands in for the best one
// before it, with `keptFailing`: the later on a tie.
bool TryIsKept(int failing, int keptFailing);

// The group's pictures as first written, pulled in by `firstPulls` (by
// picture; empty: not at all), judged `first`: made again while any
// fails, at most kMostTries times, a picture that failed pulled in further
// each time and every picture of the group at least as far as the one that
// failed furthest. Stops at the first try on which every picture passes; after the
// last, keeps the try with the fewest failing pictures, as TryIsKept says.
GroupSettlement RetryGroup(const std::vector<WrittenVerdict>& first,
                           const std::vector<std::vector<double>>& firstPulls,
                           const GroupAttempt& attempt);

// How far the pictures about to be made are pulled in ahead, so that they
// need no try: widened to what a failing picture (pulled in by `pulled`)
// would be made again with, as PulledIn says.
void WidenMargin(std::vector<double>& margin, const std::vector<double>& pulled,
                 const WrittenVerdict& verdict);
// Narrowed after a group whose pictures all passed as first written, with
// `room` (by window, the least any of them had inside) to spare beyond two
// code values: by a quarter of what is spared, so that it settles slowly
// where the encoder's excursions need it rather than swinging back to a
// failing group.
void NarrowMargin(std::vector<double>& margin, const std::vector<double>& room, double code);

}  // namespace vltool
