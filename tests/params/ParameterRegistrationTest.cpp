// Parameter setup as the host sees it: the nineteen records, their texts, the
// group call's place, and what happens when the host refuses something.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ExpectedParameters.h"
#include "ParameterModuleTest.h"

namespace {

using simhost::HostCall;

// The record the host should keep, text pointers aside (they name the host's
// own copies of the texts).
ParameterDefinition ExpectedRecord(const ExpectedParameter& e) {
  ParameterDefinition d;
  // memset rather than an empty initializer, because SameBytes compares padding too, and only
  // clearing the raw bytes sets that to 0.
  std::memset(&d, 0, sizeof d);
  d.identifier = e.index;
  d.parameterType = e.type;
  // Copies no terminator, as the cleared record already has zeros behind the name. The longest
  // name in the table, Tonal Range Definition, takes 22 bytes.
  std::memcpy(d.name, e.name, std::strlen(e.name));
  d.parameterFlags = e.parameterFlags;
  // Checkboxes and groups have no branch: their value area is expected to be all zero once the
  // label pointer is cleared.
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
    // useResponseExponent stays 0 from the memset, so the exponent is expected to be filled in but
    // not switched on.
    s.responseExponent = 1.0f;
  }
  return d;
}

// The text a checkbox or popup record points to, and the record with that
// pointer cleared.
std::string DetailText(ParameterDefinition& d) {
  // Changes the record it is given. The pointer must be cleared before SameBytes runs, since
  // ExpectedRecord leaves it null while the host's record points to its own copy of the text.
  const char** text = nullptr;
  if (d.parameterType == kParamTypeCheckbox) {
    text = &d.valueArea.checkbox.labelText;
  } else if (d.parameterType == kParamTypePopup) {
    text = &d.valueArea.popup.choicesText;
  }
  if (text == nullptr) {
    return {};
  }
  // A visible marker keeps a null pointer from passing as an empty text.
  std::string detail = *text != nullptr ? *text : "(null)";
  *text = nullptr;
  return detail;
}

// A count that setup would not report, so finding it afterwards proves that a failed setup left
// parameterCount alone.
constexpr int32_t kUntouchedCount = -7;

class ParameterRegistration : public ParameterModuleTest {
 protected:
  HostError Register() {
    // Set again before each setup, so a loop over several failures doesn't see a count left by an
    // earlier round.
    host_.output().parameterCount = kUntouchedCount;
    return host_.ParameterSetup();
  }

  // The suite and definition calls in order, as "add <index>" and call names.
  std::vector<std::string> DefiningCalls() const {
    std::vector<std::string> names;
    for (const HostCall& call : host_.calls()) {
      if (call.name == "addParameter" || call.name == "defineGroup" ||
          call.name == "acquireSuite" || call.name == "releaseSuite") {
        // For an add, args[2] is the parameter's index and args[0] the requested position. Lookups
        // and text copies are filtered out, so the lists compare only the order of suite and
        // definition calls.
        names.push_back(call.name == "addParameter" ? "add " + std::to_string(call.args[2])
                                                    : call.name);
      }
    }
    return names;
  }

  // The calls expected when lastAdd is the last add attempted, whether it succeeded or not: 2
  // gives acquireSuite, add 1, add 2, releaseSuite. The group call is left out, and callers insert
  // it where they expect it.
  std::vector<std::string> AddsThenRelease(int lastAdd) const {
    std::vector<std::string> names = {"acquireSuite"};
    for (int index = 1; index <= lastAdd; ++index) {
      names.push_back("add " + std::to_string(index));
    }
    names.push_back("releaseSuite");
    return names;
  }
};

TEST_F(ParameterRegistration, DefinesTheNineteenParametersFieldByField) {
  ASSERT_EQ(Register(), kHostErrNone);
  // One more than the nineteen adds: indices start at 1, and the count takes in slot 0 as well.
  EXPECT_EQ(host_.output().parameterCount, 20);
  // Has to be an assertion that stops the test, as the loop below subscripts definitions() by the
  // table's size.
  ASSERT_EQ(host_.definitions().size(), kExpectedParameters.size());

  for (size_t i = 0; i < kExpectedParameters.size(); ++i) {
    const ExpectedParameter& e = kExpectedParameters[i];
    // A copy, because DetailText will clear its text pointer.
    ParameterDefinition got = host_.definitions()[i];
    SCOPED_TRACE("parameter " + std::to_string(e.index) + " \"" + e.name + "\"");
    EXPECT_EQ(got.identifier, e.index);
    EXPECT_EQ(got.parameterType, e.type);
    EXPECT_STREQ(got.name, e.name);
    EXPECT_EQ(got.parameterFlags, e.parameterFlags);
    EXPECT_EQ(got.interfaceFlags, 0u);  // every parameter starts visible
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
    EXPECT_EQ(DetailText(got), e.detail != nullptr ? e.detail : "");
    // Every byte the type leaves unused is 0, so nothing carries over from the
    // parameter before (0x2 -> 0, 0x42 -> 0x40, 0x20 -> 0, slider flag 1 -> 0).
    EXPECT_TRUE(SameBytes(got, ExpectedRecord(e)));
  }
}

TEST_F(ParameterRegistration, LooksUpTextsInOrderAndGroupsRightAfterTheThirteenthAdd) {
  ASSERT_EQ(Register(), kHostErrNone);
  std::vector<int64_t> lookups;
  for (const HostCall& call : host_.CallsNamed("lookupString")) {
    lookups.push_back(call.args[0]);
  }
  // String numbers, not parameter indices. Each parameter asks for its name and then, for a
  // checkbox or popup, its label or entries: 22 and 1 for the first, 2 and 3 for Layout. Number 22
  // comes twice because the checkbox and the inner group share a name. The two group ends ask for
  // nothing, so 17 names and 4 details make 21 lookups.
  const std::vector<int64_t> expectedLookups = {22, 1,  2,  3,  4,  11, 12, 5,  6,  7, 8,
                                                9,  10, 13, 14, 15, 22, 18, 19, 20, 21};
  EXPECT_EQ(lookups, expectedLookups);

  std::vector<std::string> expected = AddsThenRelease(19);
  expected.insert(expected.begin() + 14, "defineGroup");  // after acquire and 13 adds
  EXPECT_EQ(DefiningCalls(), expected);
  const std::vector<HostCall> group = host_.CallsNamed("defineGroup");
  ASSERT_EQ(group.size(), 1u);
  EXPECT_EQ(group[0].args, (std::vector<int64_t>{-1, 3}));
  for (const HostCall& add : host_.CallsNamed("addParameter")) {
    EXPECT_EQ(add.args[0], -1) << "position of parameter " << add.args[2];
  }
  EXPECT_EQ(host_.CallsNamed("acquireSuite")[0].text, kGroupParamSuiteName);
  EXPECT_EQ(host_.heldSuites(), 0);
}

TEST_F(ParameterRegistration, AFailedAddStopsAtOnceWithTheHostsCode) {
  // The first two adds, the adds on either side of the group call, and the last one.
  for (const int failAt : {1, 2, 13, 14, 19}) {
    SCOPED_TRACE("add " + std::to_string(failAt) + " fails");
    host_.ClearCalls();
    host_.faults().addParameterFailAt = failAt;
    // An arbitrary code that must come back unchanged, not turned into a general error.
    host_.faults().addParameterError = 7;
    EXPECT_EQ(Register(), 7);
    // The refused record is not kept, and the count covers this round alone: 12 when the 13th add
    // fails.
    EXPECT_EQ(host_.definitions().size(), static_cast<size_t>(failAt - 1));
    std::vector<std::string> expected = AddsThenRelease(failAt);
    // When the 13th add itself fails, setup ends before the group call; from the 14th on, the
    // group call has already been made.
    if (failAt > 13) {
      expected.insert(expected.begin() + 14, "defineGroup");
    }
    EXPECT_EQ(DefiningCalls(), expected);  // nothing after the failed add
    EXPECT_EQ(host_.output().parameterCount, kUntouchedCount);
    EXPECT_EQ(host_.heldSuites(), 0);
  }
}

TEST_F(ParameterRegistration, AFailedGroupCallLeavesThirteenDefined) {
  host_.faults().groupSuiteError = 9;
  EXPECT_EQ(Register(), 9);
  EXPECT_EQ(host_.definitions().size(), 13u);
  std::vector<std::string> expected = AddsThenRelease(13);
  // Just before releaseSuite: the suite has to be given back even when its own call fails.
  expected.insert(expected.end() - 1, "defineGroup");
  EXPECT_EQ(DefiningCalls(), expected);
  EXPECT_EQ(host_.output().parameterCount, kUntouchedCount);
  EXPECT_EQ(host_.heldSuites(), 0);
}

TEST_F(ParameterRegistration, WithoutTheGroupSuiteNothingIsDefined) {
  host_.faults().unavailableSuites.insert(kGroupParamSuiteName);
  EXPECT_EQ(Register(), kHostErrSuiteUnavailable);
  // No release, since nothing was acquired, and no lookupString, since texts are fetched only once
  // the suite is held. The printText call belongs to the message checked below.
  EXPECT_EQ(host_.CallNames(), (std::vector<std::string>{"acquireSuite", "printText"}));
  EXPECT_EQ(host_.output().parameterCount, kUntouchedCount);
  EXPECT_NE(host_.output().outputFlags & kOutputFlagShowMessage, 0u);
  EXPECT_STREQ(host_.output().messageText, "Not able to acquire VXFX Suite.");
  EXPECT_EQ(host_.heldSuites(), 0);
}

TEST_F(ParameterRegistration, ChoiceCountsDoNotDependOnTheTranslatedEntries) {
  host_.SetTranslation(3, "Links|Rechts|Oben");  // one entry more
  host_.SetTranslation(12, "Luma");              // three fewer
  host_.SetTranslation(14, "");                  // none at all
  ASSERT_EQ(Register(), kHostErrNone);
  struct Case {
    int index;
    int16_t count;
    const char* entries;
  };
  // String numbers and popup indices differ: string 3 feeds popup 2, string 12 popup 4 and string
  // 14 popup 11. Popup 2 keeps its count of 2 although its translated text has three entries.
  for (const Case& c : {Case{2, 2, "Links|Rechts|Oben"}, Case{4, 4, "Luma"}, Case{11, 5, ""}}) {
    SCOPED_TRACE("popup " + std::to_string(c.index));
    const PopupValue& popup = host_.definitions()[static_cast<size_t>(c.index - 1)].valueArea.popup;
    EXPECT_EQ(popup.choiceCount, c.count);
    EXPECT_STREQ(popup.choicesText, c.entries);
  }
}

TEST_F(ParameterRegistration, LongTranslationsAreCutInTheNameOnly) {
  const std::string forty(40, 'n');
  const std::string longLabel(300, 'l');
  host_.SetTranslation(22, forty);  // the name of the checkbox and of the inner group
  host_.SetTranslation(5, forty);   // Luma Min
  host_.SetTranslation(1, longLabel);
  ASSERT_EQ(Register(), kHostErrNone);
  for (const HostCall& copy : host_.CallsNamed("copyText")) {
    EXPECT_LE(copy.text.size(), 31u);  // the host's copy is never asked to run past the field
  }
  for (const int index : {1, 5, 13}) {
    SCOPED_TRACE("parameter " + std::to_string(index));
    const ParameterDefinition& got = host_.definitions()[static_cast<size_t>(index - 1)];
    // 31 characters and a terminator are what the name field takes, so the last nine of the forty
    // are dropped.
    EXPECT_EQ(std::string(got.name), forty.substr(0, 31));
    EXPECT_EQ(got.parameterFlags,
              kExpectedParameters[static_cast<size_t>(index - 1)].parameterFlags);
    // Along with the flags check above, this would show a name that had spilled over into other
    // fields of the record.
    EXPECT_EQ(got.reserved, 0u);
  }
  // The label travels by pointer instead of in a fixed field, so all 300 characters must arrive.
  EXPECT_EQ(host_.definitions()[0].valueArea.checkbox.labelText, longLabel);
}

TEST_F(ParameterRegistration, NoTextAtAllReadsAsAnEmptyText) {
  // In order: the name shared by the checkbox and the inner group, the checkbox label, the Layout
  // entries and the Reduction Axis name. Records are subscripted from 0, so d[3] is parameter 4.
  host_.faults().nullLookups = {22, 1, 3, 11};
  ASSERT_EQ(Register(), kHostErrNone);
  const std::vector<ParameterDefinition>& d = host_.definitions();
  EXPECT_STREQ(d[0].name, "");
  EXPECT_STREQ(d[0].valueArea.checkbox.labelText, "");
  EXPECT_STREQ(d[1].valueArea.popup.choicesText, "");
  EXPECT_EQ(d[1].valueArea.popup.choiceCount, 2);
  EXPECT_STREQ(d[3].name, "");
  // A neighbour whose text exists is unaffected, so one missing text does not end the setup.
  EXPECT_STREQ(d[4].name, "Luma Min");
}

TEST_F(ParameterRegistration, WithoutTheGlobalBlockNothingIsAcquired) {
  // No string table to name the parameters from: refused before anything is asked.
  simhost::TestHost fresh(module_.effectMain());
  EXPECT_EQ(fresh.Send(kCmdParameterSetup, fresh.parameterArray(), nullptr), kHostErrBadInput);
  void* emptyCell = nullptr;
  // The second way to lack a block: the handle is there, but the cell it points to is null.
  fresh.input().globalHandle = &emptyCell;
  EXPECT_EQ(fresh.Send(kCmdParameterSetup, fresh.parameterArray(), nullptr), kHostErrBadInput);
  EXPECT_TRUE(fresh.calls().empty());
  // Called directly, not through Send, so that the input record, and then the output record, can
  // itself be null.
  EXPECT_EQ(module_.effectMain()(kCmdParameterSetup, nullptr, &fresh.output(), nullptr, nullptr),
            kHostErrBadInput);
  EXPECT_EQ(module_.effectMain()(kCmdParameterSetup, &host_.input(), nullptr, nullptr, nullptr),
            kHostErrBadInput);
}

}  // namespace
