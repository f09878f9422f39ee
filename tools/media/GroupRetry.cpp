/*
 * Encodes a group of pictures again with stronger pulls until each one passes or the tries run
 * out, and keeps the try with the fewest failures. Each verdict says per entry how far a picture
 * lies beyond its limit; that excess is added to the pulls handed to the next attempt. Separate
 * helpers carry a margin along, widening it after a failure and narrowing it where there was room
 * to spare.
 */
#include "tools/media/GroupRetry.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace vltool {

bool WrittenVerdict::Passes() const {
  // NaN counts as outside: a judge that cannot tell has not passed the picture.
  return std::all_of(beyond.begin(), beyond.end(), [](double b) { return b <= 0.0; });
}

// Adds the excess plus one code to each failing entry: a pull of 2 with 3 beyond and a code of 1
// becomes 6. A NaN entry adds the code alone, so the pull still grows and stays a number.
std::vector<double> PulledIn(const std::vector<double>& before, const WrittenVerdict& verdict) {
  std::vector<double> pull = before;
  pull.resize(std::max(pull.size(), verdict.beyond.size()), 0.0);
  for (size_t w = 0; w < verdict.beyond.size(); ++w) {
    const double b = verdict.beyond[w];
    if (!(b <= 0.0)) {
      pull[w] += (b > 0.0 ? b : 0.0) + verdict.code;
    }
  }
  return pull;
}

int GroupSettlement::Failing() const {
  return static_cast<int>(std::count(passes.begin(), passes.end(), false));
}

// A tie goes to the later try.
bool TryIsKept(int failing, int keptFailing) { return failing <= keptFailing; }

namespace {

GroupSettlement SettlementOf(const std::vector<WrittenVerdict>& verdicts, int attempt) {
  GroupSettlement settled;
  settled.kept = attempt;
  for (const WrittenVerdict& v : verdicts) {
    settled.passes.push_back(v.Passes());
  }
  return settled;
}

}  // namespace

GroupSettlement RetryGroup(const std::vector<WrittenVerdict>& first,
                           const std::vector<std::vector<double>>& firstPulls,
                           const GroupAttempt& attempt) {
  GroupSettlement best = SettlementOf(first, 0);
  std::vector<WrittenVerdict> last = first;
  std::vector<std::vector<double>> pulls = firstPulls;
  // Pictures without a first pull start from an empty one, so pulls, verdicts and pictures share
  // one index.
  pulls.resize(first.size());
  for (int n = 1; n <= kMostTries && best.Failing() > 0; ++n) {
    // The pictures of a group are encoded again together, and the encoder
    // adds much the same to each where they are alike: every one is pulled
    // in at least as far as the one that failed furthest.
    std::vector<double> widest;
    for (size_t i = 0; i < pulls.size(); ++i) {
      if (!last[i].Passes()) {
        pulls[i] = PulledIn(pulls[i], last[i]);
      }
      widest.resize(std::max(widest.size(), pulls[i].size()), 0.0);
      for (size_t w = 0; w < pulls[i].size(); ++w) {
        widest[w] = std::max(widest[w], pulls[i][w]);
      }
    }
    for (std::vector<double>& pull : pulls) {
      pull.resize(widest.size(), 0.0);
      for (size_t w = 0; w < widest.size(); ++w) {
        pull[w] = std::max(pull[w], widest[w]);
      }
    }
    // The next pulls build on this latest try, even when an earlier one remains the best.
    last = attempt(pulls, n);
    if (last.size() != first.size()) {
      throw std::logic_error("a try of a group judged another number of pictures");
    }
    GroupSettlement now = SettlementOf(last, n);
    if (TryIsKept(now.Failing(), best.Failing())) {
      best = std::move(now);
    }
  }
  return best;
}

// Takes the larger of the margin and the pull the failed picture needed, not their sum, so
// repeating a failure does not pile up.
void WidenMargin(std::vector<double>& margin, const std::vector<double>& pulled,
                 const WrittenVerdict& verdict) {
  if (verdict.Passes()) {
    return;
  }
  const std::vector<double> needed = PulledIn(pulled, verdict);
  margin.resize(std::max(margin.size(), needed.size()), 0.0);
  for (size_t w = 0; w < needed.size(); ++w) {
    margin[w] = std::max(margin[w], needed[w]);
  }
}

// Gives back a quarter of the room left after two codes: margin 5, room 10 and code 1 spare 8,
// leaving 3. Entries without a room value stay as they are.
void NarrowMargin(std::vector<double>& margin, const std::vector<double>& room, double code) {
  for (size_t w = 0; w < margin.size() && w < room.size(); ++w) {
    const double spared = room[w] - 2.0 * code;
    if (spared > 0.0) {
      margin[w] = std::max(0.0, margin[w] - spared / 4.0);
    }
  }
}

}  // namespace vltool
