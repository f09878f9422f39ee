// The parameter-UI update: which limit windows each Reduction Axis shows, and
// that the host gets its records back untouched apart from the hidden bit.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ParameterModuleTest.h"
#include "limiter/ReductionChoices.h"

namespace {

constexpr uint32_t kHidden = kInterfaceFlagHidden;
// Bits of interfaceFlags the host may have set for its own reasons.
constexpr uint32_t kOtherBits = 0x80000401u;
constexpr std::array<int32_t, 6> kWindowIndices = {5, 6, 7, 8, 9, 10};

class ParameterVisibility : public ParameterModuleTest {
 protected:
  void SetUp() override {
    ParameterModuleTest::SetUp();
    ASSERT_EQ(host_.ParameterSetup(), kHostErrNone);
    host_.ClearCalls();
  }

  // Sends the update with records of our own, copied from the host's defined
  // parameters: half of the window sliders already hidden and all carrying
  // other bits, so that a window left as it was, or a copy that loses
  // anything, shows. Keeps what was sent in before_.
  HostError UpdateWith(int32_t axis) {  // the popup's number, known or not
    for (int32_t index = 0; index < kParamCount; ++index) {
      records_[Slot(index)] = host_.parameter(index);
      pointers_[Slot(index)] = &records_[Slot(index)];
    }
    for (const int32_t index : kWindowIndices) {
      records_[Slot(index)].interfaceFlags = kOtherBits | (index % 2 == 0 ? kHidden : 0u);
    }
    records_[kParamReductionAxis].valueArea.popup.value = axis;
    before_ = records_;
    return host_.Send(kCmdParameterUiUpdate, pointers_.data(), nullptr);
  }

  std::vector<int32_t> UpdatedIndices() const {
    std::vector<int32_t> indices;
    for (const simhost::ParameterUpdate& update : host_.parameterUpdates()) {
      indices.push_back(update.index);
    }
    return indices;
  }

  static size_t Slot(int32_t index) { return static_cast<size_t>(index); }

  std::array<ParameterDefinition, kParamCount> records_{};
  std::array<ParameterDefinition, kParamCount> before_{};
  std::array<ParameterDefinition*, kParamCount> pointers_{};
  const std::vector<int32_t> windows_{kWindowIndices.begin(), kWindowIndices.end()};
};

TEST_F(ParameterVisibility, EachAxisShowsItsWindowsAndHidesTheOthers) {
  struct Case {
    ReductionAxis axis;
    bool luma, chroma, signal;  // shown
  };
  using enum ReductionAxis;
  for (const Case& c :
       {Case{kLuma, true, false, false}, Case{kChroma, false, true, false},
        Case{kChromaAndLuma, true, true, false}, Case{kSmartLimit, false, false, true}}) {
    const auto axis = static_cast<int32_t>(c.axis);
    SCOPED_TRACE("axis " + std::to_string(axis));
    host_.ClearCalls();
    ASSERT_EQ(UpdateWith(axis), kHostErrNone);
    ASSERT_EQ(UpdatedIndices(), windows_);
    const bool shown[] = {c.luma, c.luma, c.chroma, c.chroma, c.signal, c.signal};
    const std::vector<simhost::ParameterUpdate> updates = host_.parameterUpdates();
    for (size_t i = 0; i < updates.size(); ++i) {
      const ParameterDefinition& sent = updates[i].definition;
      SCOPED_TRACE("parameter " + std::to_string(updates[i].index));
      EXPECT_EQ(sent.interfaceFlags & kHidden, shown[i] ? 0u : kHidden);
      // Everything but the hidden bit goes back as the host passed it.
      ParameterDefinition expected = before_[Slot(updates[i].index)];
      expected.interfaceFlags = (expected.interfaceFlags & ~kHidden) | (shown[i] ? 0u : kHidden);
      EXPECT_TRUE(SameBytes(sent, expected));
    }
    // The host's array is only read.
    for (int32_t index = 0; index < kParamCount; ++index) {
      EXPECT_TRUE(SameBytes(records_[Slot(index)], before_[Slot(index)])) << "record " << index;
    }
  }
}

TEST_F(ParameterVisibility, AnUnknownAxisHandsTheRecordsBackExactlyAsPassed) {
  for (const int32_t axis : {0, 5, -1}) {
    SCOPED_TRACE("axis " + std::to_string(axis));
    host_.ClearCalls();
    ASSERT_EQ(UpdateWith(axis), kHostErrNone);
    ASSERT_EQ(UpdatedIndices(), windows_);
    for (const simhost::ParameterUpdate& update : host_.parameterUpdates()) {
      EXPECT_TRUE(SameBytes(update.definition, before_[Slot(update.index)]))
          << "parameter " << update.index;
    }
  }
}

TEST_F(ParameterVisibility, AFreshEffectShowsOnlyTheSignalWindowAndSwitchingKeepsNoState) {
  // The host applies each update to its own records, as a real one does.
  const auto visible = [this] {
    std::vector<int32_t> shown;
    for (const int32_t index : kWindowIndices) {
      if ((host_.parameter(index).interfaceFlags & kHidden) == 0) {
        shown.push_back(index);
      }
    }
    return shown;
  };
  ASSERT_EQ(visible(), windows_);                      // all six visible until the first update
  ASSERT_EQ(host_.UpdateParameterUi(), kHostErrNone);  // default axis: Smart Limit
  EXPECT_EQ(visible(), (std::vector<int32_t>{9, 10}));
  host_.parameter(kParamReductionAxis).valueArea.popup.value =
      static_cast<int32_t>(ReductionAxis::kLuma);
  ASSERT_EQ(host_.UpdateParameterUi(), kHostErrNone);
  EXPECT_EQ(visible(), (std::vector<int32_t>{5, 6}));
  host_.parameter(kParamReductionAxis).valueArea.popup.value =
      static_cast<int32_t>(ReductionAxis::kSmartLimit);
  ASSERT_EQ(host_.UpdateParameterUi(), kHostErrNone);
  EXPECT_EQ(visible(), (std::vector<int32_t>{9, 10}));
}

TEST_F(ParameterVisibility, TheSuiteIsHeldOnlyAroundTheSixUpdates) {
  ASSERT_EQ(host_.UpdateParameterUi(), kHostErrNone);
  const std::vector<std::string> expected = {
      "acquireSuite",      "updateParameterUi", "updateParameterUi", "updateParameterUi",
      "updateParameterUi", "updateParameterUi", "updateParameterUi", "releaseSuite"};
  EXPECT_EQ(host_.CallNames(), expected);
  EXPECT_EQ(host_.calls().front().text, kParamUtilsSuiteName);
  EXPECT_EQ(host_.calls().front().args[0], kParamUtilsSuiteVersion);
  EXPECT_EQ(host_.heldSuites(), 0);
}

TEST_F(ParameterVisibility, WithoutTheSuiteNothingIsHandedBackAndTheCommandSucceeds) {
  host_.faults().unavailableSuites.insert(kParamUtilsSuiteName);
  EXPECT_EQ(host_.UpdateParameterUi(), kHostErrNone);
  EXPECT_EQ(host_.CallNames(), (std::vector<std::string>{"acquireSuite", "printText"}));
  EXPECT_NE(host_.output().outputFlags & kOutputFlagShowMessage, 0u);
  EXPECT_STREQ(host_.output().messageText, "Not able to acquire VXFX Suite.");
  EXPECT_EQ(host_.heldSuites(), 0);
}

TEST_F(ParameterVisibility, AMissingRecordOrArrayIsBadInputAndTouchesNothing) {
  const EffectMainFunction effectMain = module_.effectMain();
  ParameterDefinition** array = host_.parameterArray();
  EXPECT_EQ(effectMain(kCmdParameterUiUpdate, nullptr, &host_.output(), array, nullptr),
            kHostErrBadInput);
  EXPECT_EQ(effectMain(kCmdParameterUiUpdate, &host_.input(), nullptr, array, nullptr),
            kHostErrBadInput);
  EXPECT_EQ(host_.Send(kCmdParameterUiUpdate, nullptr, nullptr), kHostErrBadInput);
  for (const int32_t missing : {4, 5, 6, 7, 8, 9, 10}) {
    SCOPED_TRACE("record " + std::to_string(missing) + " missing");
    ParameterDefinition** withGap = host_.parameterArray();
    withGap[missing] = nullptr;
    EXPECT_EQ(host_.Send(kCmdParameterUiUpdate, withGap, nullptr), kHostErrBadInput);
  }
  EXPECT_TRUE(host_.calls().empty());
}

}  // namespace
