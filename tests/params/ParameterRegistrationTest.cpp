// Parameter setup as the host sees it: the nineteen records, their texts, the
// group call's place, and what happens when the host refuses something.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ExpectedParameters.h"
#include "FakeParameterHost.h"
#include "params/ParameterCommands.h"

namespace {

// The record the host should receive, with the text pointers left null: the
// host keeps its own copies of the texts they point to.
ParameterDefinition ExpectedRecord(const ExpectedParameter& e) {
  ParameterDefinition d;
  std::memset(&d, 0, sizeof d);
  d.identifier = e.index;
  d.parameterType = e.type;
  std::strcpy(d.name, e.name);
  d.parameterFlags = e.parameterFlags;
  if (e.type == kParamTypePopup) {
    d.valueArea.popup.value = e.defaultChoice;
    d.valueArea.popup.choiceCount = e.choiceCount;
    d.valueArea.popup.defaultChoice = e.defaultChoice;
  } else if (e.type == kParamTypeFloatSlider) {
    FloatSliderValue& s = d.valueArea.slider;
    s.value = e.defaultValue;
    s.validMin = s.sliderMin = e.minimum;
    s.validMax = s.sliderMax = e.maximum;
    s.defaultValue = e.defaultValue;
    s.precision = 2;
    s.displayFlags = e.displayFlags;
    s.sliderFlags = e.sliderFlags;
    s.responseTolerance = 0.05f;
    s.responseExponent = 1.0f;
  }
  return d;
}

std::vector<int> LookedUpIndices(const std::vector<std::string>& log) {
  std::vector<int> indices;
  for (const std::string& entry : log) {
    if (entry.rfind("lookup ", 0) == 0) {
      indices.push_back(std::stoi(entry.substr(7)));
    }
  }
  return indices;
}

int CountAdds(const std::vector<std::string>& log) {
  return static_cast<int>(std::count_if(log.begin(), log.end(), [](const std::string& entry) {
    return entry.rfind("add ", 0) == 0;
  }));
}

constexpr int32_t kUntouchedCount = -7;

class ParameterRegistration : public ::testing::Test {
 protected:
  HostError Register() {
    host_.output().parameterCount = kUntouchedCount;
    return RegisterParameters(&host_.input(), &host_.output(), nullptr, nullptr);
  }
  FakeParameterHost host_;
};

TEST_F(ParameterRegistration, DefinesTheNineteenParametersFieldByField) {
  ASSERT_EQ(Register(), kHostErrNone);
  EXPECT_EQ(host_.output().parameterCount, 20);
  ASSERT_EQ(host_.definitions.size(), kExpectedParameters.size());

  for (size_t i = 0; i < kExpectedParameters.size(); ++i) {
    const ExpectedParameter& e = kExpectedParameters[i];
    const ParameterDefinition& got = host_.definitions[i];
    SCOPED_TRACE("parameter " + std::to_string(e.index) + " \"" + e.name + "\"");
    EXPECT_EQ(got.identifier, e.index);
    EXPECT_EQ(got.parameterType, e.type);
    EXPECT_STREQ(got.name, e.name);
    EXPECT_EQ(got.parameterFlags, e.parameterFlags);
    EXPECT_EQ(got.interfaceFlags, 0u);
    EXPECT_EQ(host_.labels[i], e.detail != nullptr ? e.detail : "");
    if (e.type == kParamTypePopup) {
      EXPECT_EQ(got.valueArea.popup.choiceCount, e.choiceCount);
      EXPECT_EQ(got.valueArea.popup.value, e.defaultChoice);
      EXPECT_EQ(got.valueArea.popup.defaultChoice, e.defaultChoice);
    }
    if (e.type == kParamTypeFloatSlider) {
      const FloatSliderValue& s = got.valueArea.slider;
      EXPECT_EQ(s.validMin, e.minimum);
      EXPECT_EQ(s.sliderMin, e.minimum);
      EXPECT_EQ(s.validMax, e.maximum);
      EXPECT_EQ(s.sliderMax, e.maximum);
      EXPECT_EQ(s.value, e.defaultValue);
      EXPECT_EQ(s.defaultValue, e.defaultValue);
      EXPECT_EQ(s.precision, 2);
      EXPECT_EQ(s.displayFlags, e.displayFlags);
      EXPECT_EQ(s.sliderFlags, e.sliderFlags);
      EXPECT_EQ(s.responseTolerance, 0.05f);
      EXPECT_EQ(s.useResponseExponent, 0);
      EXPECT_EQ(s.responseExponent, 1.0f);
    }
    // Every byte the type leaves unused is 0: nothing carries over from the
    // parameter before (flags 0x2 -> 0, 0x42 -> 0x40, 0x20 -> 0, slider flag 1 -> 0).
    const ParameterDefinition expected = ExpectedRecord(e);
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0);
  }
}

TEST_F(ParameterRegistration, LooksUpTextsInOrderAndCallsTheGroupSuiteAfterTheThirteenthAdd) {
  ASSERT_EQ(Register(), kHostErrNone);
  const std::vector<int> expectedLookups = {22, 1,  2,  3,  4,  11, 12, 5,  6,  7, 8,
                                            9,  10, 13, 14, 15, 22, 18, 19, 20, 21};
  EXPECT_EQ(LookedUpIndices(host_.log), expectedLookups);

  const auto group = std::find(host_.log.begin(), host_.log.end(), "group -1 3");
  ASSERT_NE(group, host_.log.end());
  EXPECT_EQ(std::count(host_.log.begin(), host_.log.end(), "group -1 3"), 1);
  EXPECT_EQ(*(group - 1), "add 13 at -1");
  EXPECT_EQ(CountAdds({host_.log.begin(), group}), 13);
  EXPECT_EQ(host_.log.front(), "acquire PF Group Param Suite 1");
  EXPECT_EQ(host_.log.back(), "release PF Group Param Suite 1");
  EXPECT_EQ(host_.heldSuites, 0);
}

TEST_F(ParameterRegistration, AFailedAddStopsAtOnceWithTheHostsCode) {
  for (const int failAt : {1, 2, 13, 14, 19}) {
    SCOPED_TRACE("add " + std::to_string(failAt) + " fails");
    FakeParameterHost host;
    host.addFailAt = failAt;
    host.addError = 7;
    host.output().parameterCount = kUntouchedCount;
    EXPECT_EQ(RegisterParameters(&host.input(), &host.output(), nullptr, nullptr), 7);
    EXPECT_EQ(host.definitions.size(), static_cast<size_t>(failAt - 1));
    EXPECT_EQ(CountAdds(host.log), failAt);  // nothing after the failed one is attempted
    EXPECT_EQ(host.output().parameterCount, kUntouchedCount);
    EXPECT_EQ(host.heldSuites, 0);
    EXPECT_EQ(host.log.back(), "release PF Group Param Suite 1");
  }
}

TEST_F(ParameterRegistration, AFailedGroupCallLeavesThirteenDefined) {
  host_.groupError = 9;
  EXPECT_EQ(Register(), 9);
  EXPECT_EQ(host_.definitions.size(), 13u);
  EXPECT_EQ(CountAdds(host_.log), 13);
  EXPECT_EQ(host_.output().parameterCount, kUntouchedCount);
  EXPECT_EQ(host_.heldSuites, 0);
  EXPECT_EQ(host_.log.back(), "release PF Group Param Suite 1");
}

TEST_F(ParameterRegistration, WithoutTheGroupSuiteNothingIsDefined) {
  host_.unavailableSuites.insert(kGroupParamSuiteName);
  EXPECT_EQ(Register(), kHostErrSuiteUnavailable);
  EXPECT_EQ(host_.log, std::vector<std::string>{"acquire PF Group Param Suite 1"});
  EXPECT_EQ(host_.output().parameterCount, kUntouchedCount);
  EXPECT_NE(host_.output().outputFlags & kOutputFlagShowMessage, 0u);
  EXPECT_STREQ(host_.output().messageText, "Not able to acquire VXFX Suite.");
}

TEST_F(ParameterRegistration, ChoiceCountsDoNotDependOnTheTranslatedEntries) {
  host_.translations[3] = "Links|Rechts|Oben";  // one entry more
  host_.translations[12] = "Luma";              // three fewer
  host_.translations[14] = "";                  // none at all
  ASSERT_EQ(Register(), kHostErrNone);
  struct Case {
    int index;
    int16_t count;
    const char* entries;
  };
  for (const Case& c : {Case{2, 2, "Links|Rechts|Oben"}, Case{4, 4, "Luma"}, Case{11, 5, ""}}) {
    SCOPED_TRACE("popup " + std::to_string(c.index));
    EXPECT_EQ(host_.definitions[c.index - 1].valueArea.popup.choiceCount, c.count);
    EXPECT_EQ(host_.labels[c.index - 1], c.entries);
  }
}

TEST_F(ParameterRegistration, LongTranslationsAreCutInTheNameOnly) {
  const std::string forty(40, 'n');
  const std::string longLabel(300, 'l');
  host_.translations[22] = forty;  // name of the checkbox and of the inner group
  host_.translations[5] = forty;   // Luma Min
  host_.translations[1] = longLabel;
  ASSERT_EQ(Register(), kHostErrNone);
  EXPECT_LE(*std::max_element(host_.copiedTextLengths.begin(), host_.copiedTextLengths.end()), 31u);
  for (const int index : {1, 5, 13}) {
    SCOPED_TRACE("parameter " + std::to_string(index));
    const ParameterDefinition& got = host_.definitions[index - 1];
    EXPECT_EQ(std::string(got.name), forty.substr(0, 31));
    // The fields after the name are intact.
    EXPECT_EQ(got.parameterFlags, kExpectedParameters[index - 1].parameterFlags);
    EXPECT_EQ(got.reserved, 0u);
  }
  EXPECT_EQ(host_.labels[0], longLabel);  // the label keeps its full length
}

TEST_F(ParameterRegistration, NoTextAtAllReadsAsAnEmptyText) {
  host_.missingTexts = {22, 1, 3, 11};
  ASSERT_EQ(Register(), kHostErrNone);
  EXPECT_STREQ(host_.definitions[0].name, "");
  EXPECT_EQ(host_.labels[0], "");
  EXPECT_EQ(host_.labels[1], "");
  EXPECT_STREQ(host_.definitions[3].name, "");
  EXPECT_EQ(host_.definitions[1].valueArea.popup.choiceCount, 2);
}

TEST_F(ParameterRegistration, WithoutTheGlobalBlockNothingIsAcquired) {
  void* noBlock = nullptr;
  host_.input().globalHandle = &noBlock;
  EXPECT_EQ(Register(), kHostErrBadInput);
  host_.input().globalHandle = nullptr;
  EXPECT_EQ(Register(), kHostErrBadInput);
  EXPECT_TRUE(host_.log.empty());
  EXPECT_EQ(host_.output().parameterCount, kUntouchedCount);
}

}  // namespace
