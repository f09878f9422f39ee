// Written pictures judged as written and made again where the encoder put
// them outside what they must hold: the tries of a group on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tools/media/GroupRetry.h"

namespace vltool {
namespace {

TEST(GroupRetry, WindowsLeftArePulledInByTheExcursionAndACode) {
  struct Case {
    const char* name;
    std::vector<double> before;
    WrittenVerdict verdict;
    std::vector<double> pulled;
  };
  const Case cases[] = {
      {"first try", {}, {{3.0, -2.0}, 1.0}, {4.0, 0.0}},
      {"again, on the other side", {4.0, 0.0}, {{0.0, 0.5}, 0.25}, {4.0, 0.75}},
      {"both sides", {1.0, 1.0}, {{2.0, 2.0}, 1.0}, {4.0, 4.0}},
      {"a window the judge could not tell", {}, {{NAN}, 1.0}, {1.0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PulledIn(c.before, c.verdict), c.pulled) << c.name;
  }
  EXPECT_TRUE(WrittenVerdict{}.Passes());
  EXPECT_TRUE((WrittenVerdict{{0.0, -1.0}, 1.0}).Passes());
  EXPECT_FALSE((WrittenVerdict{{NAN}, 1.0}).Passes());
}

// A group of three whose second picture fails by `excess` at first: each
// try is handed the pulls so far and says which pictures pass.
TEST(GroupRetry, TriesStopAtThePassingOneAndKeepTheBestOtherwise) {
  const WrittenVerdict pass{{-1.0}, 1.0};
  const WrittenVerdict fail{{2.0}, 1.0};
  struct Case {
    const char* name;
    std::vector<std::vector<WrittenVerdict>> tries;  // what each try judges
    int kept;
    std::vector<bool> passes;
    int made;  // tries asked for
  };
  const Case cases[] = {
      {"second try passes", {{pass, fail, pass}, {pass, pass, pass}}, 2, {true, true, true}, 2},
      {"never passes: the later of the best", {{pass, fail, fail}, {pass, fail, pass},
                                                {pass, fail, pass}}, 3, {true, false, true}, 3},
      {"every try worse: the first writing", {{fail, fail, pass}, {fail, fail, fail},
                                               {fail, fail, pass}}, 0, {true, false, true}, 3},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::vector<double>>> pulls;
    int made = 0;
    const GroupSettlement settled = RetryGroup(
        {pass, fail, pass}, [&](const std::vector<std::vector<double>>& p, int attempt) {
          EXPECT_EQ(attempt, made + 1) << c.name;
          pulls.push_back(p);
          return c.tries[static_cast<size_t>(made++)];
        });
    EXPECT_EQ(made, c.made) << c.name;
    EXPECT_EQ(settled.kept, c.kept) << c.name;
    EXPECT_EQ(settled.passes, c.passes) << c.name;
    // The whole group as far as what failed, further each time it fails again.
    EXPECT_EQ(pulls[0], (std::vector<std::vector<double>>{{3.0}, {3.0}, {3.0}})) << c.name;
    if (pulls.size() > 1 && !c.tries[0][1].Passes()) {
      EXPECT_EQ(pulls[1][1], std::vector<double>{6.0}) << c.name;
      EXPECT_EQ(pulls[1][0], std::vector<double>{6.0}) << c.name;
    }
  }
}

}  // namespace
}  // namespace vltool
