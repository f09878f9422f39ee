// The parameter-UI update: which limit windows each Reduction Axis shows, and
// that the host gets its records back untouched apart from the hidden bit.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FakeParameterHost.h"
#include "params/ParameterCommands.h"

namespace {

constexpr uint32_t kHidden = kInterfaceFlagHidden;
// Bits of interfaceFlags the host may have set for its own reasons.
constexpr uint32_t kOtherBits = 0x80000401u;

// The host's current records: each window slider carries distinct contents
// and a mix of flags, half of them hidden already, so that a copy which loses
// anything, or a window left as it was, shows.
class ParameterVisibility : public ::testing::Test {
 protected:
  ParameterVisibility() {
    for (int32_t index = 0; index < kParamCount; ++index) {
      ParameterDefinition& d = records_[static_cast<size_t>(index)];
      std::memset(&d, 0, sizeof d);
      d.identifier = index;
      d.parameterType = kParamTypeFloatSlider;
      std::snprintf(d.name, sizeof d.name, "slider %d", index);
      d.valueArea.slider.value = 1.5 * index;
      d.interfaceFlags = kOtherBits | (index % 2 == 0 ? kHidden : 0u);
      pointers_[static_cast<size_t>(index)] = &d;
    }
    records_[kParamReductionAxis].parameterType = kParamTypePopup;
    records_[kParamReductionAxis].valueArea.popup.choiceCount = 4;
  }

  HostError Update(int32_t axis) {
    records_[kParamReductionAxis].valueArea.popup.value = axis;
    before_ = records_;
    return UpdateParameterVisibility(&host_.input(), &host_.output(), pointers_.data(), nullptr);
  }

  std::vector<int32_t> UpdatedIndices() const {
    std::vector<int32_t> indices;
    for (const auto& update : host_.updates) {
      indices.push_back(update.index);
    }
    return indices;
  }

  FakeParameterHost host_;
  std::array<ParameterDefinition, kParamCount> records_{};
  std::array<ParameterDefinition, kParamCount> before_{};
  std::array<ParameterDefinition*, kParamCount> pointers_{};
};

const std::vector<int32_t> kWindowIndices = {5, 6, 7, 8, 9, 10};

TEST_F(ParameterVisibility, EachAxisShowsItsWindowsAndHidesTheOthers) {
  struct Case {
    int32_t axis;
    bool luma, chroma, signal;  // shown
  };
  for (const Case& c : {Case{1, true, false, false}, Case{2, false, true, false},
                        Case{3, true, true, false}, Case{4, false, false, true}}) {
    SCOPED_TRACE("axis " + std::to_string(c.axis));
    host_.updates.clear();
    ASSERT_EQ(Update(c.axis), kHostErrNone);
    ASSERT_EQ(UpdatedIndices(), kWindowIndices);
    const bool shown[] = {c.luma, c.luma, c.chroma, c.chroma, c.signal, c.signal};
    for (size_t i = 0; i < host_.updates.size(); ++i) {
      const int32_t index = kWindowIndices[i];
      const ParameterDefinition& sent = host_.updates[i].definition;
      SCOPED_TRACE("parameter " + std::to_string(index));
      EXPECT_EQ(sent.interfaceFlags & kHidden, shown[i] ? 0u : kHidden);
      // Everything but the hidden bit goes back as the host passed it.
      ParameterDefinition expected = before_[static_cast<size_t>(index)];
      expected.interfaceFlags =
          (expected.interfaceFlags & ~kHidden) | (sent.interfaceFlags & kHidden);
      EXPECT_EQ(std::memcmp(&sent, &expected, sizeof sent), 0);
    }
    // The host's own records are only read.
    EXPECT_EQ(std::memcmp(records_.data(), before_.data(), sizeof records_), 0);
  }
}

TEST_F(ParameterVisibility, AnUnknownAxisHandsTheRecordsBackExactlyAsPassed) {
  for (const int32_t axis : {0, 5, -1}) {
    SCOPED_TRACE("axis " + std::to_string(axis));
    host_.updates.clear();
    ASSERT_EQ(Update(axis), kHostErrNone);
    ASSERT_EQ(UpdatedIndices(), kWindowIndices);
    for (const auto& update : host_.updates) {
      EXPECT_EQ(std::memcmp(&update.definition, &before_[static_cast<size_t>(update.index)],
                            sizeof(ParameterDefinition)),
                0);
    }
  }
}

TEST_F(ParameterVisibility, SwitchingAxesCarriesNothingBetweenCommands) {
  // The host applies each update to its records, as it would.
  for (const int32_t axis : {4, 1, 4}) {
    host_.updates.clear();
    ASSERT_EQ(Update(axis), kHostErrNone);
    for (const auto& update : host_.updates) {
      records_[static_cast<size_t>(update.index)].interfaceFlags = update.definition.interfaceFlags;
    }
  }
  for (const int32_t index : kWindowIndices) {
    const bool signal = index >= kParamSignalMin;
    EXPECT_EQ(records_[static_cast<size_t>(index)].interfaceFlags,
              kOtherBits | (signal ? 0u : kHidden))
        << "parameter " << index;
  }
}

TEST_F(ParameterVisibility, WithoutTheSuiteNothingIsHandedBackAndTheCommandSucceeds) {
  host_.unavailableSuites.insert(kParamUtilsSuiteName);
  EXPECT_EQ(Update(1), kHostErrNone);
  EXPECT_TRUE(host_.updates.empty());
  EXPECT_EQ(host_.log, std::vector<std::string>{"acquire PF Param Utils Suite 2"});
  EXPECT_STREQ(host_.output().messageText, "Not able to acquire VXFX Suite.");
}

TEST_F(ParameterVisibility, TheSuiteIsReleasedAfterTheSixUpdates) {
  ASSERT_EQ(Update(2), kHostErrNone);
  ASSERT_EQ(host_.log.size(), 8u);
  EXPECT_EQ(host_.log.front(), "acquire PF Param Utils Suite 2");
  EXPECT_EQ(host_.log.back(), "release PF Param Utils Suite 2");
  EXPECT_EQ(host_.heldSuites, 0);
}

TEST_F(ParameterVisibility, AMissingRecordOrArrayIsBadInputAndTouchesNothing) {
  EXPECT_EQ(UpdateParameterVisibility(nullptr, &host_.output(), pointers_.data(), nullptr),
            kHostErrBadInput);
  EXPECT_EQ(UpdateParameterVisibility(&host_.input(), nullptr, pointers_.data(), nullptr),
            kHostErrBadInput);
  EXPECT_EQ(UpdateParameterVisibility(&host_.input(), &host_.output(), nullptr, nullptr),
            kHostErrBadInput);
  for (int32_t missing = kParamReductionAxis; missing <= kParamSignalMax; ++missing) {
    SCOPED_TRACE("record " + std::to_string(missing) + " missing");
    ParameterDefinition* const kept = pointers_[static_cast<size_t>(missing)];
    pointers_[static_cast<size_t>(missing)] = nullptr;
    EXPECT_EQ(Update(1), kHostErrBadInput);
    pointers_[static_cast<size_t>(missing)] = kept;
  }
  EXPECT_TRUE(host_.log.empty());
}

}  // namespace
